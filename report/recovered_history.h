#pragma once

// History lines for archives that stand under their final names without one: a run that
// ended between its final move and its own line (killed, or the machine lost power)
// leaves such an archive behind. The next run of the project, holding its lock, writes
// their lines before its own, from what each archive's central directory tells.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "findings/pack_types.h"
#include "history/history_line.h"
#include "history/versions.h"
#include "platform/file_ops.h"
#include "zip/zip_directory.h"

namespace kistel {

// The line of the archive `zip` (file name only) of `project` with `version`, from its
// readable central directory: the files (folder entries left out) and their bytes, the
// top folders in the order the archive first names them, `date` as given. What only the
// run itself knew stays at its default: no source, no switches, no externals, no warnings,
// and neither an addon nor ready for CurseForge, as nothing judged it; "recovered" says so.
HistoryRecord recovered_record(const std::string& project, std::int32_t version,
                               const std::string& zip, const ZipDirectory& directory,
                               const std::string& date);

// The archives of `project` in `project_dir` below `own_version` that are newer than the
// version the history's last line names and have no line of their own, in the order of
// their versions. None when the history is something other than a file (its own line
// fails then, and says why).
std::vector<StoredArchive> archives_without_lines(const std::filesystem::path& project_dir,
                                                  const std::string& project,
                                                  std::int32_t own_version);

// Appends a recovered line for each archive without one, in version order, through
// `files`; the date of each is the time its archive was last written. An archive whose
// central directory cannot be read gets no line; one that is not a regular file (a link,
// a pipe) is not opened. Either is a warning of the run, as is a line that cannot be
// written, which also leaves the rest to the next run. Never fails the run: gives the
// warnings.
std::vector<std::string> recover_history(const std::filesystem::path& project_dir,
                                         const std::string& project, std::int32_t own_version,
                                         const FileOps& files);

// The same for a run about to log its own line: the warnings join the result's findings,
// so its own line counts them.
void recover_history(const PackOptions& options, PackResult& result, const FileOps& files);

}  // namespace kistel
