#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/pack_types.h"
#include "platform/file_ops.h"

namespace kistel {

// Escapes a UTF-8 string for a JSON string value (without the surrounding quotes).
std::string json_escape(std::string_view text);

// The history line of one run, ending in a line feed; `date` is the already formatted
// local time "%Y-%m-%d %H:%M:%S".
std::string history_line(const PackOptions& options, const PackResult& result,
                         const std::string& date);

// Appends the run's line to project_dir/history.jsonl through `files`, with the system's
// line end, in one checked write. A link or anything but a regular file in the history's
// place is refused, never followed; a file whose last line lacks its line end gets one
// first, so the new line stands on a line of its own; a write that fails part-way is cut
// back to the file's old length, so no half line stays behind. Never fails the run: gives
// the empty text, or the warning that says why the line is missing.
std::string append_history(const std::filesystem::path& project_dir, const PackOptions& options,
                           const PackResult& result, const FileOps& files = system_file_ops());

}  // namespace kistel
