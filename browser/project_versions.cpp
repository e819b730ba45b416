#include "browser/project_versions.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/project_names.h"
#include "history/history_line.h"
#include "history/versions.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

StoredVersion& version_entry(std::vector<StoredVersion>& versions, std::int32_t version) {
    const auto known = std::find_if(versions.begin(), versions.end(),
                                    [&](const StoredVersion& v) { return v.version == version; });
    if (known != versions.end()) return *known;
    StoredVersion added;
    added.version = version;
    return versions.emplace_back(std::move(added));
}

}  // namespace

std::vector<StoredVersion> project_versions(const std::filesystem::path& folder,
                                            const std::string& name) {
    std::vector<StoredVersion> versions;
    const std::filesystem::path history_file = folder / path_from_utf8(history_file_name);
    std::error_code error;
    // A pipe of that name would block, a link lead to another folder's history.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(history_file, error))) {
        std::ifstream in(history_file);
        std::string line;
        while (std::getline(in, line)) {
            if (find_history_version(line).empty()) continue;
            const HistoryRecord record = parse_history_line(line);
            if (record.version <= 0) continue;
            // A version logged twice (a line recovered, then the run's own) counts by its
            // last line.
            StoredVersion& entry = version_entry(versions, record.version);
            entry.logged = true;
            entry.date = record.date;
            entry.wow_addon = record.wow_addon;
            entry.curseforge_ready = record.curseforge_ready;
            entry.warnings = record.warnings;
        }
    }
    for (const StoredArchive& archive : stored_archives(folder, name)) {
        version_entry(versions, archive.version).zip = archive.file_name;
    }
    std::sort(versions.begin(), versions.end(),
              [](const StoredVersion& a, const StoredVersion& b) { return a.version > b.version; });
    return versions;
}

std::optional<std::int32_t> missing_newest(const std::vector<StoredVersion>& versions) {
    if (versions.empty() || versions.front().archive_present()) return std::nullopt;
    return versions.front().version;
}

std::string missing_newest_text(const std::vector<StoredVersion>& versions) {
    const std::optional<std::int32_t> missing = missing_newest(versions);
    if (!missing) return {};
    return "v" + format_version(*missing) +
           " fehlt: Der Verlauf nennt diese Version, ihr Archiv liegt nicht mehr im "
           "Archivordner.";
}

std::string version_verdict(const StoredVersion& version) {
    if (!version.archive_present()) return "fehlt";
    if (!version.logged) return "ohne Verlauf";
    if (version.curseforge_ready) return "OK";
    const std::string notes =
        version.warnings == 1 ? "1 Hinweis" : std::to_string(version.warnings) + " Hinweise";
    if (version.wow_addon) return "Warnung, " + notes;
    return version.warnings == 0 ? "kein WoW-Addon" : "kein WoW-Addon, " + notes;
}

std::string versions_text(const std::vector<StoredVersion>& versions) {
    if (versions.empty()) return {};
    std::string text = "Versionen:";
    for (const StoredVersion& version : versions) {
        text += "\n  v" + format_version(version.version);
        if (!version.date.empty()) text += "  " + version.date;
        text += "  " + version_verdict(version);
    }
    return text;
}

}  // namespace kistel
