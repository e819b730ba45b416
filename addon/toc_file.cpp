#include "addon/toc_file.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "addon/packager_keywords.h"
#include "addon/toc_field.h"
#include "base/text.h"

namespace kistel::addon {

namespace {

// The name's brackets pair up, each pair inside one path component.
bool brackets_pair_up(std::string_view name) {
    bool inside = false;
    for (const char c : name) {
        if (c == '[') {
            if (inside) return false;
            inside = true;
        } else if (c == ']') {
            if (!inside) return false;
            inside = false;
        } else if (inside && (c == '/' || c == '\\')) {
            return false;
        }
    }
    return !inside;
}

// "@keyword@" texts in the fields ("## ") of a TOC, each once, in order.
std::vector<std::string> field_keywords(const std::vector<std::string_view>& lines) {
    std::vector<std::string> keywords;
    for (const std::string_view raw : lines) {
        const std::string_view line = trim_white_space(raw);
        if (!line.starts_with("##")) continue;
        std::size_t at = line.find('@');
        while (at != std::string_view::npos) {
            std::size_t end = at + 1;
            while (end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-')) {
                ++end;
            }
            if (end < line.size() && line[end] == '@' && end > at + 1) {
                std::string keyword(line.substr(at, end + 1 - at));
                if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
                    keywords.push_back(std::move(keyword));
                }
                at = line.find('@', end + 1);
            } else {
                at = line.find('@', at + 1);
            }
        }
    }
    return keywords;
}

// The comma-separated values after the colon of one "## Interface:" field.
std::vector<std::string> comma_values(std::string_view rest) {
    std::vector<std::string> values;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view value = trim_white_space(rest.substr(0, comma));
        if (!value.empty()) values.emplace_back(value);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return values;
}

std::optional<std::vector<std::string>> interface_values(
    const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        const auto field = toc_field(line);
        if (!field || !equal_ignoring_case(field->first, "Interface")) continue;
        std::vector<std::string> values = comma_values(field->second);
        if (values.empty()) return std::nullopt;
        return values;
    }
    return std::nullopt;
}

std::vector<std::string> flavour_interfaces(const std::vector<std::string_view>& lines) {
    std::vector<std::string> fields;
    for (const std::string_view line : lines) {
        const auto field = toc_field(line);
        if (!field) continue;
        const std::string_view key = field->first;
        if (key.size() <= 10 || !starts_with_ignoring_case(key, "Interface-")) continue;
        if (comma_values(field->second).empty()) continue;
        if (std::find(fields.begin(), fields.end(), key) == fields.end()) fields.emplace_back(key);
    }
    return fields;
}

// The values after a condition's name: "AllowLoadTextLocale deDE, frFR" gives deDE, frFR.
std::vector<std::string> condition_values(std::string_view inner, std::string_view name) {
    std::string_view rest = inner.substr(name.size());
    std::vector<std::string> values;
    for (std::string& value : comma_values(rest)) {
        // "enUS enGB" without a comma is two values as well.
        std::string_view words = value;
        while (!words.empty()) {
            const std::size_t blank = words.find_first_of(" \t");
            const std::string_view word = words.substr(0, blank);
            if (!word.empty()) values.emplace_back(word);
            if (blank == std::string_view::npos) break;
            words.remove_prefix(blank + 1);
        }
    }
    return values;
}

bool starts_with_word(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && equal_ignoring_case(text.substr(0, word.size()), word) &&
           (text.size() == word.size() || is_white_space(text[word.size()]));
}

// "[Name]" in `text`, in any letter case; the position of its "[" or npos.
std::size_t find_variable(std::string_view text, std::string_view variable) {
    for (std::size_t at = text.find('['); at != std::string_view::npos;
         at = text.find('[', at + 1)) {
        if (text.size() - at >= variable.size() &&
            equal_ignoring_case(text.substr(at, variable.size()), variable)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// What "[Game]" and "[Family]" stand for on a client of game type `type` (as a condition
// writes it): the game's own name and its family's.
struct GameNames {
    std::string_view type;
    std::string_view game;  // nothing for a family
    std::string_view family;
};
constexpr GameNames game_names[] = {
    {"mainline", "", "Mainline"},
    {"classic", "", "Classic"},
    {"standard", "Standard", "Mainline"},
    {"vanilla", "Vanilla", "Classic"},
    {"tbc", "TBC", "Classic"},
    {"wrath", "Wrath", "Classic"},
    {"cata", "Cata", "Classic"},
    {"mists", "Mists", "Classic"},
};

// Writes out `variable` in each name for every value, dropping doubles.
std::vector<std::string> written_out(const std::vector<std::string>& names,
                                     std::string_view variable,
                                     const std::vector<std::string>& values) {
    if (values.empty()) return names;
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::size_t at = find_variable(name, variable);
        if (at == std::string::npos) {
            out.push_back(name);
            continue;
        }
        for (const std::string& value : values) {
            std::string one = name;
            one.replace(at, variable.size(), value);
            if (std::find(out.begin(), out.end(), one) == out.end()) out.push_back(std::move(one));
        }
    }
    return out;
}

}  // namespace

TocLine read_toc_line(std::string_view raw) {
    std::string_view line = trim_white_space(raw);
    if (line.empty() || line.front() == '#') return {};
    TocLine read;
    // Load conditions at the end: a bracket group that begins with "AllowLoad" or stands
    // after white space. A bracket group joined to the name is one of its variables.
    while (line.ends_with(']')) {
        const std::size_t open = line.rfind('[');
        if (open == std::string_view::npos) return {"", TocLineProblem::unmatched_bracket, {}, {}};
        const std::string_view inner = line.substr(open + 1, line.size() - open - 2);
        const bool condition = to_lower_ascii(inner).starts_with("allowload") ||
                               (open > 0 && is_white_space(line[open - 1]));
        if (!condition) break;
        const std::string_view trimmed = trim_white_space(inner);
        if (starts_with_word(trimmed, "AllowLoadTextLocale")) {
            read.text_locales = condition_values(trimmed, "AllowLoadTextLocale");
        } else if (starts_with_word(trimmed, "AllowLoadGameType")) {
            read.game_types = condition_values(trimmed, "AllowLoadGameType");
        }
        line = trim_white_space(line.substr(0, open));
    }
    if (line.empty()) return {"", TocLineProblem::condition_without_name, {}, {}};
    if (!brackets_pair_up(line)) return {"", TocLineProblem::unmatched_bracket, {}, {}};
    read.name = std::string(line);
    return read;
}

std::vector<std::string> names_per_client(const TocLine& line) {
    std::vector<std::string> names{line.name};
    names = written_out(names, "[TextLocale]", line.text_locales);
    std::vector<std::string> games;
    std::vector<std::string> families;
    for (const std::string& type : line.game_types) {
        for (const GameNames& known : game_names) {
            if (!equal_ignoring_case(type, known.type)) continue;
            if (!known.game.empty()) games.emplace_back(known.game);
            if (std::find(families.begin(), families.end(), known.family) == families.end()) {
                families.emplace_back(known.family);
            }
        }
    }
    names = written_out(names, "[Game]", games);
    return written_out(names, "[Family]", families);
}

namespace {

bool applied_block(const std::string& marker) {
    return marker == "do-not-package" || marker == "debug";
}

}  // namespace

TocFile read_toc_file(std::string_view bytes, bool keywords_applied) {
    const std::vector<std::string_view> lines = split_lines(without_byte_order_mark(bytes));
    TocFile toc;
    std::vector<std::string> open_blocks;  // the build service's blocks the line stands in
    for (std::size_t number = 0; number < lines.size(); ++number) {
        if (!keywords_applied) {
            if (const std::optional<std::string> marker = block_marker(lines[number])) {
                // "#@name@" without its "#@" and final "@".
                const std::string inner = marker->substr(2, marker->size() - 3);
                if (inner.starts_with("end-")) {
                    const std::string name = inner.substr(4);
                    const auto open = std::find(open_blocks.rbegin(), open_blocks.rend(), name);
                    if (open != open_blocks.rend()) open_blocks.erase(std::next(open).base());
                } else {
                    open_blocks.push_back(inner);
                }
                continue;
            }
        }
        TocLine line = read_toc_line(lines[number]);
        if (line.problem == TocLineProblem::none && line.name.empty()) continue;
        std::string block;
        for (auto open = open_blocks.rbegin(); open != open_blocks.rend(); ++open) {
            if (applied_block(*open)) {
                block = *open;
                break;
            }
        }
        if (line.problem != TocLineProblem::none ||
            (line.text_locales.empty() && line.game_types.empty())) {
            toc.lines.push_back({number + 1, std::move(line), std::move(block)});
            continue;
        }
        for (std::string& name : names_per_client(line)) {
            TocLine one = line;
            one.name = std::move(name);
            toc.lines.push_back({number + 1, std::move(one), block});
        }
    }
    toc.placeholders = field_keywords(lines);
    toc.kept_blocks = std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
        const std::optional<std::string> marker = block_marker(line);
        return marker && !(keywords_applied && is_applied_marker(*marker));
    });
    toc.interface_values = interface_values(lines);
    toc.flavour_interfaces = flavour_interfaces(lines);
    return toc;
}

}  // namespace kistel::addon
