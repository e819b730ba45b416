#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace kistel
