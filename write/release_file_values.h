#pragma once

// The values a release gives each file it writes: a fetched library's file its library's,
// a file of the addon the run's, with the "@file-" keywords from its own last commit. git
// is asked about the last commits once per run, for every file of the addon a release
// writes (the TOC files included), when the first file holding file keywords wants its
// commit; the TOC files written as the load checks begin, the files written after them and
// the archive without libraries all take that one answer.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon/packager_keywords.h"
#include "plan/archive_plan.h"
#include "write/release_git.h"

namespace kistel {

// The last commits of a run's files, asked of git on the first look-up and then kept.
class SharedFileCommits {
  public:
    // `names`: every file git is asked about, by path below the work tree's top, "/"
    // between its components. `cancelled` (may be empty) stops git early.
    SharedFileCommits(std::filesystem::path git_folder, std::vector<std::string> names,
                      std::function<bool()> cancelled);

    // The last commit of `name` (one of the names given); null for a file git does not
    // know, or when git failed. The first call asks git, for all the names at once.
    const FileCommit* find(std::string_view name);

  private:
    std::filesystem::path git_folder_;
    std::vector<std::string> names_;
    std::function<bool()> cancelled_;
    std::mutex mutex_;
    std::optional<FileCommits> commits_;  // once asked for
};

// Where the keywords of a file come from beyond the run's own values.
struct ReleaseOrigins {
    // The addon's files' last commits, shared by everything that writes the run's files;
    // null: the source is no git work tree, the file keywords stay as written.
    std::shared_ptr<SharedFileCommits> file_commits;
    // A fetched library's files get its own values, never the addon's (see
    // library_values in write/release_build.h); by the file list's root number less one.
    std::vector<addon::ReleaseValues> libraries;
};

// The names of the addon's own .lua, .xml and .toc files a release writes: every one of
// the plan's source root that the package file does not list under plain-copy, below the
// source folder. What git is asked about for the file keywords.
std::vector<std::string> release_source_names(const ArchivePlan& plan);

// The values of one file after another; each caller keeps its own, the commits are shared.
class ReleaseFileValues {
  public:
    ReleaseFileValues(addon::ReleaseValues run, ReleaseOrigins origins)
        : run_(std::move(run)), origins_(std::move(origins)) {}

    // The values file `source` of the plan's list gets when it holds `bytes`; valid until
    // the next call.
    const addon::ReleaseValues& of(const FileEntry& source, std::string_view bytes);

  private:
    addon::ReleaseValues run_;
    ReleaseOrigins origins_;
    addon::ReleaseValues file_;  // the values of the file at hand
};

}  // namespace kistel
