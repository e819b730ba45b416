#pragma once

// The file operations a packing run makes on its archive and its history, as plain function slots.
// The run only ever calls them through a FileOps, so a test can hand in a copy of the system's set
// with one slot replaced and make that step fail at the point it chooses.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kistel {

// An open output file: a file descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

// A file opened for appending: where its end was and whether it ended in a line feed
// (an empty file counts as ending in one).
struct AppendFile {
    FileHandle handle = no_file;
    std::uint64_t size = 0;
    bool ends_in_line_feed = true;
};

// What tells one file from another and one state of it from the next. `device` and `inode`
// name the file itself (on Windows the volume's serial number and the file index); they
// are 0 where the system could not give them (`known` false). The times are nanoseconds of
// the system's own clock: `modified` the last change of the bytes, `changed` the last
// change of the file's entry (0 where the system keeps none).
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t links = 1;  // names the file has (hard links)
    // Nonzero where the device and inode came from the listing of the file's folder and
    // the file itself was not looked at: when that listing began, by the clock of
    // `changed` (file_clock_now). `size` and the times are then unknown.
    std::int64_t listed = 0;

    // The same file: a link or another file put in its place since fails this.
    bool same_file(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
    // The same file with the same bytes, as far as its size and times tell.
    bool same_state(const FileIdentity& other) const {
        return size == other.size && modified == other.modified && changed == other.changed;
    }
};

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
    // Opens a regular file for writing at its end, creating it when missing. A link in its
    // place is not followed, and anything but a regular file is refused (a pipe, say, would
    // stall the run). `write` then appends.
    std::function<AppendFile(const std::filesystem::path& path, std::error_code& error)>
        open_append;
    // Cuts the file back to `size` bytes.
    std::function<bool(FileHandle file, std::uint64_t size, std::error_code& error)> truncate;
    // Moves `from` to `to` in the same folder; fails, never replaces, when `to` exists.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error)>
        rename_no_replace;
    std::function<bool(const std::filesystem::path& path, std::error_code& error)> remove;
    // Forces a folder's entries (a rename inside it) to stable storage.
    std::function<bool(const std::filesystem::path& folder, std::error_code& error)> sync_folder;

    // Opens an existing regular file for reading and gives its size, taken from the open
    // file. Gives no_file on failure, and for anything that is not a regular file; a link
    // in the file's own place is refused, not followed.
    std::function<FileHandle(const std::filesystem::path& path, std::uint64_t& size,
                             std::error_code& error)>
        open_read;
    // Reads up to `size` bytes from the file's read position with one call of the system;
    // `got` may be less, and is 0 at the end of the file. The file is closed with `close`.
    std::function<bool(FileHandle file, void* data, std::size_t size, std::size_t& got,
                       std::error_code& error)>
        read;
    // Reads up to `size` bytes from `offset` with one call of the system, leaving the read
    // position of `read` where it was; `got` may be less, and is 0 at or past the end.
    std::function<bool(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                       std::size_t& got, std::error_code& error)>
        read_at;
    // A hint: start writing `length` bytes from `offset` to storage now, without waiting,
    // so that a later sync finds little left to do. Empty where the system has no such
    // call; it never fails.
    std::function<void(FileHandle file, std::uint64_t offset, std::uint64_t length)>
        start_write_back;
    // What the open file is now: its identity, size and times. Empty in a set that has no
    // such call; a reader then checks nothing.
    std::function<bool(FileHandle file, FileIdentity& identity, std::error_code& error)> status;
    // The same for whatever `path` names now, a link itself rather than its target.
    std::function<bool(const std::filesystem::path& path, FileIdentity& identity,
                       std::error_code& error)>
        path_status;
};

// The system's clock now, as the times of a FileIdentity count it. A change made right
// after may carry an earlier time, by up to `file_clock_lag`: file systems stamp changes
// with a reading of the clock taken at its last tick.
std::int64_t file_clock_now();

// One second of that clock, and what a change's time may lag behind it (a tick or two).
#ifdef _WIN32
inline constexpr std::int64_t file_clock_second = 10'000'000;  // 100-nanosecond ticks
#else
inline constexpr std::int64_t file_clock_second = 1'000'000'000;
#endif
inline constexpr std::int64_t file_clock_lag = file_clock_second / 50;

// The real operations of this system.
const FileOps& system_file_ops();

}  // namespace kistel
