#include "plan/entry_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "findings/finding_text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

struct UpperRun {
    char32_t first;
    char32_t last;
    int stride;
    int delta;
};

struct Decomposition {
    char32_t precomposed;
    std::array<char32_t, 4> parts;
};

#include "plan/name_tables.inc"

char32_t upper_of(char32_t code) {
    if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    // The runs are sorted by their first code point and do not overlap.
    const auto* after =
        std::upper_bound(std::begin(upper_runs), std::end(upper_runs), code,
                         [](char32_t c, const UpperRun& run) { return c < run.first; });
    if (after == std::begin(upper_runs)) return code;
    const UpperRun& run = *(after - 1);
    if (code > run.last || (code - run.first) % static_cast<char32_t>(run.stride) != 0) {
        return code;
    }
    return static_cast<char32_t>(static_cast<int>(code) + run.delta);
}

void append_decomposed(std::string& out, char32_t code) {
    const auto* found =
        std::lower_bound(std::begin(decompositions), std::end(decompositions), code,
                         [](const Decomposition& d, char32_t c) { return d.precomposed < c; });
    if (found == std::end(decompositions) || found->precomposed != code) {
        append_utf8(out, upper_of(code));
        return;
    }
    for (char32_t part : found->parts) {
        if (part == 0) break;
        append_utf8(out, upper_of(part));
    }
}

bool is_reserved_device_name(std::string_view component) {
    // The part before the first dot counts, trailing blanks ignored: "aux.lua", "NUL.txt".
    std::string stem = to_lower_ascii(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// Why Windows cannot create a file of this name (one component); none for a name it can.
std::optional<WindowsNameFault> windows_refusal(std::string_view component) {
    using Fault = WindowsNameFault::Kind;
    if (is_reserved_device_name(component)) return WindowsNameFault{Fault::reserved_device_name};
    for (char c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return WindowsNameFault{Fault::control_character};
        if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos) {
            return WindowsNameFault{Fault::forbidden_character, c};
        }
    }
    if (component.ends_with('.') || component.ends_with(' ')) {
        return WindowsNameFault{Fault::dot_or_space_at_end};
    }
    return std::nullopt;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string exclusion_hint(const FileEntry& entry) {
    return ". Bitte die Datei umbenennen oder mit dem Ausschlussmuster " +
           exclusion_pattern_for(entry.name()) + " auslassen.";
}

}  // namespace

std::string exclusion_pattern_for(std::string_view name) {
    std::string pattern;
    pattern.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = decode_utf8(name, at).length;
        if (length == 0) {
            pattern += '?';
            ++at;
            continue;
        }
        const char c = name[at];
        const bool at_an_end = at == 0 || at + length == name.size();
        if (c == ',' || c == ';' || c == '\n' || (at_an_end && is_blank(c))) {
            pattern += '?';
        } else {
            pattern.append(name, at, length);
        }
        at += length;
    }
    return pattern;
}

std::string unfaithful_name_message(const FileList& entries) {
    for (const FileEntry& entry : entries) {
        const std::string_view relative = entry.relative_name();
        if (!is_valid_utf8(relative)) {
            return "Der Dateiname ist kein gültiges UTF-8 und ließe sich aus dem ZIP-Archiv "
                   "nicht unverändert entpacken: " +
                   printable_utf8(path_to_utf8(entry.source_path())) + exclusion_hint(entry);
        }
        if (relative.find('\\') != std::string_view::npos) {
            return "Der Dateiname enthält einen Backslash, den ZIP-Programme als Ordnertrenner "
                   "lesen: " +
                   path_to_utf8(entry.source_path()) + exclusion_hint(entry);
        }
    }
    return {};
}

std::string folded_name_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Char decoded = decode_utf8(name, at);
        if (decoded.length == 0) {
            key += name[at++];
            continue;
        }
        append_decomposed(key, decoded.code);
        at += decoded.length;
    }
    return key;
}

std::vector<Finding> windows_name_findings(const FileList& entries) {
    std::vector<Finding> found;
    for (const FileEntry& entry : entries) {
        if (const std::optional<WindowsNameFault> fault = windows_refusal(entry.name())) {
            found.push_back({.kind = FindingKind::windows_name,
                             .path = std::string(entry.relative_name()),
                             .windows = *fault});
        }
    }
    // Names that ASCII letter case alone folds together are named by the case check of the
    // archive's entries; these are the ones only Unicode folds or normalisation join. A name
    // in ASCII folds only onto a name beyond it (the Kelvin sign onto K), so only names
    // beyond ASCII are kept, and the others only looked up. Each later entry is named with
    // the first one of its key.
    std::unordered_map<std::string, std::size_t> first_of;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view name = entries[i].relative_name();
        if (is_ascii(name)) continue;
        first_of.emplace(folded_name_key(name), i);
    }
    if (first_of.empty()) return found;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view name = entries[i].relative_name();
        const auto first = first_of.find(folded_name_key(name));
        if (first == first_of.end() || first->second == i) continue;
        const std::string_view earlier = entries[first->second].relative_name();
        if (to_lower_ascii(earlier) == to_lower_ascii(name)) continue;
        found.push_back({.kind = FindingKind::windows_name,
                         .path = std::string(earlier),
                         .other = std::string(name),
                         .windows = {WindowsNameFault::Kind::folds_together}});
    }
    return found;
}

std::vector<std::string> windows_name_warnings(const FileList& entries) {
    std::vector<std::string> warnings;
    for (const Finding& finding : windows_name_findings(entries)) {
        warnings.push_back(finding_text(finding));
    }
    return warnings;
}

void add_windows_name_findings(const FileList& entries, Findings& findings) {
    // Extracted on Windows, where most players unpack, such an addon would lack the file.
    for (Finding& finding : windows_name_findings(entries)) findings.add(std::move(finding));
}

void add_left_out_findings(const FileList& entries, Findings& findings) {
    for (const FileList::LeftOut& left : entries.left_out()) {
        FindingKind kind = FindingKind::special_file_left_out;
        if (left.kind == FileList::LeftOut::Kind::link_to_folder) {
            kind = FindingKind::linked_folder;
        } else if (left.kind == FileList::LeftOut::Kind::link) {
            kind = FindingKind::link_left_out;
        }
        findings.add({.kind = kind,
                      .path = left.relative_name,
                      .other = path_to_utf8(entries.source_folder() /
                                            path_from_utf8(left.relative_name).make_preferred())});
    }
}

}  // namespace kistel
