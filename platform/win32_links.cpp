#include <windows.h>

#include "platform/files.h"

namespace kistel {

bool is_link(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileW(path.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    // Other reparse points (cloud placeholders, deduplicated files) are ordinary files and
    // folders to the user and must still be packed.
    return data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace kistel
