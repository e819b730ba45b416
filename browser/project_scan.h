#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// One stored project below the archive root.
struct ProjectArchiveInfo {
    std::string name;  // the folder's own name
    std::filesystem::path folder;
    std::int32_t zip_count = 0;
    std::int32_t latest_version = 0;
    std::string latest_zip;  // file name only; empty when no name carries "-v"
    std::string last_date;   // from the last history record
    std::string source;      // from the last history record
};

// Every folder directly inside `root` (links followed) as a project, sorted by name ignoring
// ASCII case. A missing root, or one that is no folder, gives an empty list. Entries whose
// kind cannot be read or whose name is not valid Unicode are skipped, and later ones still
// listed. Only reads.
std::vector<ProjectArchiveInfo> scan_archive_root(const std::filesystem::path& root);

// The last non-empty line of a history file, without its line end ("\n" or "\r\n"); read
// from the end, so only the last lines are touched. Empty when there is none or the file
// cannot be read.
std::string last_history_line(const std::filesystem::path& history_file);

// Textual lookups in one history line (not a JSON parse): the value after the first quoted
// `key` and its colon. The string lookup wants a quoted value there and decodes the JSON
// escapes, \uXXXX and surrogate pairs included (a lone surrogate gives U+FFFD); the number
// lookup reads leading digits. Missing or other values give "" or 0; a
// number beyond 32 bits gives the largest 32-bit value.
std::string json_string_value(std::string_view line, std::string_view key);
std::int32_t json_int_value(std::string_view line, std::string_view key);

// "MyAddon  v0003  (3 ZIPs)"
std::string project_list_line(const ProjectArchiveInfo& info);

// The seven lines of the details panel, without a line feed after the last.
std::string project_details_text(const ProjectArchiveInfo& info);

// The project name suggested for a chosen source folder: trailing slashes and backslashes
// removed, then what follows the last of them.
std::string project_name_from_folder(std::string_view chosen);

}  // namespace kistel
