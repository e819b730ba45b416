#pragma once

// The first step of a run: what the archive will hold, settled from the options before
// anything is written. The plan says where the archive goes, which files it takes from the
// source, below which top folders, and the name of every entry. Later steps only read it.
//
// New sources of entries (libraries fetched for the package file's externals, say) join
// the plan here, before the top folders are laid out; what changes the bytes of planned
// files (a release build's keywords) is a later step, once the version is known.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "findings/findings.h"
#include "findings/pack_types.h"
#include "pkgmeta/package_description.h"
#include "plan/archive_names.h"
#include "plan/archive_tree.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "selection/file_entry.h"

namespace kistel {

// One entry of the archive, in the order it is written.
struct PlannedEntry {
    static constexpr std::uint32_t top_folder_itself = std::numeric_limits<std::uint32_t>::max();

    std::uint32_t folder = 0;                // its top folder in `ArchivePlan::folders`
    std::uint32_t item = top_folder_itself;  // among that folder's items
};

struct ArchivePlan {
    std::string name;  // the sanitised project name: the project folder and its archives
    std::filesystem::path archive_root;
    std::filesystem::path project_dir;

    FileList files;                     // what the walk chose, sorted
    std::string package_name;           // the top folder everything not moved lies below
    std::vector<TopFolder> folders;     // the top folders, in archive order
    std::vector<PlannedEntry> entries;  // every entry, each top folder's own one first

    std::string package_file;              // the package description followed; empty: none
    std::vector<std::string> unread_keys;  // its keys that are not acted on
    std::vector<std::string> plain_copy;   // its patterns of files a release leaves as they are
    bool toc_creation = false;             // it asks for a TOC file per game flavour
    bool nolib_creation = false;           // it asks for a second archive without libraries
    std::string manual_changelog;          // the author's changelog file, below the source
    std::string changelog_markup;          // its markup: "text", "markdown" or "html"
    std::string changelog_title;           // the title of a changelog made from the commits
    bool top_has_toc = false;              // a TOC file lies directly in the source folder
    // The package file's moves that took a folder away, in order: a file loaded from where
    // one of them stood is missing because of it.
    std::vector<FolderMove> moved_away;

    std::vector<PackedExternal> externals;     // libraries fetched into `files`
    std::vector<std::string> externals_tried;  // every library path a fetch was made for
    // The cache entries of the libraries in `files`, locked shared for as long as the plan
    // lives, so that nobody renews them while the archive is written.
    std::vector<std::shared_ptr<FileLock>> library_holds;

    // The file list entry behind a planned entry; only for an item, not a top folder.
    FileEntry file_of(const PlannedEntry& entry) const {
        return files[folders[entry.folder].items[entry.item].entry];
    }
    bool is_dir(const PlannedEntry& entry) const {
        return entry.item == PlannedEntry::top_folder_itself || file_of(entry).is_dir();
    }
    // The name of entry `index` in the archive.
    EntryName name_of(std::size_t index) const {
        const PlannedEntry& entry = entries[index];
        const TopFolder& folder = folders[entry.folder];
        if (entry.item == PlannedEntry::top_folder_itself) return EntryName{folder.name, {}, true};
        const ArchiveItem& item = folder.items[entry.item];
        return EntryName{folder.name, inside_name(files, folder, item), files[item.entry].is_dir()};
    }
};

// Settles the plan from the options. False with the run's message in `message` when
// nothing can be written; what the plan finds on its way (moves and libraries the source
// lacks, names that fold together) goes into `findings`.
bool plan_archive(const PackOptions& options, ArchivePlan& plan, Findings& findings,
                  std::string& message);

// The steps of `plan_archive`, for the benchmarks that time them one by one.
bool check_pack_input(const PackOptions& options, ArchivePlan& plan, std::string& message);
// The package file is read through `files`.
bool collect_source_files(const PackOptions& options, ArchivePlan& plan, Findings& findings,
                          std::string& message, const FileOps& files = system_file_ops());
// The part of collect_source_files after the walk, on the sorted list in `plan.files`:
// packaging files out of an addon, the top folders, the package file's findings, the names.
// `plan.name` is the sanitised project name; `description` may be null.
bool lay_out_files(const PackOptions& options, const PackageDescription* description,
                   ArchivePlan& plan, Findings& findings, std::string& message);
bool check_archive_names(const ArchivePlan& plan, Findings& findings, std::string& message);

}  // namespace kistel
