#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_line.h"

namespace kistel {

// One stored project below the archive root.
struct ProjectArchiveInfo {
    std::string name;  // the folder's own name
    std::filesystem::path folder;
    std::int32_t zip_count = 0;
    std::int32_t latest_version = 0;
    std::string latest_zip;  // file name only; empty when no name carries "-v"
    // The newest ZIP whose version is below latest_zip's, and that version; empty and 0
    // when there is none.
    std::string previous_zip;
    std::int32_t previous_version = 0;
    std::int32_t latest_zip_version = 0;  // the version latest_zip's name carries
    std::string last_date;                // from the last history record
    std::string source;                   // from the last history record
    RunSwitches switches;                 // from the last history record
};

// Every folder directly inside `root` (links followed) as a project, sorted by name ignoring
// ASCII case. A missing root, or one that is no folder, gives an empty list. Entries whose
// kind cannot be read or whose name is not valid Unicode are skipped, and later ones still
// listed. Only reads.
std::vector<ProjectArchiveInfo> scan_archive_root(const std::filesystem::path& root);

// "MyAddon  v0003  (3 ZIPs)"
std::string project_list_line(const ProjectArchiveInfo& info);

// The seven lines of the details panel, without a line feed after the last.
std::string project_details_text(const ProjectArchiveInfo& info);

// The project name suggested for a chosen source folder: trailing slashes and backslashes
// removed, then what follows the last of them.
std::string project_name_from_folder(std::string_view chosen);

}  // namespace kistel
