#pragma once

// One packing run, in three parts: the plan (what the archive will hold, settled before
// anything is written), the write (the plan into the archive file, the load checks
// listening), and the judgement (the structure and load checks' verdict), after which the
// archive gets its final name and its history line, and the result is made once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/findings.h"
#include "findings/pack_types.h"
#include "judge/addon_checks.h"
#include "judge/addon_loading.h"
#include "plan/archive_plan.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "write/archive_writing.h"
#include "write/part_file.h"
#include "write/release_build.h"
#include "write/release_changelog.h"

namespace kistel {

// One packing run: validates, collects, checks, locks the project folder, numbers, writes
// the archive under its ".part" name, moves it to its final name and appends the history
// line. Expected failures come back in the result; unexpected ones (text conversion,
// memory) leave as exceptions. Every change to the archive file and the history goes
// through `files`.
PackResult pack_project(PackOptions options, const FileOps& files = system_file_ops());

// pack_project with every exception turned into a failed result: "Interner Fehler: " plus
// the description, or "Unbekannter interner Fehler.".
PackResult pack_project_guarded(PackOptions options, const FileOps& files = system_file_ops());

// --- the steps of a run, in their order ----------------------------------------------

// Everything one run carries from step to step. Each step returns false after it has put
// the run's failure message into `message`.
struct PackRun {
    explicit PackRun(PackOptions pack_options, const FileOps& file_ops = system_file_ops())
        : options(std::move(pack_options)), files(file_ops), part(file_ops) {}

    PackOptions options;
    const FileOps& files;
    std::string message;  // why the run stopped
    bool cancelled = false;

    // The plan: settled by the first steps, only read after them.
    ArchivePlan plan;
    std::int32_t version = 0;
    std::filesystem::path zip_path;
    bool made_project_dir = false;  // the project folder did not exist before this run

    // The write.
    PreparedFiles prepared;                    // entries written from memory
    std::vector<std::string> rewritten_files;  // archive paths the keywords changed
    LoadChecks load_checks;
    std::optional<KeywordScan> keyword_scan;  // made in the prepare step
    std::optional<ReleaseRewriter> rewriter;  // a release build's, made in the prepare step
    // A release build's version, type and changelog, and the values its files got.
    std::string release_version;
    std::string release_type;
    std::optional<ReleaseChangelog> changelog;
    addon::ReleaseValues release_values;
    ReleaseOrigins release_origins;
    std::filesystem::path nolib_zip_path;  // the archive without libraries, once written
    WrittenArchive written;

    // What the steps find, and their verdict.
    Findings findings;
    std::vector<TocInterface> toc_interfaces;
    StructureCheck structure;

    FileLock lock;  // declared before `part`, so the part file goes while the lock is held
    PartFile part;
};

// True when the caller has asked the run to stop; the run then ends with the message
// "Verpacken abgebrochen." and nothing under the archive's final name. Asked before every
// step and, while the archive is written, before every entry.
bool cancel_requested(PackRun& run);

// The plan (see archive_plan.h): the input, the files and top folders, the names.
bool check_input(PackRun& run);
bool collect_files(PackRun& run);
bool check_names(PackRun& run);
// Makes the archive root and the project folder and locks the project folder for the rest
// of the run, waiting while another run of the project holds it.
bool lock_project_folder(PackRun& run);
// The next version and the archive's final name.
bool number_archive(PackRun& run);
// The bytes the archive takes from memory instead of the source: the TOC files, which the
// load checks read (and rewrite for a release build) as they begin. Never stops the run.
bool prepare_contents(PackRun& run);
// Creates the ".part" file and writes every entry into it.
bool write_part_file(PackRun& run);
// Every entry of the plan into `part` through the run's file operations, as the archive
// holds it: the files opened, checked against the walk and read, the load checks and the
// keyword scan listening. `entry_added`, when given, is told of each entry in turn.
using EntryAdded = std::function<void(std::string_view name, std::uint64_t size, bool is_dir)>;
bool write_entries(PackRun& run, FileHandle part, const EntryAdded& entry_added = {});
// Forces the part file to stable storage and closes it.
bool make_durable(PackRun& run);
// The verdict on the archive as written: the top folders' structure, then the load
// checks, which have judged while the part file was made durable. Never stops the run.
bool judge(PackRun& run);
// Gives the archive its final name, never replacing a file already there.
bool move_into_place(PackRun& run);
// The run's result, made from the plan, the write and the findings.
PackResult make_result(PackRun& run);
// Appends the run's line to the history; one that cannot be written only adds a warning.
void log_run(PackRun& run, PackResult& result);

}  // namespace kistel
