#pragma once

// What git says of the commit a release build is made from: the version and the type of
// build the build service gives it, the last commit of each file, and the commits since
// the previous tag for the changelog. git runs in the source folder with no pager, no
// file-system monitor, no signature check and no mailmap, its output fixed by its
// arguments, so that neither the repository's settings nor the user's change what is read
// or start a program of theirs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon/packager_keywords.h"
#include "platform/run_program.h"

namespace kistel {

// The three kinds of build the build service makes.
enum class ReleaseType { release, beta, alpha };

// "release", "beta" or "alpha".
std::string_view release_type_name(ReleaseType type);

// A tag at the commit built makes a beta build when its name holds "beta", an alpha build
// when it holds "alpha" (letter case ignored), else a release.
ReleaseType release_type_of_tag(std::string_view tag);

struct GitVersion {
    std::string version;  // the tag at the commit; else "tag-N-gHASH"; with no tag the hash
    ReleaseType type = ReleaseType::alpha;
    std::string tag;      // the nearest tag (the commit's own when `tagged`); empty: none
    bool tagged = false;  // the tag is the commit's own
};

// Reads what `git describe --tags --long --always` printed: "TAG-N-gHASH", or the bare
// abbreviated hash when no tag is reachable. Nothing for any other text.
std::optional<GitVersion> version_from_describe(std::string_view described);

// Runs git with `arguments` in `source_folder` (the top of its work tree) as described
// above, stopped after a time limit or by `cancelled` (may be empty).
ProgramResult run_source_git(const std::filesystem::path& source_folder,
                             std::vector<std::string> arguments,
                             const std::function<bool()>& cancelled,
                             std::size_t output_limit = std::size_t{1} << 20);

// The version and type of the commit checked out; false when git fails.
bool read_git_version(const std::filesystem::path& source_folder,
                      const std::function<bool()>& cancelled, GitVersion& version);

// The last commit that changed a file.
struct FileCommit {
    std::string hash;
    std::string abbreviated_hash;
    std::string author;
    std::int64_t time = 0;  // seconds since 1970
};

// By path below the top of the work tree, with "/" between its components.
using FileCommits = std::map<std::string, FileCommit, std::less<>>;

// Reads the output of `git log -z --name-only` in the format run by read_file_commits:
// for each of `wanted` the newest commit that names it.
FileCommits file_commits_from_log(std::string_view log, const std::vector<std::string>& wanted);

// The last commits of the files `wanted`, asked of git once for all of them. A file git
// does not know gets none; false when git fails.
bool read_file_commits(const std::filesystem::path& source_folder,
                       const std::vector<std::string>& wanted,
                       const std::function<bool()>& cancelled, FileCommits& commits);

// Puts the file's commit into the "@file-...@" values.
void set_file_values(const FileCommit& commit, addon::ReleaseValues& values);

// The messages of the commits after `since_tag` up to the one checked out, newest first;
// every commit when `since_tag` is empty. False when git fails.
bool read_commit_messages(const std::filesystem::path& source_folder, const std::string& since_tag,
                          const std::function<bool()>& cancelled,
                          std::vector<std::string>& messages);

// The tag before the commit's own tag, for the changelog of a tagged commit; empty when
// there is none or git fails.
std::string read_previous_tag(const std::filesystem::path& source_folder, const std::string& tag,
                              const std::function<bool()>& cancelled);

// The changelog the build service writes into a release made without a manual one, in
// Markdown: the title, the version with the day it was built from, then one item per
// commit message (its further lines indented below it).
std::string changelog_markdown(std::string_view title, std::string_view version,
                               std::string_view date, const std::vector<std::string>& messages);

}  // namespace kistel
