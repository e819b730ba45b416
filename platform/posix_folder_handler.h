#pragma once

// Whom a folder goes to when the desktop is asked to open it (posix_shell.cpp): xdg-open
// hands it to the desktop's handler for folders, but when that handler is Kistel itself
// ("Archiv öffnen" would then put the archive folder into Kistel's own source field), a
// file manager is started directly instead.

#include <filesystem>

namespace kistel {

enum class FolderRoute {
    xdg_open,      // the handler is someone else's, or it cannot be told
    file_manager,  // the handler is Kistel: `program` is a file manager found on PATH
    none,          // the handler is Kistel and no file manager is installed
};

FolderRoute folder_route(std::filesystem::path& program);

}  // namespace kistel
