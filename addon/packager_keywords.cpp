#include "addon/packager_keywords.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "addon/block_markers.h"
#include "addon/toc_field.h"
#include "base/text.h"

namespace kistel::addon {

namespace {

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// --- TOC files: line by line -------------------------------------------------------------

enum class LineAction { keep, comment, uncomment };

// Blocks that do not run are commented out line by line, "non-" blocks that run are
// uncommented; a TOC has no long comments, and the game skips "#" lines.
LineAction toc_action(std::string_view name, const ReleaseValues& values) {
    const std::optional<bool> runs = block_runs(name, values.flavour, values.alpha);
    if (!runs) return LineAction::keep;
    const bool inverse = name.starts_with("non-");
    if (!*runs && !inverse) return LineAction::comment;
    if (*runs && inverse) return LineAction::uncomment;
    return LineAction::keep;
}

struct OpenBlock {
    std::string name;
    LineAction action = LineAction::keep;
};

// Which blocks the lines read so far stand in.
struct TocState {
    const ReleaseValues& values;
    std::string_view removing_until;  // the end marker of the block being removed; empty: none
    std::vector<OpenBlock> open;

    bool any(LineAction action) const {
        return std::any_of(open.begin(), open.end(),
                           [action](const OpenBlock& block) { return block.action == action; });
    }
    void close(std::string_view name) {
        for (auto block = open.rbegin(); block != open.rend(); ++block) {
            if (block->name == name) {
                open.erase(std::next(block).base());
                return;
            }
        }
    }
};

// `line` (with its line end) as a release holds it, given the blocks it stands in.
void write_toc_line(std::string_view line, TocState& state, std::string& out) {
    const std::optional<std::string> marker = block_marker(line);
    if (!state.removing_until.empty()) {
        if (marker == state.removing_until) state.removing_until = {};
        return;
    }
    if (marker == do_not_package_start) {
        state.removing_until = do_not_package_end;
        return;
    }
    if (state.values.nolib && marker == no_lib_strip_start) {
        state.removing_until = no_lib_strip_end;
        return;
    }
    if (marker) {
        const std::string_view name = std::string_view(*marker).substr(2, marker->size() - 3);
        if (name.starts_with("end-")) {
            state.close(name.substr(4));
        } else {
            state.open.push_back({std::string(name), toc_action(name, state.values)});
        }
        out += line;
    } else if (state.any(LineAction::comment)) {
        out += "# ";
        out += line;
    } else if (state.any(LineAction::uncomment) && line.starts_with('#')) {
        std::string_view uncommented = line.substr(1);
        if (uncommented.starts_with(' ')) uncommented.remove_prefix(1);
        out += uncommented;
    } else {
        out += line;
    }
}

std::string write_toc(std::string_view toc_text, const ReleaseValues& values) {
    const bool has_bom = toc_text.starts_with(utf8_byte_order_mark);
    std::string_view text = without_byte_order_mark(toc_text);
    std::string out(has_bom ? utf8_byte_order_mark : "");
    TocState state{.values = values, .removing_until = {}, .open = {}};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line =
            end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(line.size());
        write_toc_line(line, state, out);
    }
    return out;
}

// --- Lua and XML files: the markers where they stand --------------------------------------

// The marker as a release writes it, or nothing when it stays. A block that does not run
// keeps its whole "@name@" inside the comment it becomes, as released files hold it.
std::optional<std::string> rewritten_marker(const Marker& marker, KeywordFile kind,
                                            const ReleaseValues& values) {
    const bool closing = marker.name.starts_with("end-");
    const std::optional<bool> runs =
        block_runs(closing ? marker.name.substr(4) : marker.name, values.flavour, values.alpha);
    if (!runs) return std::nullopt;
    const std::string name(marker.name);
    const bool lua = kind == KeywordFile::lua;
    if (closing) {
        if (marker.form == MarkerForm::plain && !*runs) {
            return lua ? "--@" + name + "@]===]" : "@" + name + "@-->";
        }
        if (marker.form == MarkerForm::closing_comment && *runs) {
            return lua ? "--@" + name + "@" : "<!--@" + name + "@-->";
        }
        return std::nullopt;
    }
    if (marker.form == MarkerForm::plain && !*runs) {
        return lua ? "--[===[@" + name + "@" : "<!--@" + name + "@";
    }
    if (marker.form == MarkerForm::opening_comment && *runs) {
        return lua ? "--@" + name + "@" : "<!--@" + name + "@-->";
    }
    return std::nullopt;
}

// Where a removed block ends: past its end marker, and past the rest of that line when
// only blanks follow the marker on it.
std::size_t removal_end(std::string_view text, std::size_t end) {
    std::size_t at = end;
    while (at < text.size() && (is_space_or_tab(text[at]) || text[at] == '\r')) ++at;
    if (at == text.size()) return at;
    return text[at] == '\n' ? at + 1 : end;
}

// Drops the blanks that began the line of a removed block's start marker, when only
// blanks stood before it.
void drop_line_start(std::string& out) {
    std::size_t at = out.size();
    while (at > 0 && is_space_or_tab(out[at - 1])) --at;
    if (at == 0 || out[at - 1] == '\n') out.resize(at);
}

// The block a release removes with its markers that `marker` starts, or nothing.
std::optional<std::string_view> removed_block_end(const Marker& marker,
                                                  const ReleaseValues& values) {
    if (marker.form != MarkerForm::plain) return std::nullopt;
    if (marker.name == "do-not-package") return "end-do-not-package";
    if (values.nolib && marker.name == "no-lib-strip") return "end-no-lib-strip";
    return std::nullopt;
}

std::string write_markers(std::string_view text, KeywordFile kind, const ReleaseValues& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = text.find('@');
    while (at != std::string_view::npos) {
        const std::optional<Marker> marker = marker_at(text, at, kind);
        if (!marker || marker->begin < copied) {
            at = text.find('@', at + 1);
            continue;
        }
        if (const std::optional<std::string_view> end_name = removed_block_end(*marker, values)) {
            out.append(text, copied, marker->begin - copied);
            drop_line_start(out);
            // Everything up to the end marker goes; without one, the rest of the file.
            std::size_t resume = text.size();
            for (std::size_t next = text.find('@', marker->end); next != std::string_view::npos;
                 next = text.find('@', next + 1)) {
                const std::optional<Marker> end = marker_at(text, next, kind);
                if (end && end->name == *end_name && end->form == MarkerForm::plain) {
                    resume = removal_end(text, end->end);
                    break;
                }
            }
            copied = resume;
            at = text.find('@', resume);
            continue;
        }
        if (const std::optional<std::string> written = rewritten_marker(*marker, kind, values)) {
            out.append(text, copied, marker->begin - copied);
            out += *written;
            copied = marker->end;
            at = text.find('@', marker->end);
            continue;
        }
        at = text.find('@', marker->end);
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

// --- the simple keywords --------------------------------------------------------------

struct SimpleKeyword {
    std::string_view keyword;
    std::string ReleaseValues::*value;
    bool from_git;  // only a git work tree gives the value
};

constexpr std::array<SimpleKeyword, 18> simple_keywords{{
    {"@project-version@", &ReleaseValues::version, false},
    {"@project-date-iso@", &ReleaseValues::date_iso, false},
    {"@project-date-integer@", &ReleaseValues::date_integer, false},
    {"@project-timestamp@", &ReleaseValues::timestamp, false},
    {"@build-date-iso@", &ReleaseValues::build_date_iso, false},
    {"@build-date-integer@", &ReleaseValues::build_date_integer, false},
    {"@build-timestamp@", &ReleaseValues::build_timestamp, false},
    {"@project-revision@", &ReleaseValues::revision, true},
    {"@project-hash@", &ReleaseValues::hash, true},
    {"@project-abbreviated-hash@", &ReleaseValues::abbreviated_hash, true},
    {"@project-author@", &ReleaseValues::author, true},
    {"@file-revision@", &ReleaseValues::file_hash, true},
    {"@file-hash@", &ReleaseValues::file_hash, true},
    {"@file-abbreviated-hash@", &ReleaseValues::file_abbreviated_hash, true},
    {"@file-author@", &ReleaseValues::file_author, true},
    {"@file-date-iso@", &ReleaseValues::file_date_iso, true},
    {"@file-date-integer@", &ReleaseValues::file_date_integer, true},
    {"@file-timestamp@", &ReleaseValues::file_timestamp, true},
}};

// Filled in only by the build service, undocumented.
constexpr std::array<std::string_view, 1> service_keywords{{
    "@build-date@",
}};

std::string fill_simple_keywords(const std::string& text, const ReleaseValues& values) {
    std::string out;
    std::size_t copied = 0;
    std::size_t at = text.find('@');
    while (at != std::string::npos) {
        const std::string_view rest = std::string_view(text).substr(at);
        const auto keyword = std::find_if(
            simple_keywords.begin(), simple_keywords.end(), [&](const SimpleKeyword& simple) {
                return rest.starts_with(simple.keyword) && !(values.*simple.value).empty();
            });
        if (keyword == simple_keywords.end()) {
            at = text.find('@', at + 1);
            continue;
        }
        out.append(text, copied, at - copied);
        out += values.*keyword->value;
        copied = at + keyword->keyword.size();
        at = text.find('@', copied);
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

constexpr std::string_view localization_start = "@localization(";

struct FlavourType {
    std::string_view type;  // after "Interface-", lower-cased
    Flavour flavour;
    std::string_view suffix;
};

constexpr std::array<FlavourType, 10> flavour_types{{
    {"mainline", Flavour::retail, "_Mainline"},
    {"retail", Flavour::retail, "_Mainline"},
    {"classic", Flavour::classic, "_Vanilla"},
    {"vanilla", Flavour::classic, "_Vanilla"},
    {"bcc", Flavour::bcc, "_TBC"},
    {"tbc", Flavour::bcc, "_TBC"},
    {"wrath", Flavour::wrath, "_Wrath"},
    {"cata", Flavour::cata, "_Cata"},
    {"mists", Flavour::mists, "_Mists"},
    {"wotlkc", Flavour::wrath, "_Wrath"},
}};

// One line of a text with its line end.
struct TextLine {
    std::string_view text;  // without the line end
    std::string_view end;   // "\n", "\r\n" or nothing
};

std::vector<TextLine> text_lines(std::string_view text) {
    std::vector<TextLine> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        std::size_t end_size = feed == std::string_view::npos ? 0 : 1;
        if (end_size == 1 && line.ends_with('\r')) {
            line.remove_suffix(1);
            end_size = 2;
        }
        lines.push_back({line, text.substr(line.size(), end_size)});
        text.remove_prefix(std::min(text.size(), line.size() + end_size));
    }
    return lines;
}

// `text` with "## Interface:" holding `value`.
std::string with_interface(std::string_view text, std::string_view value) {
    const bool has_bom = text.starts_with(utf8_byte_order_mark);
    const std::vector<TextLine> lines = text_lines(without_byte_order_mark(text));
    std::size_t replace = lines.size();
    std::size_t insert = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto field = toc_field(lines[i].text);
        if (!field) continue;
        if (equal_ignoring_case(field->first, "Interface")) {
            replace = i;
            break;
        }
        if (insert == lines.size() && starts_with_ignoring_case(field->first, "Interface-")) {
            insert = i;
        }
    }
    std::string out(has_bom ? utf8_byte_order_mark : "");
    const std::string_view end =
        lines.empty() || lines.front().end.empty() ? std::string_view("\n") : lines.front().end;
    const std::string field = "## Interface: " + std::string(value);
    if (replace == lines.size() && insert == lines.size()) out += field + std::string(end);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == replace) {
            out += field;
            out += lines[i].end;
            continue;
        }
        if (i == insert && replace == lines.size()) {
            out += field;
            out += lines[i].end.empty() ? end : lines[i].end;
        }
        out += lines[i].text;
        out += lines[i].end;
    }
    return out;
}

}  // namespace

TocSplit split_toc(std::string_view toc_name, std::string_view toc_text,
                   const ReleaseValues& values) {
    TocSplit split;
    if (block_fault(toc_text, KeywordFile::toc)) return split;
    std::string_view base = toc_name;
    if (ends_with_ignoring_case(base, ".toc")) base.remove_suffix(4);
    bool has_interface = false;
    for (const TextLine& line : text_lines(without_byte_order_mark(toc_text))) {
        const auto field = toc_field(line.text);
        if (!field) continue;
        if (equal_ignoring_case(field->first, "Interface")) has_interface = true;
        if (!starts_with_ignoring_case(field->first, "Interface-")) continue;
        const std::string type = to_lower_ascii(field->first.substr(10));
        const auto known = std::find_if(flavour_types.begin(), flavour_types.end(),
                                        [&](const FlavourType& t) { return t.type == type; });
        if (known == flavour_types.end() || field->second.empty()) continue;
        const std::string name = std::string(base) + std::string(known->suffix) + ".toc";
        const bool made = std::any_of(split.files.begin(), split.files.end(),
                                      [&](const FlavourToc& file) { return file.name == name; });
        if (made) continue;
        ReleaseValues flavour_values = values;
        flavour_values.flavour = known->flavour;
        split.files.push_back({name, with_interface(apply_release_keywords(
                                                        toc_text, KeywordFile::toc, flavour_values),
                                                    field->second)});
    }
    split.keep_original = has_interface || split.files.empty();
    return split;
}

std::optional<KeywordFile> keyword_file_kind(std::string_view name) {
    if (ends_with_ignoring_case(name, ".lua")) return KeywordFile::lua;
    if (ends_with_ignoring_case(name, ".xml")) return KeywordFile::xml;
    if (ends_with_ignoring_case(name, ".toc")) return KeywordFile::toc;
    return std::nullopt;
}

DateTexts date_texts(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    const int y = static_cast<int>(date.year());
    const unsigned mo = static_cast<unsigned>(date.month());
    const unsigned d = static_cast<unsigned>(date.day());
    const long h = time.hours().count();
    const long mi = time.minutes().count();
    const long s = static_cast<long>(time.seconds().count());
    char iso[40];
    char integer[40];
    std::snprintf(iso, sizeof iso, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", y, mo, d, h, mi, s);
    std::snprintf(integer, sizeof integer, "%04d%02u%02u%02ld%02ld%02ld", y, mo, d, h, mi, s);
    return {iso, integer, std::to_string(seconds)};
}

std::optional<bool> block_runs(std::string_view name, Flavour flavour, bool alpha) {
    if (name.starts_with("non-")) {
        const std::string_view base = name.substr(4);
        if (base == "do-not-package" || base.starts_with("non-")) return std::nullopt;
        const std::optional<bool> runs = block_runs(base, flavour, alpha);
        if (!runs) return std::nullopt;
        return !*runs;
    }
    // A build is never a debug build; only an untagged commit's is an alpha build. The
    // no-lib-strip blocks run in the archive with libraries.
    if (name == "alpha") return alpha;
    if (name == "debug" || name == "do-not-package") return false;
    if (name == "no-lib-strip") return true;
    if (name == "retail" || name == "version-retail") return flavour == Flavour::retail;
    if (name == "version-classic") return flavour == Flavour::classic;
    if (name == "version-bcc") return flavour == Flavour::bcc;
    if (name == "version-wrath") return flavour == Flavour::wrath;
    if (name == "version-cata") return flavour == Flavour::cata;
    if (name == "version-mists") return flavour == Flavour::mists;
    return std::nullopt;
}

std::optional<std::string> block_marker(std::string_view raw) {
    const std::string_view line = trim_white_space(raw);
    if (line.size() < 4 || !line.starts_with("#@") || !line.ends_with('@')) return std::nullopt;
    const std::string_view inner = line.substr(2, line.size() - 3);
    if (!std::all_of(inner.begin(), inner.end(), is_keyword_name_char)) return std::nullopt;
    return to_lower_ascii(line);
}

bool is_applied_marker(std::string_view marker) {
    if (marker.size() < 4) return false;
    std::string_view name = marker.substr(2, marker.size() - 3);
    if (name.starts_with("end-")) name.remove_prefix(4);
    return block_runs(name, Flavour::retail).has_value();
}

std::string apply_packager_keywords(std::string_view toc_text, std::string_view version_text) {
    ReleaseValues values;
    values.version = version_text;
    return apply_release_keywords(toc_text, KeywordFile::toc, values);
}

std::string apply_release_keywords(std::string_view text, KeywordFile kind,
                                   const ReleaseValues& values, std::optional<BlockFault>* fault) {
    std::optional<BlockFault> found = block_fault(text, kind);
    const bool unpaired = found.has_value();
    if (fault) *fault = std::move(found);
    if (unpaired) return std::string(text);
    const std::string written =
        kind == KeywordFile::toc ? write_toc(text, values) : write_markers(text, kind, values);
    return fill_simple_keywords(written, values);
}

std::vector<KeywordLeft> keywords_left(std::string_view text, KeywordFile kind, bool from_git,
                                       bool applied) {
    std::vector<KeywordLeft> found;
    auto add = [&found](std::string keyword, KeywordFill fill) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const KeywordLeft& left) {
            return left.keyword == keyword;
        });
        if (!known) found.push_back({std::move(keyword), fill});
    };
    std::size_t at = text.find('@');
    while (at != std::string_view::npos) {
        // Most "@" start no keyword; only the next byte is looked at for them.
        if (at + 1 >= text.size() || !is_keyword_name_char(text[at + 1])) {
            at = text.find('@', at + 1);
            continue;
        }
        if (text.substr(at).starts_with(localization_start)) {
            const std::size_t line_end = std::min(text.find('\n', at), text.size());
            const std::size_t close = text.find(")@", at);
            if (close != std::string_view::npos && close < line_end) {
                add("@localization(...)@", KeywordFill::service);
                at = text.find('@', close + 2);
                continue;
            }
        }
        const std::optional<std::string_view> name = keyword_name_at(text, at);
        if (!name) {
            at = text.find('@', at + 1);
            continue;
        }
        const std::size_t next = at + name->size() + 2;
        const std::size_t line_start = text.rfind('\n', at) + 1;  // npos + 1 is 0
        const bool field =
            kind == KeywordFile::toc &&
            trim_white_space(text.substr(line_start, at - line_start)).starts_with("##");
        const bool closing = name->starts_with("end-");
        const std::string keyword = "@" + std::string(*name) + "@";
        if (block_runs(closing ? name->substr(4) : *name, Flavour::retail)) {
            // Blocks: named by their start; a TOC's are the TOC checks' own.
            if (!applied && !closing && kind != KeywordFile::toc) {
                add(keyword, KeywordFill::release);
            }
        } else if (const auto simple =
                       std::find_if(simple_keywords.begin(), simple_keywords.end(),
                                    [&](const SimpleKeyword& s) { return s.keyword == keyword; });
                   simple != simple_keywords.end()) {
            if (!field) {
                add(keyword,
                    simple->from_git && !from_git ? KeywordFill::service : KeywordFill::release);
            }
        } else if (!field) {
            const bool service = std::find(service_keywords.begin(), service_keywords.end(),
                                           keyword) != service_keywords.end();
            add(keyword, service ? KeywordFill::service : KeywordFill::unknown);
        }
        at = text.find('@', next);
    }
    return found;
}

}  // namespace kistel::addon
