#include "browser/project_scan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "base/project_names.h"
#include "base/text.h"
#include "history/history_file.h"
#include "history/history_line.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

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
// highest version, and the newest one below it. A listing that cannot be opened or breaks
// off leaves what was counted.
void scan_zip_names(ProjectArchiveInfo& info) {
    // Every versioned name with its version, in listing order.
    std::vector<std::pair<std::int32_t, std::string>> versioned;
    std::error_code error;
    fs::directory_iterator it(info.folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::optional<std::string> entry_name = utf8_file_name(it->path());
        if (!entry_name || !std::string_view(*entry_name).ends_with(archive_extension)) continue;
        const std::string& name = *entry_name;
        ++info.zip_count;
        // A release's archive without libraries goes with the archive of its version.
        if (std::string_view(name)
                .substr(0, name.size() - archive_extension.size())
                .ends_with(nolib_marker)) {
            continue;
        }
        const std::size_t marker = name.rfind(version_marker);
        if (marker == std::string::npos) continue;
        const std::int32_t version =
            leading_number(std::string_view(name).substr(marker + version_marker.size()));
        // ">=": of equal versions the one listed later wins.
        if (version >= info.latest_version) {
            info.latest_version = version;
            info.latest_zip = name;
        }
        versioned.emplace_back(version, name);
    }
    info.latest_zip_version = info.latest_version;
    bool found = false;
    for (const auto& [version, name] : versioned) {
        if (version >= info.latest_zip_version) continue;
        if (!found || version >= info.previous_version) {
            info.previous_version = version;
            info.previous_zip = name;
            found = true;
        }
    }
}

ProjectArchiveInfo scan_project(const fs::path& folder, std::string name) {
    ProjectArchiveInfo info;
    info.name = std::move(name);
    info.folder = folder;
    scan_zip_names(info);

    HistoryRecord last =
        parse_history_line(last_history_line(folder / path_from_utf8(history_file_name)));
    info.source = std::move(last.source);
    info.last_date = std::move(last.date);
    info.switches = std::move(last.switches);
    info.latest_version = std::max(info.latest_version, last.version);
    return info;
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
