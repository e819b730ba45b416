#include "browser/version_changes.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "base/project_names.h"
#include "base/utf8.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// By name; of two entries with one name (a damaged or hand-made archive) the first counts,
// as it does for most readers.
std::map<std::string_view, const ZipDirectoryEntry*> by_name(
    const std::vector<ZipDirectoryEntry>& entries) {
    std::map<std::string_view, const ZipDirectoryEntry*> names;
    for (const ZipDirectoryEntry& entry : entries) {
        if (!entry.is_folder()) names.emplace(entry.name, &entry);
    }
    return names;
}

std::string heading(std::int32_t older_version, std::int32_t newer_version) {
    return "Änderungen von v" + format_version(older_version) + " zu v" +
           format_version(newer_version);
}

// A name that is no valid UTF-8 (an archive another program wrote in its code page) is
// shown with its stray bytes as "?", so the text stays readable.
std::string shown_name(std::string_view name) {
    if (is_valid_utf8(name)) return std::string(name);
    std::string shown;
    for (char c : name) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return shown;
}

void append_group(std::string& text, const char* title, const std::vector<std::string>& names) {
    if (names.empty()) return;
    text += "\n";
    text += title;
    text += " (" + std::to_string(names.size()) + "):";
    for (const std::string& name : names) text += "\n  " + shown_name(name);
}

}  // namespace

VersionChanges compare_directories(const std::vector<ZipDirectoryEntry>& older,
                                   const std::vector<ZipDirectoryEntry>& newer) {
    const auto old_names = by_name(older);
    const auto new_names = by_name(newer);
    VersionChanges changes;
    // Both maps are in name order, so each list comes out sorted.
    for (const auto& [name, entry] : new_names) {
        const auto before = old_names.find(name);
        if (before == old_names.end()) {
            changes.added.emplace_back(name);
        } else if (before->second->size != entry->size || before->second->crc32 != entry->crc32) {
            changes.changed.emplace_back(name);
        }
    }
    for (const auto& [name, entry] : old_names) {
        if (!new_names.contains(name)) changes.removed.emplace_back(name);
    }
    return changes;
}

VersionComparison compare_versions(const std::filesystem::path& folder, std::int32_t older_version,
                                   const std::string& older_zip, std::int32_t newer_version,
                                   const std::string& newer_zip) {
    VersionComparison comparison;
    comparison.older_version = older_version;
    comparison.newer_version = newer_version;
    comparison.older_zip = older_zip;
    comparison.newer_zip = newer_zip;
    ZipDirectory directories[2];
    const std::string* names[2] = {&older_zip, &newer_zip};
    for (int i = 0; i < 2; ++i) {
        directories[i] = read_zip_directory(folder / path_from_utf8(*names[i]));
        if (!directories[i].ok()) {
            comparison.failed_zip = *names[i];
            comparison.error = directories[i].error;
            comparison.cause = directories[i].cause;
            return comparison;
        }
    }
    comparison.changes = compare_directories(directories[0].entries, directories[1].entries);
    return comparison;
}

std::string version_changes_text(const VersionComparison& comparison) {
    std::string text = heading(comparison.older_version, comparison.newer_version);
    if (!comparison.failed_zip.empty()) {
        return text + " nicht lesbar: " + shown_name(comparison.failed_zip) + " " +
               zip_directory_error_text(comparison.error, comparison.cause);
    }
    const VersionChanges& changes = comparison.changes;
    if (changes.added.empty() && changes.removed.empty() && changes.changed.empty()) {
        return text + ": keine Dateien geändert";
    }
    text += ": " + std::to_string(changes.added.size()) + " hinzugefügt, " +
            std::to_string(changes.removed.size()) + " entfernt, " +
            std::to_string(changes.changed.size()) + " geändert";
    append_group(text, "Hinzugefügt", changes.added);
    append_group(text, "Entfernt", changes.removed);
    append_group(text, "Geändert", changes.changed);
    return text;
}

std::string version_changes_pending_text(std::int32_t older_version, std::int32_t newer_version) {
    return heading(older_version, newer_version) + " werden gelesen …";
}

}  // namespace kistel
