#pragma once

#include <filesystem>

namespace kistel {

// One file or folder chosen for the archive.
struct FileEntry {
    std::filesystem::path source_path;    // where the writer reads it
    std::filesystem::path relative_path;  // below the source folder; never empty
    bool is_dir = false;
};

}  // namespace kistel
