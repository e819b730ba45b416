#pragma once

// The file operations a packing run makes on its archive, as plain function slots. The
// run only ever calls them through a FileOps, so a test can hand in a copy of the system's
// set with one slot replaced and make that step fail at the point it chooses.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kistel {

// An open output file: a file descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

struct FileOps {
    // Creates a new file for writing; fails when a file of that name already exists, so
    // the file of somebody else is never truncated. Gives no_file on failure.
    std::function<FileHandle(const std::filesystem::path& path, std::error_code& error)> create_new;
    // Appends all `size` bytes at the file's write position.
    std::function<bool(FileHandle file, const void* data, std::size_t size, std::error_code& error)>
        write;
    // Writes all `size` bytes at `offset`, leaving the write position where it was.
    std::function<bool(FileHandle file, std::uint64_t offset, const void* data, std::size_t size,
                       std::error_code& error)>
        write_at;
    // Forces the file's data to stable storage.
    std::function<bool(FileHandle file, std::error_code& error)> sync;
    std::function<bool(FileHandle file, std::error_code& error)> close;
    // Moves `from` to `to` in the same folder; fails, never replaces, when `to` exists.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error)>
        rename_no_replace;
    std::function<bool(const std::filesystem::path& path, std::error_code& error)> remove;
    // Forces a folder's entries (a rename inside it) to stable storage.
    std::function<bool(const std::filesystem::path& folder, std::error_code& error)> sync_folder;
};

// The real operations of this system.
const FileOps& system_file_ops();

}  // namespace kistel
