#include "engine/naming.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr std::string_view history_file_name = "history.jsonl";
constexpr std::string_view version_key = "\"version\"";
constexpr std::string_view archive_extension = ".zip";
constexpr std::size_t version_width = 4;

bool is_trimmed_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_reserved_in_names(char c) {
    if (static_cast<unsigned char>(c) < 32) return true;
    return std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// What \s matches in a std::regex over char in the classic locale.
bool is_regex_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Checked digit by digit rather than by length, so any run of leading zeros stays in range.
std::int32_t parse_version_digits(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            throw std::out_of_range("Versionsnummer außerhalb des gültigen Bereichs: " +
                                    std::string(digits));
        }
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t highest_in_history(const std::filesystem::path& project_dir) {
    std::int32_t highest = 0;
    const std::filesystem::path history_file = project_dir / path_from_utf8(history_file_name);
    // Opening a pipe or a device of that name could block the run for good.
    std::error_code error;
    if (!std::filesystem::is_regular_file(history_file, error)) return highest;
    std::ifstream in(history_file);
    if (!in) return highest;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view digits = find_history_version(line);
        if (digits.empty()) continue;
        highest = std::max(highest, parse_version_digits(digits));
    }
    return highest;
}

std::int32_t highest_in_archive_names(const std::filesystem::path& project_dir,
                                      const std::string& name) {
    std::int32_t highest = 0;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::status(project_dir, error))) {
        return highest;
    }
    const std::string prefix = name + "-v";
    std::filesystem::directory_iterator it(project_dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string file_name = path_to_utf8(it->path().filename());
        std::string_view view(file_name);
        if (!view.starts_with(prefix) || !view.ends_with(archive_extension)) continue;
        if (view.size() < prefix.size() + archive_extension.size()) continue;
        std::string_view digits =
            view.substr(prefix.size(), view.size() - prefix.size() - archive_extension.size());
        if (digits.empty()) continue;
        bool only_digits = true;
        for (char c : digits) only_digits = only_digits && is_digit(c);
        if (!only_digits) continue;
        highest = std::max(highest, parse_version_digits(digits));
    }
    return highest;
}

}  // namespace

std::string sanitize_project_name(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_trimmed_blank(text[first])) ++first;
    if (first == text.size()) return {};
    std::size_t last = text.size();
    while (is_trimmed_blank(text[last - 1])) --last;

    std::string name(text.substr(first, last - first));
    for (char& c : name) {
        if (is_reserved_in_names(c)) c = '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

std::string_view find_history_version(std::string_view line) {
    // Every place the key could start is tried, overlapping ones included, exactly as a
    // regular-expression search for "version"\s*:\s*([0-9]+) would.
    for (std::size_t start = line.find(version_key); start != std::string_view::npos;
         start = line.find(version_key, start + 1)) {
        std::size_t pos = start + version_key.size();
        while (pos < line.size() && is_regex_space(line[pos])) ++pos;
        if (pos == line.size() || line[pos] != ':') continue;
        ++pos;
        while (pos < line.size() && is_regex_space(line[pos])) ++pos;
        const std::size_t digits_start = pos;
        while (pos < line.size() && is_digit(line[pos])) ++pos;
        if (pos > digits_start) return line.substr(digits_start, pos - digits_start);
    }
    return {};
}

std::int32_t next_version(const std::filesystem::path& project_dir, const std::string& name) {
    const std::int32_t highest =
        std::max(highest_in_history(project_dir), highest_in_archive_names(project_dir, name));
    // A highest version of INT32_MAX has no successor; handing out a wrapped number would
    // reuse or go negative, so it is reported like any other out-of-range number.
    if (highest == std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range(
            "Versionsnummer außerhalb des gültigen Bereichs: " + std::to_string(highest) + " + 1");
    }
    return highest + 1;
}

std::string format_version(std::int32_t version) {
    const std::int64_t wide = version;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    if (digits.size() < version_width) digits.insert(0, version_width - digits.size(), '0');
    return wide < 0 ? "-" + digits : digits;
}

std::string archive_file_name(const std::string& name, std::int32_t version) {
    return name + "-v" + format_version(version) + std::string(archive_extension);
}

}  // namespace kistel
