#pragma once

// What an addon repository's package description (".pkgmeta" or "pkgmeta.yaml" at the top
// of the source folder) says about the release archive: the name of its top folder, the
// paths to leave out, the folders that become top folders of their own, and the libraries
// the build service fetches before it packs. Reading and checking only; applying it to a
// file list is the packing run's business.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

inline constexpr std::string_view package_file_yaml = "pkgmeta.yaml";
inline constexpr std::string_view package_file_dot = ".pkgmeta";

// One line of "move-folders": the folder at archive path `source` (its first component a
// top folder, at first the package name) goes to archive path `target`, a top folder or a
// folder inside one. The moves apply in the order of the file, each to the archive the
// earlier ones left.
struct FolderMove {
    std::string source;  // as written, without "./" in front or "/" at the end
    std::string target;  // the same; checked not to leave the archive
};

// One entry of "externals": a library the build service fetches into `path` (below the
// package folder) before it moves folders. Written either as "path: url" or as a map.
struct ExternalLibrary {
    std::string path;  // as written, without "./" in front or "/" at the end
    std::string url;
    std::string tag;     // "latest", a tag name, or empty
    std::string branch;  // empty: none asked for
    std::string commit;
    std::string type;        // "git", "svn", "hg" as written; empty: told from the URL
    std::string curse_slug;  // the library's project on CurseForge, for its listing only
};

struct PackageDescription {
    std::string file_name;            // ".pkgmeta" or "pkgmeta.yaml"
    std::string package_as;           // as written; empty when the file does not say
    std::vector<std::string> ignore;  // whole-path wildcard patterns, without a trailing "/"
    // Those of them that hold for the fetched libraries' files too: all but the ones written
    // "./…", which name the source's own files (an addon's local copies of its libraries,
    // "./Libs/Ace*", while the fetched ones are packed).
    std::vector<std::string> library_ignore;
    std::vector<std::string> plain_copy;  // the same, for files a release build leaves as they are
    std::vector<FolderMove> moves;        // in the order of the file
    std::vector<ExternalLibrary> externals;  // in the order of the file
    bool toc_creation = false;               // "enable-toc-creation: yes"
    bool nolib_creation = false;             // "enable-nolib-creation: yes"
    // "manual-changelog": the author's own changelog file (a path below the source folder)
    // and its markup, "text" (the default), "markdown" or "html".
    std::string manual_changelog;
    std::string changelog_markup;
    std::string changelog_title;           // "changelog-title"; empty: the project's name
    std::vector<std::string> unread_keys;  // top-level keys this program does not act on
    // Keys not acted on whose lines a reader cannot make sense of: left out with the line
    // and the reason, as the build service leaves them, instead of failing the run.
    std::vector<std::string> skipped_keys;
};

struct PackageDescriptionRead {
    bool found = false;  // a package file exists at the top of the source folder
    PackageDescription description;
    std::string error;  // non-empty when the file exists but cannot be used
};

// The package file of `source_dir`, read through `files` and checked. No package file is
// no error: `found` is false then. "pkgmeta.yaml" wins when both files exist. A file that
// cannot be read is an error naming it and the system's reason.
PackageDescriptionRead read_package_description(const std::filesystem::path& source_dir,
                                                const FileOps& files = system_file_ops());

// The same for the text of a file; `file_path` only names it in messages.
PackageDescriptionRead parse_package_description(std::string_view text, std::string_view file_name,
                                                 const std::filesystem::path& file_path);

// True for a path (below the source folder, components joined with "/") that the package
// file leaves out: one of its components begins with a period, or an ignore pattern
// matches the whole path. Letter case counts, as on the build service.
bool package_excludes(const PackageDescription& description, std::string_view relative_path);
// The same for a fetched library's file, by its path below the source folder.
bool package_excludes_from_library(const PackageDescription& description,
                                   std::string_view relative_path);

// True for a file the package file names under "plain-copy": a release build copies it
// without applying its keywords.
bool package_copies_plain(const PackageDescription& description, std::string_view relative_path);

}  // namespace kistel
