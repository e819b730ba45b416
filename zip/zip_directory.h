#pragma once

// What an archive holds, read from its central directory alone: the end record at the
// file's tail leads to the directory, and nothing before it (the entries' data) is read.
// Every size the file states is checked against the file before anything is read or
// reserved, so a broken or hostile archive costs at most the limits below.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

struct ZipDirectoryEntry {
    std::string name;        // the bytes as stored, "/" between folders
    std::uint64_t size = 0;  // uncompressed
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;  // the bytes the archive holds for it
    std::uint16_t method = 0;           // 0 stored, 8 deflated, or another tool's method

    // A folder's entry: its name ends in "/".
    bool is_folder() const { return !name.empty() && name.back() == '/'; }

    friend bool operator==(const ZipDirectoryEntry&, const ZipDirectoryEntry&) = default;
};

enum class ZipDirectoryError {
    none,
    unreadable,  // the file cannot be opened or read
    no_end,      // no end record: not a ZIP archive, or cut short
    multi_disk,  // a split archive
    zip64,       // the ZIP64 records that say where the directory lies are missing or damaged
    too_large,   // beyond the limits below
    broken,      // the directory does not fit the file or its records are damaged
};

struct ZipDirectory {
    ZipDirectoryError error = ZipDirectoryError::none;
    // What the system said when the file could not be opened or read (`unreadable`);
    // empty for a file cut short since it was opened.
    std::error_code cause;
    std::vector<ZipDirectoryEntry> entries;  // in directory order

    bool ok() const { return error == ZipDirectoryError::none; }
};

// The largest directory read, in bytes: far beyond any archive of 65535 entries with
// names of ordinary length, and still a bounded cost in memory.
inline constexpr std::uint64_t max_zip_directory_bytes = 64u << 20;

// Reads `size` bytes at `offset` into `out`; false when they cannot be read in full.
using ZipByteReader = std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

// The directory of an archive of `file_size` bytes, reached through `read`.
ZipDirectory read_zip_directory(std::uint64_t file_size, const ZipByteReader& read);

// The directory of the archive file at `path`.
ZipDirectory read_zip_directory(const std::filesystem::path& path);

// The same through `files`, which open the file without following a link in its place and
// refuse anything but a regular file: a pipe of that name never stalls the reader.
ZipDirectory read_zip_directory(const std::filesystem::path& path, const FileOps& files);

// The directory of an archive held in memory.
ZipDirectory read_zip_directory_bytes(std::string_view archive);

// "kein ZIP-Archiv" and its kin, for a reader of the details; the system's reason follows
// in brackets where there is one.
std::string zip_directory_error_text(ZipDirectoryError error, const std::error_code& cause = {});

}  // namespace kistel
