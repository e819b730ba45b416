#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_tree.h"
#include "engine/pack_types.h"
#include "selection/file_entry.h"

namespace kistel {

// Finds the top-level .toc files, settles zip_root and, for an addon, drops packaging
// files from the (sorted) list. Fills toc_files, wow_addon and zip_root.
void detect_addon_layout(FileList& entries, const std::filesystem::path& source_dir,
                         const std::string& name, PackResult& result);

// Compares the .toc names with zip_root and looks for a doubled addon folder. Appends the
// warnings and sets curseforge_ready.
void check_addon_structure(const FileList& entries, const std::string& name, PackResult& result);

// The structure checks of one top-level folder with the TOC files directly in it: one of
// them fits the folder's name, and no folder at its top is named like it. Appends the
// warnings, naming the folder when the archive has `several`; the folder named
// `package_name` is compared with the project name `name` as well. True when it passes.
bool check_folder_structure(const FileList& entries, const TopFolder& folder,
                            const std::vector<std::string>& toc_files, bool several,
                            const std::string& name, const std::string& package_name,
                            std::vector<std::string>& warnings);

// check_folder_structure for every top-level folder of a run that follows a package file.
// Sets top_folders, toc_files, wow_addon and curseforge_ready (every folder passes) and
// appends the warnings.
void check_archive_folders(const FileList& entries, const std::vector<TopFolder>& folders,
                           const std::string& name, const std::string& package_name,
                           PackResult& result);

}  // namespace kistel
