#pragma once

// A project's history.jsonl on disk: one line appended per run, and the last line read
// back for the project list.

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "history/history_line.h"
#include "platform/file_ops.h"

namespace kistel {

// Why a history line is missing, or may not outlast a crash: the file, and what the
// system said.
struct HistoryWriteFailure {
    std::filesystem::path file;
    std::error_code system;
    bool written = false;  // the line is in the file; only forcing it to storage failed
};

// Appends the record's line to project_dir/history.jsonl through `files`, with the system's
// line end, in one checked write. A link or anything but a regular file in the history's
// place is refused, never followed; a file whose last line lacks its line end gets one
// first, so the new line stands on a line of its own; a write that fails part-way is cut
// back to the file's old length, so no half line stays behind. The line is then synced, so
// it is on storage before the run reports its archive. False, with `failure` set, when the
// line could not be written, or was written but not synced (`failure.written`).
bool append_history_line(const std::filesystem::path& project_dir, const HistoryRecord& record,
                         const FileOps& files, HistoryWriteFailure& failure);

// The last non-empty line of a history file, without its line end ("\n" or "\r\n"); read
// from the end, so only the last lines are touched. Empty when there is none or the file
// cannot be read, and when none is found in the last `history_tail_limit` bytes: a file of
// nothing but line feeds, or one endless line, costs no more time or memory than that.
std::string last_history_line(const std::filesystem::path& history_file);

// Far more than any line a run writes.
inline constexpr std::size_t history_tail_limit = 4 * 1024 * 1024;

}  // namespace kistel
