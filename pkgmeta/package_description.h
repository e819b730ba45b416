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

namespace kistel {

inline constexpr std::string_view package_file_yaml = "pkgmeta.yaml";
inline constexpr std::string_view package_file_dot = ".pkgmeta";

// One line of "move-folders": the folder `source` (its first component the package name)
// becomes the top folder `target`.
struct FolderMove {
    std::string source;  // as written, without a trailing "/"
    std::string target;
};

struct PackageDescription {
    std::string file_name;                 // ".pkgmeta" or "pkgmeta.yaml"
    std::string package_as;                // as written; empty when the file does not say
    std::vector<std::string> ignore;       // whole-path wildcard patterns, without a trailing "/"
    std::vector<FolderMove> moves;         // in the order of the file
    std::vector<std::string> externals;    // paths below the source folder, in file order
    std::vector<std::string> unread_keys;  // top-level keys this program does not act on
};

struct PackageDescriptionRead {
    bool found = false;  // a package file exists at the top of the source folder
    PackageDescription description;
    std::string error;  // non-empty when the file exists but cannot be used
};

// The package file of `source_dir`, read and checked. No package file is no error:
// `found` is false then. "pkgmeta.yaml" wins when both files exist.
PackageDescriptionRead read_package_description(const std::filesystem::path& source_dir);

// The same for the text of a file; `file_path` only names it in messages.
PackageDescriptionRead parse_package_description(std::string_view text, std::string_view file_name,
                                                 const std::filesystem::path& file_path);

// True for a path (below the source folder, components joined with "/") that the package
// file leaves out: one of its components begins with a period, or an ignore pattern
// matches the whole path. Letter case counts, as on the build service.
bool package_excludes(const PackageDescription& description, std::string_view relative_path);

// The path below the source folder that a move takes, that is its source without the
// package name in front; `ok` false when the source does not begin with that name.
struct MoveSource {
    bool ok = false;
    std::string path;  // empty: the whole source folder
};
MoveSource move_source_below(const FolderMove& move, std::string_view package_name);

}  // namespace kistel
