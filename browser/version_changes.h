#pragma once

// What changed from one version of a project to the next, judged from the two archives'
// directories alone: an entry counts as changed when its name is in both and its size or
// CRC-32 differs. Folder entries carry no content and are left out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zip/zip_directory.h"

namespace kistel {

struct VersionChanges {
    std::vector<std::string> added;  // each list sorted by name bytes
    std::vector<std::string> removed;
    std::vector<std::string> changed;

    friend bool operator==(const VersionChanges&, const VersionChanges&) = default;
};

VersionChanges compare_directories(const std::vector<ZipDirectoryEntry>& older,
                                   const std::vector<ZipDirectoryEntry>& newer);

// The comparison of two stored versions, or why it could not be made.
struct VersionComparison {
    std::int32_t older_version = 0;
    std::int32_t newer_version = 0;
    std::string older_zip;  // file names, for the texts
    std::string newer_zip;
    // The archive that could not be read and why; `failed_zip` is empty when both were.
    std::string failed_zip;
    ZipDirectoryError error = ZipDirectoryError::none;
    std::error_code cause;  // what the system said, where it said anything
    VersionChanges changes;
};

// Reads both archives' directories in `folder` and compares them. Only reads.
VersionComparison compare_versions(const std::filesystem::path& folder, std::int32_t older_version,
                                   const std::string& older_zip, std::int32_t newer_version,
                                   const std::string& newer_zip);

// The counts on the first line, then each group's names, one a line, indented; without a
// line feed after the last.
std::string version_changes_text(const VersionComparison& comparison);

// The line shown while the archives are still being read.
std::string version_changes_pending_text(std::int32_t older_version, std::int32_t newer_version);

}  // namespace kistel
