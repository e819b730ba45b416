// Win32 side of the archive file operations. Paths cross the API in UTF-16 (the W calls).

#include <windows.h>

#include "platform/system_file_ops.h"

namespace kistel {

namespace {

HANDLE as_handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

bool fail_with_last_error(std::error_code& error) {
    error.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
    return FileIdentity{
        .known = true,
        .device = information.dwVolumeSerialNumber,
        .inode = joined(information.nFileIndexHigh, information.nFileIndexLow),
        .size = joined(information.nFileSizeHigh, information.nFileSizeLow),
        .modified = static_cast<std::int64_t>(joined(information.ftLastWriteTime.dwHighDateTime,
                                                     information.ftLastWriteTime.dwLowDateTime)),
        .changed = 0,
        .links = information.nNumberOfLinks,
    };
}

// Symbolic links and junctions lead elsewhere; other reparse points (cloud placeholders,
// deduplicated files) are the files themselves.
bool is_link_reparse_point(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information) {
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

namespace system_files {

FileHandle create_new(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // Deletable while open, so that a process ended from outside can remove what it was
    // writing (stop_signals.h).
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error(error);
        return no_file;
    }
    return reinterpret_cast<FileHandle>(handle);
}

// One WriteFile call takes at most a DWORD's worth; larger blocks go in pieces.
DWORD piece_size(std::size_t size) {
    constexpr std::size_t largest = 1u << 30;
    return static_cast<DWORD>(size < largest ? size : largest);
}

bool write(FileHandle file, const void* data, std::size_t size, std::error_code& error) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(as_handle(file), next, piece_size(size), &written, nullptr)) {
            return fail_with_last_error(error);
        }
        if (written == 0) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

// Runs `step` with the file pointer at `offset`, then puts the pointer back where it was: a
// positioned ReadFile or WriteFile on a synchronous handle moves it.
template <class Step>
bool at_offset(FileHandle file, std::uint64_t offset, std::error_code& error, Step step) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER resume{};
    if (!SetFilePointerEx(as_handle(file), zero, &resume, FILE_CURRENT)) {
        return fail_with_last_error(error);
    }
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(as_handle(file), target, nullptr, FILE_BEGIN)) {
        return fail_with_last_error(error);
    }
    const bool done = step();
    if (!SetFilePointerEx(as_handle(file), resume, nullptr, FILE_BEGIN)) {
        return done ? fail_with_last_error(error) : false;
    }
    return done;
}

bool write_at(FileHandle file, std::uint64_t offset, const void* data, std::size_t size,
              std::error_code& error) {
    return at_offset(file, offset, error, [&] { return write(file, data, size, error); });
}

bool sync(FileHandle file, std::error_code& error) {
    return FlushFileBuffers(as_handle(file)) != 0 || fail_with_last_error(error);
}

// What the last open for reading on this thread found the file to be. A reader asks for the
// file's status right after opening it; that is what the open itself looked up a moment
// ago, and asking again costs a call per file (under Wine, a trip to its server each).
// Any read or close of the file forgets it, so every later status is the system's.
struct OpenedStatus {
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION information{};
};
thread_local OpenedStatus last_opened;

void forget_opened(HANDLE handle) {
    if (last_opened.handle == handle) last_opened.handle = INVALID_HANDLE_VALUE;
}

bool close(FileHandle file, std::error_code& error) {
    forget_opened(as_handle(file));
    return CloseHandle(as_handle(file)) != 0 || fail_with_last_error(error);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link in the file's place itself, and it is refused
// below instead of being followed.
AppendFile open_append(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error(error);
        return {};
    }
    AppendFile file{.handle = reinterpret_cast<FileHandle>(handle)};
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(handle, &info) || !GetFileSizeEx(handle, &size)) {
        fail_with_last_error(error);
    } else if ((info.dwFileAttributes &
                (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
               GetFileType(handle) != FILE_TYPE_DISK) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else {
        file.size = static_cast<std::uint64_t>(size.QuadPart);
        char last = '\n';
        DWORD got = 0;
        LARGE_INTEGER before_last{};
        before_last.QuadPart = size.QuadPart - 1;
        if (file.size > 0 && (!SetFilePointerEx(handle, before_last, nullptr, FILE_BEGIN) ||
                              !ReadFile(handle, &last, 1, &got, nullptr) || got != 1)) {
            fail_with_last_error(error);
        }
        file.ends_in_line_feed = last == '\n';
        LARGE_INTEGER zero{};
        if (!error && !SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
            fail_with_last_error(error);
        }
    }
    if (error) {
        CloseHandle(handle);
        return {};
    }
    return file;
}

bool truncate(FileHandle file, std::uint64_t size, std::error_code& error) {
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(as_handle(file), target, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(as_handle(file))) {
        return fail_with_last_error(error);
    }
    return true;
}

bool remove(const std::filesystem::path& path, std::error_code& error) {
    return DeleteFileW(path.c_str()) != 0 || fail_with_last_error(error);
}

// Others may keep writing or even rename the file while it is read, as on other systems.
// The first open does not follow a reparse point, so a link in the file's place is seen and
// refused; a reparse point that is no link is opened once more the ordinary way, which
// must reach the very same file.
FileHandle open_read(const std::filesystem::path& path, std::uint64_t& size,
                     std::error_code& error) {
    error.clear();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error(error);
        return no_file;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        is_link_reparse_point(handle, information)) {
        error = std::make_error_code(std::errc::not_supported);
        CloseHandle(handle);
        return no_file;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const FileIdentity first = identity_of(information);
        CloseHandle(handle);
        handle = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            fail_with_last_error(error);
            return no_file;
        }
        if (!GetFileInformationByHandle(handle, &information) ||
            !identity_of(information).same_file(first)) {
            error = std::make_error_code(std::errc::not_supported);
            CloseHandle(handle);
            return no_file;
        }
    }
    size = identity_of(information).size;
    last_opened.handle = handle;
    last_opened.information = information;
    return reinterpret_cast<FileHandle>(handle);
}

bool read(FileHandle file, void* data, std::size_t size, std::size_t& got, std::error_code& error) {
    forget_opened(as_handle(file));
    DWORD count = 0;
    if (!ReadFile(as_handle(file), data, piece_size(size), &count, nullptr)) {
        return fail_with_last_error(error);
    }
    got = count;
    return true;
}

bool read_at(FileHandle file, std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
             std::error_code& error) {
    forget_opened(as_handle(file));
    DWORD count = 0;
    const bool done = at_offset(file, offset, error, [&] {
        return ReadFile(as_handle(file), data, piece_size(size), &count, nullptr) != 0 ||
               fail_with_last_error(error);
    });
    got = count;
    return done;
}

bool status(FileHandle file, FileIdentity& identity, std::error_code& error) {
    if (last_opened.handle == as_handle(file)) {
        identity = identity_of(last_opened.information);
        last_opened.handle = INVALID_HANDLE_VALUE;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(as_handle(file), &information)) {
        return fail_with_last_error(error);
    }
    identity = identity_of(information);
    return true;
}

bool path_status(const std::filesystem::path& path, FileIdentity& identity,
                 std::error_code& error) {
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail_with_last_error(error);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool found = GetFileInformationByHandle(handle, &information) != 0;
    if (!found) fail_with_last_error(error);
    CloseHandle(handle);
    if (found) identity = identity_of(information);
    return found;
}

// Windows has no call that starts the write-back of a range without waiting for it.
void (*const start_write_back)(FileHandle, std::uint64_t, std::uint64_t) = nullptr;

// Windows documents no way to flush a folder's entries; NTFS journals them itself.
bool sync_folder(const std::filesystem::path&, std::error_code& error) {
    error.clear();
    return true;
}

}  // namespace system_files

// In the units of the times GetFileInformationByHandle gives.
std::int64_t file_clock_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(joined(now.dwHighDateTime, now.dwLowDateTime));
}

}  // namespace kistel
