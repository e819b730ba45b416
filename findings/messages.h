#pragma once

// The words for failures that lower layers report as values.

#include <string>
#include <string_view>
#include <system_error>

#include "history/history_file.h"
#include "history/versions.h"
#include "selection/tree_walk.h"
#include "zip/zip_directory.h"
#include "zip/zip_writer.h"

namespace kistel {

// `text` as a message quotes it: a name of more than a few hundred bytes is cut short
// (never inside a UTF-8 sequence) and ends in "…".
std::string shortened_for_message(std::string_view text);

// The run's message for a failure of the archive file or its writer.
std::string zip_failure_text(const ZipFailure& failure);

// The run's message for a source folder walk that stopped at a folder it could not list.
std::string walk_failure_text(const WalkFailure& failure);

// The warning for a history line that could not be written.
std::string history_failure_text(const HistoryWriteFailure& failure);

// The warning for an archive without a history line whose line cannot be made from it, as
// its central directory cannot be read (`cause`: what the system said, if it said anything).
std::string unrecovered_archive_text(const std::string& zip, ZipDirectoryError error,
                                     const std::error_code& cause = {});

// The warning for the line of such an archive that could not be appended.
std::string recovery_failure_text(const std::string& zip, const HistoryWriteFailure& failure);

// The warning for a version number the numbering passed over.
std::string skipped_version_text(const SkippedVersion& skipped);

// The note for a project name that the run changes before it uses it ("***" becomes
// "___", "../.." the hidden ".._"); empty when the name stays as typed or has nothing
// usable left, which the run refuses on its own.
std::string renamed_project_text(std::string_view typed);

}  // namespace kistel
