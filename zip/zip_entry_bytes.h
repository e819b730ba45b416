#pragma once

// One entry's bytes from an archive held in memory, found through its central directory
// and its local header. Stored entries are copied and deflated ones inflated; every offset
// and size is checked against the archive before anything is read, and the bytes against
// the directory's CRC-32 and size afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kistel {

enum class ZipEntryError {
    none,
    missing,     // no entry of that name in the directory
    compressed,  // stored with a method this reader does not undo (neither 0 nor 8)
    broken,      // the directory or the local header does not fit the archive
    corrupt,     // the data does not inflate, or not to the size and CRC-32 the directory names
    too_large,   // the directory names a size beyond zip_entry_size_limit
};

struct ZipEntryBytes {
    ZipEntryError error = ZipEntryError::none;
    std::string bytes;
};

// The largest entry read: far beyond any TOC file or changelog, and small enough that an
// archive whose directory promises more cannot make the reader take that much memory.
inline constexpr std::size_t zip_entry_size_limit = std::size_t{16} << 20;

// The entry whose name is exactly `name` ("/" between folders). Never more than the size
// its directory record names is made, nor more than `limit`.
ZipEntryBytes read_zip_entry(std::string_view archive, std::string_view name,
                             std::size_t limit = zip_entry_size_limit);

}  // namespace kistel
