#pragma once

// Whether each top folder of an archive is an addon the game finds: a TOC file directly in
// it that fits the folder's name, and no folder at its top named like it.

#include <string>
#include <vector>

#include "findings/finding.h"
#include "findings/pack_types.h"
#include "plan/archive_tree.h"
#include "selection/file_entry.h"

namespace kistel {

// The structure checks of one top folder with the TOC files directly in it. Appends the
// findings, naming the folder when the archive has `several`; the folder named
// `package_name` is compared with the project name `name` as well. True when it passes.
bool check_folder_structure(const FileList& entries, const TopFolder& folder,
                            const std::vector<std::string>& toc_files, bool several,
                            const std::string& name, const std::string& package_name,
                            std::vector<Finding>& findings);

struct StructureCheck {
    std::vector<TopFolderInfo> top_folders;  // each with its TOC files, in archive order
    std::vector<std::string> toc_files;      // several top folders: "Folder/Name.toc"
    std::vector<Finding> findings;
    bool ready = false;  // there is a top folder, and every one passes
};

// check_folder_structure for every top folder of an archive.
StructureCheck check_top_folders(const FileList& entries, const std::vector<TopFolder>& folders,
                                 const std::string& name, const std::string& package_name);

}  // namespace kistel
