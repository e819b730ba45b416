#pragma once

#include <filesystem>
#include <system_error>

#include "platform/file_ops.h"

namespace kistel {

// The archive file being written. Unless it was kept, it is closed and removed again on
// every way out of the run, exceptions included, and by a stop signal that ends the
// process at once.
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
    // Whether the file's name still leads to the file this run created and wrote: only
    // that file may be moved into place or removed. True where the file operations cannot
    // tell.
    bool still_ours() const;
    // From now on the file is the finished archive's and stays.
    void keep();

    FileHandle handle() const { return handle_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    const FileOps& files_;
    std::filesystem::path path_;
    FileHandle handle_ = no_file;
    FileIdentity created_;  // of the file created, `known` false where unknown
    bool kept_ = false;
    int sudden_exit_token_ = -1;  // listed for removal should the process be ended at once
};

}  // namespace kistel
