#pragma once

// A release build's changelog, as the build service makes it: the author's own file when
// the package file names one under "manual-changelog", else, from a git work tree, one
// made from the commits since the previous tag and put into the package folder as
// "CHANGELOG.md".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "addon/packager_keywords.h"
#include "plan/archive_plan.h"
#include "platform/file_ops.h"
#include "write/archive_writing.h"
#include "write/release_git.h"

namespace kistel {

inline constexpr std::string_view changelog_file_name = "CHANGELOG.md";

struct ReleaseChangelog {
    std::string text;
    std::string markup;        // "markdown", "text" or "html"
    std::string archive_path;  // where the archive holds it; empty: not in the archive
    bool made = false;         // made from the commits, not the author's own
};

// The changelog of a release with `values`. `git` is what git said of the commit (null
// outside a work tree); with no manual changelog and no git there is none. A manual
// changelog that cannot be read is replaced by one made from the commits.
std::optional<ReleaseChangelog> release_changelog(const ArchivePlan& plan,
                                                  const addon::ReleaseValues& values,
                                                  const GitVersion* git,
                                                  const std::function<bool()>& cancelled,
                                                  const FileOps& files);

// Puts a changelog made from the commits into the package folder: in place of a file of
// its name that the plan holds there, else right after the folder's own entry.
void add_changelog(const ArchivePlan& plan, ReleaseChangelog& changelog, PreparedFiles& prepared);

}  // namespace kistel
