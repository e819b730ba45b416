#pragma once

// Where each selected file lands in the archive: below which top-level folder and under
// which path. Without a package description everything lies below one folder; its
// "move-folders" lines make folders of the source top-level folders of their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkgmeta/package_description.h"
#include "selection/file_entry.h"

namespace kistel {

// One entry of the run's file list as a top folder holds it.
struct ArchiveItem {
    static constexpr std::uint32_t not_renamed = 0xFFFFFFFFu;

    std::size_t entry = 0;   // its index in the file list
    std::uint32_t skip = 0;  // bytes in front of its relative name that the archive leaves out
    // Moved into a folder inside its top folder: its path there, in `TopFolder::renamed`.
    std::uint32_t renamed = not_renamed;
};

struct TopFolder {
    std::string name;
    std::vector<ArchiveItem> items;    // in archive order: bytewise by path inside the folder
    std::vector<std::string> renamed;  // paths inside the folder that no relative name holds
};

// Every entry of the (sorted) list below the one folder `name`, in list order.
TopFolder single_top_folder(const std::string& name, const FileList& entries);

struct FolderLayout {
    std::vector<TopFolder> folders;          // bytewise by name
    std::vector<std::string> missing_moves;  // move sources the list does not hold, as written
    std::vector<FolderMove> done_moves;      // the others, in order
    std::string error;                       // two entries on one archive path
};

// The top folders after the moves. Everything starts below `package_name`; each move, in
// the order given, takes its source folder (an archive path as the earlier moves left the
// archive) with everything below it to its target, a top folder or a folder inside one, and
// what meets there becomes one folder. A move whose source the archive does not hold is
// named in `missing_moves`. Folders that only led to moved folders and hold nothing else
// go; so does a top folder the moves emptied. A file meeting anything else on one archive
// path, or a target inside its own source, is `error`.
FolderLayout plan_top_folders(const FileList& entries, const std::string& package_name,
                              const std::vector<FolderMove>& moves);

// Where the archive path `path` stands after `moves`, applied in order as plan_top_folders
// applies them: for a path the list does not hold, such as a library still to be fetched.
std::string path_after_moves(std::string path, const std::vector<FolderMove>& moves);

// The item's path inside its top folder, "/" between the components: its name in the
// archive without the top folder (names with a backslash are refused before writing).
std::string_view inside_name(const FileList& entries, const TopFolder& folder,
                             const ArchiveItem& item);

// The entry name in the archive; a folder's ends in "/".
std::string archive_name(const FileList& entries, const TopFolder& folder, const ArchiveItem& item);

}  // namespace kistel
