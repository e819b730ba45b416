#pragma once

// A release build's .lua, .xml and .toc files beyond the TOC files the load checks write:
// read in the prepare step, written with the build service's keywords applied, and taken
// by the archive from memory. And, while the archive is written, the keywords every such
// file still holds, named once per file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "addon/packager_keywords.h"
#include "findings/findings.h"
#include "plan/archive_plan.h"
#include "platform/file_ops.h"
#include "write/archive_writing.h"
#include "write/release_file_values.h"
#include "write/release_git.h"

namespace kistel {

// The values of a release numbered `version_text` and built at `now` (seconds since
// 1970): the project's date is the build's.
addon::ReleaseValues release_values(std::string version_text, std::int64_t now);

// The source folder is the top of a git work tree.
bool is_git_work_tree(const std::filesystem::path& source_folder);

// The commit checked out in the git work tree at `source_folder`, asked of git itself:
// its hash, abbreviated hash, author and date go into `values` (the project's date is
// then the commit's). False, with `values` as it was, when git is missing, fails, or
// takes too long; `cancelled` (may be empty) stops it early.
bool read_git_values(const std::filesystem::path& source_folder,
                     const std::function<bool()>& cancelled, addon::ReleaseValues& values);

// The values the files of library `library` get: its revision as the project's revision
// and hash (a git or hg hash shortened to 7 digits for the abbreviated one, a Subversion
// revision without its "r"), its tag as the version. What its fetched files do not tell
// (author, dates, its untagged version, each file's commit) is left empty, so that those
// keywords stay as written. The build's dates and the type of build are the run's.
addon::ReleaseValues library_values(const PackedExternal& library, const addon::ReleaseValues& run);

// Writes every .lua, .xml and .toc file of the plan that `prepared` does not hold and the
// package file does not list under plain-copy as a release, in the writer's one read of
// it (ArchiveWrite::rewrites and ::rewrite). A file that holds "@file-" keywords gets its
// last commit's values from the run's shared commits (write/release_file_values.h); a
// library's file gets its library's values. A file whose block markers do
// not pair up stays as it is and is named in the findings, a reason the archive is not
// ready. Used on the writing thread only.
class ReleaseRewriter {
  public:
    ReleaseRewriter(const ArchivePlan& plan, addon::ReleaseValues values, ReleaseOrigins origins,
                    const PreparedFiles& prepared);

    bool rewrites(std::size_t entry) const {
        return entry < kinds_.size() && kinds_[entry].has_value();
    }
    // Entry `entry`'s bytes as a release writes them, when they differ from `bytes`.
    std::optional<std::string> rewrite(std::size_t entry, std::string_view bytes);
    // The archive paths written anew, in archive order, and the files whose markers do not
    // pair up, moved out.
    void finish(std::vector<std::string>& rewritten, Findings& findings);

  private:
    const ArchivePlan& plan_;
    ReleaseFileValues values_;
    std::vector<std::optional<addon::KeywordFile>> kinds_;  // by entry; nothing: not written
    std::vector<std::string> rewritten_;
    Findings findings_;
};

// Listens to the writer for the .lua, .xml and .toc files and names the keywords left in
// them; the files read ahead are scanned on the readers' threads. `from_git`: a release
// fills in the commit's keywords; `applied`: the files were written as a release.
class KeywordScan {
  public:
    KeywordScan(bool from_git, bool applied) : from_git_(from_git), applied_(applied) {}

    EntryListener listener(const ArchivePlan& plan);
    // One finding per file that holds keywords, in archive order.
    void finish(Findings& findings);

  private:
    struct FileKeywords {
        std::size_t entry = 0;  // its place in the archive
        std::string path;       // in the archive
        std::vector<addon::KeywordLeft> keywords;
    };

    bool from_git_;
    bool applied_;
    std::mutex found_mutex_;  // the readers' threads add to `found_` too
    std::vector<FileKeywords> found_;
};

}  // namespace kistel
