#include "browser/project_scan.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "base/project_names.h"
#include "base/text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// History files are read from the end in blocks of this size, so a refresh costs the
// length of the last lines, not of the whole history.
constexpr std::size_t history_block_size = 4096;

// The decimal number of the digit run at the front of `text` (0 when there is none).
// A run too large for 32 bits is clamped to the largest value: such a name or record is
// still "at least this new", and wrapping around would hide it behind older versions.
std::int32_t leading_number(std::string_view text) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    std::int32_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) break;
        const int digit = c - '0';
        if (value > (max - digit) / 10) return max;
        value = value * 10 + digit;
    }
    return value;
}

// A file name as UTF-8; none when it is not valid Unicode (Windows names are unchecked
// UTF-16), since such a name can be neither shown nor matched. The conversion throws, and
// a refresh runs inside a window callback where nothing would catch it.
std::optional<std::string> utf8_file_name(const fs::path& path) {
    try {
        return path_to_utf8(path.filename());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Counts the ZIP names directly inside the project folder and remembers the one with the
// highest version. A listing that cannot be opened or breaks off leaves what was counted.
void scan_zip_names(ProjectArchiveInfo& info) {
    std::error_code error;
    fs::directory_iterator it(info.folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::optional<std::string> entry_name = utf8_file_name(it->path());
        if (!entry_name || !std::string_view(*entry_name).ends_with(archive_extension)) continue;
        const std::string& name = *entry_name;
        ++info.zip_count;
        const std::size_t marker = name.rfind(version_marker);
        if (marker == std::string::npos) continue;
        const std::int32_t version =
            leading_number(std::string_view(name).substr(marker + version_marker.size()));
        // ">=": of equal versions the one listed later wins.
        if (version >= info.latest_version) {
            info.latest_version = version;
            info.latest_zip = name;
        }
    }
}

ProjectArchiveInfo scan_project(const fs::path& folder, std::string name) {
    ProjectArchiveInfo info;
    info.name = std::move(name);
    info.folder = folder;
    scan_zip_names(info);

    const std::string line = last_history_line(folder / path_from_utf8(history_file_name));
    info.source = json_string_value(line, "source");
    info.last_date = json_string_value(line, "date");
    info.latest_version = std::max(info.latest_version, json_int_value(line, "version"));
    return info;
}

// The line end "\r\n" counts as one: Windows' text mode would have folded it to "\n".
std::string without_line_end(std::string line, bool ended_by_line_feed) {
    if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Position just after the colon that follows the first quoted occurrence of `key`;
// npos when either is missing.
std::size_t value_start(std::string_view line, std::string_view key) {
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern += '"';
    pattern += key;
    pattern += '"';
    const std::size_t found = line.find(pattern);
    if (found == std::string_view::npos) return std::string_view::npos;
    const std::size_t colon = line.find(':', found + pattern.size());
    if (colon == std::string_view::npos) return std::string_view::npos;
    return colon + 1;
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

void append_utf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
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

}  // namespace

std::vector<ProjectArchiveInfo> scan_archive_root(const fs::path& root) {
    std::vector<ProjectArchiveInfo> projects;
    std::error_code error;
    if (!fs::is_directory(root, error) || error) return projects;

    // An entry whose kind cannot be read (a broken link) is skipped, and a project whose
    // own listing fails is still listed; neither stops the entries after it. A root
    // listing that breaks off keeps the projects found until then.
    fs::directory_iterator it(root, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        if (!it->is_directory(kind_error) || kind_error) continue;
        std::optional<std::string> name = utf8_file_name(it->path());
        if (!name) continue;
        projects.push_back(scan_project(it->path(), std::move(*name)));
    }

    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(projects.size());
    for (std::size_t i = 0; i < projects.size(); ++i) {
        keys.emplace_back(to_lower_ascii(projects[i].name), i);
    }
    // std::string compares bytes as unsigned, so non-ASCII names follow "z". Names equal
    // but for case fall back to their byte order, which keeps the list steady between
    // refreshes.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return projects[a.second].name < projects[b.second].name;
    });
    std::vector<ProjectArchiveInfo> sorted;
    sorted.reserve(projects.size());
    for (const auto& key : keys) sorted.push_back(std::move(projects[key.second]));
    return sorted;
}

std::string last_history_line(const fs::path& history_file) {
    // Opening a pipe or a device of that name could block the window for good.
    std::error_code error;
    if (!fs::is_regular_file(history_file, error) || error) return {};
    std::ifstream in(history_file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return {};

    // Pieces of the line being assembled, the one nearest the end first.
    std::vector<std::string> pieces;
    bool ended_by_line_feed = false;
    auto take_line = [&]() {
        std::string line;
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) line += *piece;
        pieces.clear();
        return without_line_end(std::move(line), ended_by_line_feed);
    };

    std::string block(history_block_size, '\0');
    std::streamoff position = size;
    while (position > 0) {
        const auto length =
            static_cast<std::size_t>(std::min<std::streamoff>(position, history_block_size));
        position -= static_cast<std::streamoff>(length);
        in.seekg(position);
        in.read(block.data(), static_cast<std::streamsize>(length));
        if (in.gcount() != static_cast<std::streamsize>(length)) return {};

        std::size_t end = length;
        while (true) {
            std::size_t start = end;
            while (start > 0 && block[start - 1] != '\n') --start;
            pieces.emplace_back(block, start, end - start);
            if (start == 0) break;  // the line goes on in the block before
            std::string line = take_line();
            if (!line.empty()) return line;
            ended_by_line_feed = true;
            end = start - 1;
        }
    }
    return take_line();  // the file's first line
}

std::string json_string_value(std::string_view line, std::string_view key) {
    std::size_t at = value_start(line, key);
    if (at == std::string_view::npos) return {};
    // The value itself must be a string: searching on for any later quote would hand
    // back the next key's name ("files") for a record whose value is a number.
    const std::size_t quote = line.find_first_not_of(white_space, at);
    if (quote == std::string_view::npos || line[quote] != '"') return {};

    std::string value;
    for (at = quote + 1; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') return value;
        if (c == '\\') {
            if (++at == line.size()) break;
            if (line[at] == 'u' && decode_unicode_escape(line, at, value)) continue;
            value += unescaped(line[at]);
        } else {
            value += c;
        }
    }
    return {};  // cut off before the closing quote
}

std::int32_t json_int_value(std::string_view line, std::string_view key) {
    std::size_t at = value_start(line, key);
    if (at == std::string_view::npos) return 0;
    at = line.find_first_not_of(white_space, at);
    if (at == std::string_view::npos) return 0;
    return leading_number(line.substr(at));
}

std::string project_list_line(const ProjectArchiveInfo& info) {
    return info.name + "  v" + format_version(info.latest_version) + "  (" +
           std::to_string(info.zip_count) + (info.zip_count == 1 ? " ZIP)" : " ZIPs)");
}

std::string project_details_text(const ProjectArchiveInfo& info) {
    auto or_dash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return "Name: " + info.name + "\nNeueste Version: v" + format_version(info.latest_version) +
           "\nZIP-Dateien: " + std::to_string(info.zip_count) +
           "\nLetzte ZIP: " + or_dash(info.latest_zip) +
           "\nLetztes Datum: " + or_dash(info.last_date) +
           "\nArchiv: " + path_to_utf8(info.folder) + "\nQuelle: " + or_dash(info.source);
}

std::string project_name_from_folder(std::string_view chosen) {
    const std::size_t last_kept = chosen.find_last_not_of("/\\");
    if (last_kept == std::string_view::npos) return {};
    chosen = chosen.substr(0, last_kept + 1);
    const std::size_t separator = chosen.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? chosen : chosen.substr(separator + 1));
}

}  // namespace kistel
