#pragma once

// One entry's bytes from an archive held in memory, found through its central directory
// and its local header. Only stored entries are read; every offset and size is checked
// against the archive before anything is copied.

#include <optional>
#include <string>
#include <string_view>

namespace kistel {

enum class ZipEntryError {
    none,
    missing,     // no entry of that name in the directory
    compressed,  // stored with a method this reader does not undo
    broken,      // the directory or the local header does not fit the archive
};

struct ZipEntryBytes {
    ZipEntryError error = ZipEntryError::none;
    std::string bytes;
};

// The entry whose name is exactly `name` ("/" between folders).
ZipEntryBytes read_zip_entry(std::string_view archive, std::string_view name);

}  // namespace kistel
