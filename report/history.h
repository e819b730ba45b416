#pragma once

// The packing run's side of the history log: what one run records. The line format and
// the file handling are the history layer's.

#include <filesystem>
#include <string>

#include "findings/pack_types.h"
#include "history/history_line.h"
#include "platform/file_ops.h"

namespace kistel {

// The source folder as a run hands it to the history: absolute and normalised.
std::filesystem::path logged_source(const std::filesystem::path& source);

// The facts of one run as the history records them; `date` is the already formatted
// local time "%Y-%m-%d %H:%M:%S".
HistoryRecord history_record(const PackOptions& options, const PackResult& result,
                             const std::string& date);

// The history line of one run, ending in a line feed.
std::string history_line(const PackOptions& options, const PackResult& result,
                         const std::string& date);

// Appends the run's line, stamped with the current local time, to
// project_dir/history.jsonl through `files` (see append_history_line). Never fails the run:
// gives the empty text, or the warning that says why the line is missing.
std::string append_history(const std::filesystem::path& project_dir, const PackOptions& options,
                           const PackResult& result, const FileOps& files = system_file_ops());

// Adds a warning about the history (a line that could not be written) to a finished run's
// result, which the run's own line then counts.
void add_history_warning(PackResult& result, std::string warning);

}  // namespace kistel
