// Win32 side of the project lock: a byte-range lock on the whole of a lock file.

#include <windows.h>

#include "platform/system_lock.h"

namespace kistel::system_lock {

namespace {

HANDLE handle_of(LockFile file) {
    return reinterpret_cast<HANDLE>(file);
}

void fail_with_last_error(std::error_code& error) {
    error.assign(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

LockFile open(const std::filesystem::path& file, LockMode mode, std::error_code& error) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link planted under the name is opened itself, and
    // refused below, rather than followed. Hidden: it is no business of the user's.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                mode == LockMode::shared_existing ? OPEN_EXISTING : OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error(error);
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        fail_with_last_error(error);
        CloseHandle(handle);
        return 0;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(handle) != FILE_TYPE_DISK) {
        error = std::make_error_code(std::errc::invalid_argument);
        CloseHandle(handle);
        return 0;
    }
    return reinterpret_cast<LockFile>(handle);
}

LockAttempt lock(LockFile file, bool shared, bool wait, std::error_code& error) {
    OVERLAPPED from_start{};
    const DWORD flags =
        (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle_of(file), flags, 0, MAXDWORD, MAXDWORD, &from_start) != 0) {
        return LockAttempt::taken;
    }
    if (!wait && GetLastError() == ERROR_LOCK_VIOLATION) return LockAttempt::busy;
    fail_with_last_error(error);
    return LockAttempt::failed;
}

// The lock file is shared for deletion, so it may have been removed or replaced while this
// run waited.
bool still_named(LockFile file, const std::filesystem::path& name) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(file), &info)) return false;
    HANDLE named = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION now{};
    const bool same = GetFileInformationByHandle(named, &now) != 0 &&
                      now.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                      now.nFileIndexHigh == info.nFileIndexHigh &&
                      now.nFileIndexLow == info.nFileIndexLow;
    CloseHandle(named);
    return same;
}

void close(LockFile file) {
    CloseHandle(handle_of(file));
}

void release(LockFile file) {
    OVERLAPPED from_start{};
    UnlockFileEx(handle_of(file), 0, MAXDWORD, MAXDWORD, &from_start);
    CloseHandle(handle_of(file));
}

}  // namespace kistel::system_lock
