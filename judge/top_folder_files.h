#pragma once

// What the judgement asks of the files a top folder holds directly.

#include <string>
#include <vector>

#include "plan/archive_tree.h"
#include "selection/file_entry.h"

namespace kistel {

// Names of the files directly in the folder whose name ends in ".toc" (any letter case),
// in archive order.
std::vector<std::string> toc_files_of(const FileList& entries, const TopFolder& folder);

// True when a folder directly in `folder` is named like it, ignoring case.
bool holds_folder_of_its_name(const FileList& entries, const TopFolder& folder);

}  // namespace kistel
