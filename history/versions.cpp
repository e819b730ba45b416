#include "history/versions.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "base/project_names.h"
#include "base/text.h"
#include "history/history_file.h"
#include "history/history_line.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// A recorded version must leave room for a next one. INT32_MAX leaves none, so it is skipped
// like every larger number; a project that really got that far fails at the final move,
// which never replaces the archive already standing under that name.
constexpr std::int64_t largest_usable = std::numeric_limits<std::int32_t>::max() - 1;

// Checked digit by digit rather than by length, so any run of leading zeros stays in range.
// None for a number beyond largest_usable.
std::optional<std::int32_t> parse_version_digits(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > largest_usable) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// A number as it is shown in a warning: a run of hundreds of digits is cut short.
std::string shown_digits(std::string_view digits) {
    constexpr std::size_t longest_shown = 24;
    if (digits.size() <= longest_shown) return std::string(digits);
    return std::string(digits.substr(0, longest_shown)) + "…";
}

void note_skipped(std::vector<SkippedVersion>* skipped, SkippedVersion version) {
    if (skipped != nullptr) skipped->push_back(std::move(version));
}

// Calls visit(line number, digits) for each line of the folder's history that names a
// version, in the order of the lines.
template <typename Visit>
void visit_history_versions(const std::filesystem::path& project_dir, Visit visit) {
    const std::filesystem::path history_file = project_dir / path_from_utf8(history_file_name);
    // Opening a pipe or a device of that name could block the run for good, and a link
    // could lead to the history of some other folder.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(history_file, error))) {
        return;
    }
    std::ifstream in(history_file);
    if (!in) return;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::string_view digits = find_history_version(line);
        if (!digits.empty()) visit(number, digits);
    }
}

// Calls visit(file name, digits) for each name in the folder of the form
// name + "-v" + digits + ".zip", whatever its kind.
template <typename Visit>
void visit_archive_names(const std::filesystem::path& project_dir, const std::string& name,
                         Visit visit) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::status(project_dir, error))) return;
    const std::string prefix = name + std::string(version_marker);
    std::filesystem::directory_iterator it(project_dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string file_name = path_to_utf8(it->path().filename());
        const std::string_view view(file_name);
        if (!view.starts_with(prefix) || !view.ends_with(archive_extension)) continue;
        if (view.size() < prefix.size() + archive_extension.size()) continue;
        const std::string_view digits =
            view.substr(prefix.size(), view.size() - prefix.size() - archive_extension.size());
        if (!only_digits(digits)) continue;
        visit(file_name, digits);
    }
}

std::int32_t highest_in_history(const std::filesystem::path& project_dir,
                                std::vector<SkippedVersion>* skipped) {
    std::int32_t highest = 0;
    visit_history_versions(project_dir, [&](std::size_t number, std::string_view digits) {
        const std::optional<std::int32_t> version = parse_version_digits(digits);
        if (!version) {
            note_skipped(skipped, SkippedVersion{.source = SkippedVersion::Source::history_line,
                                                 .line = number,
                                                 .file_name = {},
                                                 .digits = shown_digits(digits)});
            return;
        }
        highest = std::max(highest, *version);
    });
    return highest;
}

std::int32_t highest_in_archive_names(const std::filesystem::path& project_dir,
                                      const std::string& name,
                                      std::vector<SkippedVersion>* skipped) {
    std::int32_t highest = 0;
    visit_archive_names(
        project_dir, name, [&](const std::string& file_name, std::string_view digits) {
            const std::optional<std::int32_t> version = parse_version_digits(digits);
            if (!version) {
                note_skipped(skipped, SkippedVersion{.source = SkippedVersion::Source::archive_name,
                                                     .line = 0,
                                                     .file_name = file_name,
                                                     .digits = shown_digits(digits)});
                return;
            }
            highest = std::max(highest, *version);
        });
    return highest;
}

}  // namespace

std::int32_t next_version(const std::filesystem::path& project_dir, const std::string& name,
                          std::vector<SkippedVersion>* skipped) {
    return std::max(highest_in_history(project_dir, skipped),
                    highest_in_archive_names(project_dir, name, skipped)) +
           1;
}

std::vector<std::int32_t> logged_versions(const std::filesystem::path& project_dir) {
    std::vector<std::int32_t> versions;
    visit_history_versions(project_dir, [&](std::size_t, std::string_view digits) {
        const std::optional<std::int32_t> version = parse_version_digits(digits);
        if (version && *version > 0) versions.push_back(*version);
    });
    return versions;
}

std::int32_t last_logged_version(const std::filesystem::path& project_dir) {
    const std::filesystem::path history_file = project_dir / path_from_utf8(history_file_name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(history_file, error))) {
        return 0;
    }
    const std::string line = last_history_line(history_file);
    if (const std::optional<std::int32_t> version =
            parse_version_digits(find_history_version(line));
        version && *version > 0) {
        return *version;
    }
    const std::vector<std::int32_t> logged = logged_versions(project_dir);
    return logged.empty() ? 0 : logged.back();
}

std::vector<StoredArchive> stored_archives(const std::filesystem::path& project_dir,
                                           const std::string& name) {
    std::vector<StoredArchive> archives;
    visit_archive_names(
        project_dir, name, [&](const std::string& file_name, std::string_view digits) {
            const std::optional<std::int32_t> version = parse_version_digits(digits);
            if (version && *version > 0 && file_name == archive_file_name(name, *version)) {
                archives.push_back(StoredArchive{*version, file_name});
            }
        });
    std::sort(archives.begin(), archives.end(),
              [](const StoredArchive& a, const StoredArchive& b) { return a.version < b.version; });
    return archives;
}

}  // namespace kistel
