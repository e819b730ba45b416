#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "selection/file_entry.h"
#include "selection/selection_options.h"

namespace kistel {

// The folder a walk could not list, and what the system said.
struct WalkFailure {
    std::string folder;  // UTF-8
    std::error_code system;
    // The folder was listed as one folder and, opened, was another: something was put in
    // its place while the walk went on.
    bool replaced = false;
};

// Lists every kept file and folder below `source` (pre-order) into `entries`, which starts
// over as the list of `source`. Leaves out the archive root (by its path, and by its
// device and inode wherever else it is reachable), the switched-on built-in name sets,
// the user's patterns, symbolic links and special files, and never follows a link: each
// folder is opened from its parent's handle. The links and special files left out are
// kept in `entries.left_out()`. Every entry keeps the identity the walk saw. A folder that
// cannot be read, or that is not the folder listed when it is opened, stops the whole
// walk: false, with `failure` naming it. An empty `archive_root` leaves nothing out.
bool walk_source_tree(const std::filesystem::path& source,
                      const std::filesystem::path& archive_root, const SelectionOptions& options,
                      FileList& entries, WalkFailure& failure);

// Ascending by the generic UTF-8 relative path, compared as unsigned bytes.
void sort_entries(FileList& entries);

// A script at any depth, or a packaging file directly in the source folder, that addon
// archives leave out. `relative_name` has "/" between its components.
bool is_packaging_file(std::string_view relative_name);
bool is_packaging_file(const std::filesystem::path& relative_path);

// Comparison key of the archive-root test: the weakly canonical generic UTF-8 form.
std::string path_key(const std::filesystem::path& path);

}  // namespace kistel
