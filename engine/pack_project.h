#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archive_tree.h"
#include "engine/load_checks.h"
#include "engine/pack_types.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "selection/file_entry.h"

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

// The archive file being written. Unless it was kept, it is closed and removed again on
// every way out of the run, exceptions included.
class PartFile {
  public:
    explicit PartFile(const FileOps& files) : files_(files) {}
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Removes a stale file of that name left by an interrupted run, then creates it anew,
    // failing rather than opening a file that is there. Only called with the project
    // folder locked, so the stale file cannot belong to a run still under way.
    bool create(const std::filesystem::path& path, std::error_code& error);
    bool sync(std::error_code& error) const;
    bool close(std::error_code& error);
    // From now on the file is the finished archive's and stays.
    void keep() { kept_ = true; }

    FileHandle handle() const { return handle_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    const FileOps& files_;
    std::filesystem::path path_;
    FileHandle handle_ = no_file;
    bool kept_ = false;
};

// Everything one run carries from step to step. Each step returns false after it has put
// the run's failure message into `result`.
struct PackRun {
    explicit PackRun(PackOptions pack_options, const FileOps& file_ops = system_file_ops())
        : options(std::move(pack_options)), files(file_ops), part(file_ops) {}

    PackOptions options;
    const FileOps& files;
    std::string name;  // the sanitised project name
    std::filesystem::path archive_root;
    FileList entries;
    std::vector<TopFolder> folders;  // what the archive holds, in its order
    // The bytes of files the checks have read already (some changed by the packager
    // keywords), by archive entry name; the writer takes them from here.
    std::unordered_map<std::string, std::string> archived_bytes;
    // The load checks under way, one per top folder (none for a folder not checked); begun
    // before the writer, which hands them the XML bytes it reads, and finished after it.
    // Their findings go into the warnings at `load_warnings_at`, where the checks began.
    std::vector<std::unique_ptr<AddonLoadCheck>> load_checks;
    std::size_t load_warnings_at = 0;
    FileLock lock;  // declared before `part`, so the part file goes while the lock is held
    PartFile part;
    PackResult result;
};

// The name and the source folder; where the archive root and the project folder are (both
// are made only once there is something to write).
bool check_input(PackRun& run);
// Reads the package description, walks and sorts the source tree, settles the archive's
// top folders and the addon checks.
bool list_files(PackRun& run);
// Refuses names the archive cannot hold faithfully; warns of names equal ignoring case.
bool check_names(PackRun& run);
// Makes the archive root and the project folder and locks the project folder for the rest
// of the run, waiting while another run of the project holds it.
bool lock_project_folder(PackRun& run);
// The next version and the archive's final name.
bool plan_archive(PackRun& run);
// Begins the checks of what the game would load from each top-level addon folder: reads
// the TOC files and applies the packager keywords when asked, so that the archive holds
// them as they are judged. Never stops the run.
bool check_loading(PackRun& run);
// Writes every entry into the ".part" file.
bool write_part_file(PackRun& run);
// Forces the part file to stable storage and closes it.
bool make_durable(PackRun& run);
// Finishes the load checks on the files as the archive holds them; they have judged while
// the part file was made durable. Never stops the run.
bool finish_load_checks(PackRun& run);
// Gives the archive its final name, never replacing a file already there.
bool move_into_place(PackRun& run);
// Appends the run's line to the history and marks the run as done; a history that cannot
// be written only adds a warning.
void log_run(PackRun& run);

}  // namespace kistel
