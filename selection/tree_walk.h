#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "selection/file_entry.h"
#include "selection/selection_options.h"

namespace kistel {

// Appends a FileEntry for every kept file and folder below `folder` (pre-order), leaving
// out the archive root, the switched-on built-in name sets, the user's patterns, symbolic
// links and special files. A folder that cannot be opened (other than for denied access)
// stops the whole walk with a non-empty `error`. An empty `archive_root` leaves nothing
// out.
void walk_source_tree(const std::filesystem::path& folder, const std::filesystem::path& base,
                      const std::filesystem::path& archive_root, const SelectionOptions& options,
                      std::vector<FileEntry>& entries, std::string& error);

// Ascending by the generic UTF-8 relative path, compared as unsigned bytes.
void sort_entries(std::vector<FileEntry>& entries);

// A script at any depth, or a packaging file directly in the source folder, that addon
// archives leave out.
bool is_packaging_file(const std::filesystem::path& relative_path);

// Comparison key of the archive-root test: the weakly canonical generic UTF-8 form.
std::string path_key(const std::filesystem::path& path);

}  // namespace kistel
