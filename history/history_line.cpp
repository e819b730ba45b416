#include "history/history_line.h"

#include <ctime>
#include <limits>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

namespace kistel {

namespace {

constexpr char date_format[] = "%Y-%m-%d %H:%M:%S";

constexpr std::string_view version_key = "\"version\"";

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

std::string json_string(std::string_view text) {
    return "\"" + json_escape(text) + "\"";
}

// The decimal number of the digit run at the front of `text` (0 when there is none).
// A run too large for the type is clamped to its largest value: such a record is still
// "at least this new", and wrapping around would hide it behind older versions.
template <typename Number>
Number leading_number(std::string_view text) {
    constexpr Number max = std::numeric_limits<Number>::max();
    Number value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) break;
        const auto digit = static_cast<Number>(c - '0');
        if (value > (max - digit) / 10) return max;
        value = value * 10 + digit;
    }
    return value;
}

// Position just after the colon that follows the first member name `key`; npos when there
// is none. Only a string followed by a colon names a member: the same text inside a value
// ("source":"C:\\x\",\"files") is passed over with the rest of that value.
std::size_t value_start(std::string_view line, std::string_view key) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '"') continue;
        const std::size_t begin = at + 1;
        std::size_t end = begin;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        if (end >= line.size()) return std::string_view::npos;
        at = end;
        const std::size_t after = line.find_first_not_of(white_space, end + 1);
        if (after == std::string_view::npos || line[after] != ':') continue;
        if (line.substr(begin, end - begin) == key) return after + 1;
    }
    return std::string_view::npos;
}

// The first byte of the key's value, white space skipped; npos when there is none.
std::size_t value_at(std::string_view line, std::string_view key) {
    const std::size_t at = value_start(line, key);
    if (at == std::string_view::npos) return at;
    return line.find_first_not_of(white_space, at);
}

char unescaped(char c) {
    switch (c) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return c;  // '"', '/', '\\', and any other escaped character itself
    }
}

// The value of four hexadecimal digits at `at`, or none.
std::optional<std::uint32_t> hex4(std::string_view line, std::size_t at) {
    if (at + 4 > line.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = line[i];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// Decodes the \uXXXX escape whose "u" stands at `at` (a surrogate pair as one character; a
// lone surrogate as U+FFFD) and moves `at` to its last digit. False, and nothing moved,
// when no four hexadecimal digits follow.
bool decode_unicode_escape(std::string_view line, std::size_t& at, std::string& value) {
    const std::optional<std::uint32_t> code = hex4(line, at + 1);
    if (!code) return false;
    at += 4;
    if (*code >= 0xd800 && *code <= 0xdbff && at + 2 < line.size() && line[at + 1] == '\\' &&
        line[at + 2] == 'u') {
        const std::optional<std::uint32_t> low = hex4(line, at + 3);
        if (low && *low >= 0xdc00 && *low <= 0xdfff) {
            append_utf8(value, 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00));
            at += 6;
            return true;
        }
    }
    constexpr std::uint32_t replacement = 0xfffd;
    append_utf8(value, *code >= 0xd800 && *code <= 0xdfff ? replacement : *code);
    return true;
}

// The JSON string whose opening quote stands at `at`, escapes decoded; `at` then stands
// after its closing quote. None when the line ends before that quote.
std::optional<std::string> string_at(std::string_view line, std::size_t& at) {
    std::string value;
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return value;
        }
        if (c == '\\') {
            if (++at == line.size()) break;
            if (line[at] == 'u' && decode_unicode_escape(line, at, value)) continue;
            value += unescaped(line[at]);
        } else {
            value += c;
        }
    }
    return std::nullopt;
}

std::uint64_t json_count_value(std::string_view line, std::string_view key) {
    const std::size_t at = value_at(line, key);
    if (at == std::string_view::npos) return 0;
    return leading_number<std::uint64_t>(line.substr(at));
}

bool json_bool_value(std::string_view line, std::string_view key) {
    const std::size_t at = value_at(line, key);
    return at != std::string_view::npos && line.substr(at).starts_with("true");
}

// A switch that only a literal true or false sets; anything else leaves it unknown.
std::optional<bool> json_switch_value(std::string_view line, std::string_view key) {
    const std::size_t at = value_at(line, key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view value = line.substr(at);
    if (value.starts_with("true")) return true;
    if (value.starts_with("false")) return false;
    return std::nullopt;
}

// An array of strings; none when the value is no such array or is cut short.
std::optional<std::vector<std::string>> json_string_array(std::string_view line,
                                                          std::string_view key) {
    constexpr std::size_t none = std::string_view::npos;
    auto skip_white_space = [&](std::size_t from) {
        return line.find_first_not_of(white_space, from);
    };
    std::size_t at = value_at(line, key);
    if (at == none || line[at] != '[') return std::nullopt;
    std::vector<std::string> values;
    at = skip_white_space(at + 1);
    if (at != none && line[at] == ']') return values;
    while (at != none && line[at] == '"') {
        std::optional<std::string> value = string_at(line, at);
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
        at = skip_white_space(at);
        if (at == none) return std::nullopt;
        if (line[at] == ']') return values;
        if (line[at] != ',') return std::nullopt;
        at = skip_white_space(at + 1);
    }
    return std::nullopt;
}

std::vector<std::string> json_string_list(std::string_view line, std::string_view key) {
    return json_string_array(line, key).value_or(std::vector<std::string>());
}

void append_string_array(std::string& line, const std::vector<std::string>& values) {
    line += "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ",";
        line += json_string(values[i]);
    }
    line += "]";
}

void append_switch(std::string& line, std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    line += ",\"";
    line += key;
    line += "\":" + json_bool(*value);
}

}  // namespace

std::string json_escape(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\b':
                escaped += "\\b";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    escaped += "\\u00";
                    escaped += hex_digits[byte >> 4];
                    escaped += hex_digits[byte & 0x0f];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string format_history_line(const HistoryRecord& record) {
    std::string line = "{\"version\":" + std::to_string(record.version);
    line += ",\"date\":" + json_string(record.date);
    line += ",\"project\":" + json_string(record.project);
    line += ",\"zip\":" + json_string(record.zip);
    line += ",\"source\":" + json_string(record.source);
    line += ",\"files\":" + std::to_string(record.files);
    line += ",\"bytes\":" + std::to_string(record.bytes);
    line += ",\"zip_root\":" + json_string(record.zip_root);
    line += ",\"zip_roots\":";
    append_string_array(line, record.zip_roots);
    line += ",\"wow_addon\":" + json_bool(record.wow_addon);
    line += ",\"curseforge_ready\":" + json_bool(record.curseforge_ready);
    line += ",\"warnings\":" + std::to_string(record.warnings);
    const RunSwitches& switches = record.switches;
    append_switch(line, "exclude_vcs", switches.exclude_vcs);
    append_switch(line, "exclude_editor_temp", switches.exclude_editor_temp);
    append_switch(line, "exclude_caches", switches.exclude_caches);
    if (switches.extra_patterns) {
        line += ",\"extra_patterns\":";
        append_string_array(line, *switches.extra_patterns);
    }
    append_switch(line, "apply_keywords", switches.apply_keywords);
    append_switch(line, "use_package_file", switches.use_package_file);
    append_switch(line, "fetch_externals", switches.fetch_externals);
    append_switch(line, "compress", switches.compress);
    if (!record.externals.empty()) {
        line += ",\"externals\":";
        append_string_array(line, record.externals);
    }
    if (!record.release_version.empty()) {
        line += ",\"release_version\":" + json_string(record.release_version);
    }
    if (!record.release_type.empty()) {
        line += ",\"release_type\":" + json_string(record.release_type);
    }
    if (!record.nolib_zip.empty()) line += ",\"nolib_zip\":" + json_string(record.nolib_zip);
    if (!record.changelog_file.empty()) {
        line += ",\"changelog_file\":" + json_string(record.changelog_file);
    }
    if (!record.changelog_markup.empty()) {
        line += ",\"changelog_markup\":" + json_string(record.changelog_markup);
    }
    if (record.recovered) line += ",\"recovered\":true";
    line += "}\n";
    return line;
}

// The worker thread is the only caller of localtime in the program, so its shared buffer
// is not raced.
std::string history_date(std::time_t moment) {
    const std::tm* local = std::localtime(&moment);
    if (local == nullptr) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, date_format, local);
    return std::string(text, length);
}

std::string history_date_now() {
    return history_date(std::time(nullptr));
}

HistoryRecord parse_history_line(std::string_view line) {
    HistoryRecord record;
    record.version = json_int_value(line, "version");
    record.date = json_string_value(line, "date");
    record.project = json_string_value(line, "project");
    record.zip = json_string_value(line, "zip");
    record.source = json_string_value(line, "source");
    record.files = json_count_value(line, "files");
    record.bytes = json_count_value(line, "bytes");
    record.zip_root = json_string_value(line, "zip_root");
    record.zip_roots = json_string_list(line, "zip_roots");
    record.wow_addon = json_bool_value(line, "wow_addon");
    record.curseforge_ready = json_bool_value(line, "curseforge_ready");
    record.warnings = json_count_value(line, "warnings");
    RunSwitches& switches = record.switches;
    switches.exclude_vcs = json_switch_value(line, "exclude_vcs");
    switches.exclude_editor_temp = json_switch_value(line, "exclude_editor_temp");
    switches.exclude_caches = json_switch_value(line, "exclude_caches");
    switches.extra_patterns = json_string_array(line, "extra_patterns");
    switches.apply_keywords = json_switch_value(line, "apply_keywords");
    switches.use_package_file = json_switch_value(line, "use_package_file");
    switches.fetch_externals = json_switch_value(line, "fetch_externals");
    switches.compress = json_switch_value(line, "compress");
    record.externals = json_string_list(line, "externals");
    record.release_version = json_string_value(line, "release_version");
    record.release_type = json_string_value(line, "release_type");
    record.nolib_zip = json_string_value(line, "nolib_zip");
    record.changelog_file = json_string_value(line, "changelog_file");
    record.changelog_markup = json_string_value(line, "changelog_markup");
    record.recovered = json_bool_value(line, "recovered");
    return record;
}

std::string json_string_value(std::string_view line, std::string_view key) {
    std::size_t at = value_at(line, key);
    // The value itself must be a string: searching on for any later quote would hand
    // back the next key's name ("files") for a record whose value is a number.
    if (at == std::string_view::npos || line[at] != '"') return {};
    return string_at(line, at).value_or(std::string());
}

std::int32_t json_int_value(std::string_view line, std::string_view key) {
    const std::size_t at = value_at(line, key);
    if (at == std::string_view::npos) return 0;
    return leading_number<std::int32_t>(line.substr(at));
}

std::string_view find_history_version(std::string_view line) {
    // Every place the key could start is tried, overlapping ones included, exactly as a
    // regular-expression search for "version"\s*:\s*([0-9]+) would.
    for (std::size_t start = line.find(version_key); start != std::string_view::npos;
         start = line.find(version_key, start + 1)) {
        std::size_t pos = start + version_key.size();
        while (pos < line.size() && is_white_space(line[pos])) ++pos;
        if (pos == line.size() || line[pos] != ':') continue;
        ++pos;
        while (pos < line.size() && is_white_space(line[pos])) ++pos;
        const std::size_t digits_start = pos;
        while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
        if (pos > digits_start) return line.substr(digits_start, pos - digits_start);
    }
    return {};
}

}  // namespace kistel
