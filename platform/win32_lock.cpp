// Win32 side of the project lock: a byte-range lock on the whole of a lock file.

#include <windows.h>

#include "platform/file_lock.h"
#include "platform/lock_wait.h"

namespace kistel {

namespace {

bool fail_with_last_error(std::error_code& error) {
    error.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

LockAttempt lock_file(HANDLE handle, bool shared, bool wait, std::error_code& error) {
    OVERLAPPED from_start{};
    const DWORD flags =
        (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &from_start) != 0) {
        return LockAttempt::taken;
    }
    if (!wait && GetLastError() == ERROR_LOCK_VIOLATION) return LockAttempt::busy;
    fail_with_last_error(error);
    return LockAttempt::failed;
}

// Whether the name still leads to the file that is locked: the lock file may have been
// removed (it is shared for deletion) or replaced while this run waited.
bool still_named(const BY_HANDLE_FILE_INFORMATION& info, const std::filesystem::path& file) {
    HANDLE named = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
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

}  // namespace

bool FileLock::acquire(const std::filesystem::path& file,
                       const std::function<void()>& before_waiting, std::error_code& error,
                       const std::function<bool()>& give_up, LockMode mode) {
    error.clear();
    if (held()) return true;
    bool told = false;
    const std::function<void()> tell_once = [&]() {
        if (!told && before_waiting) before_waiting();
        told = true;
    };
    for (;;) {
        bool lost = false;
        if (!acquire_once(file, tell_once, error, give_up, mode, lost)) return false;
        if (!lost) return true;
    }
}

bool FileLock::acquire_once(const std::filesystem::path& file,
                            const std::function<void()>& before_waiting, std::error_code& error,
                            const std::function<bool()>& give_up, LockMode mode, bool& lost) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link planted under the name is opened itself, and
    // refused below, rather than followed. Hidden: it is no business of the user's.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                mode == LockMode::shared_existing ? OPEN_EXISTING : OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail_with_last_error(error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        fail_with_last_error(error);
        CloseHandle(handle);
        return false;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(handle) != FILE_TYPE_DISK) {
        error = std::make_error_code(std::errc::invalid_argument);
        CloseHandle(handle);
        return false;
    }
    const bool shared = mode != LockMode::exclusive;
    const auto try_lock = [handle, shared](bool wait, std::error_code& e) {
        return lock_file(handle, shared, wait, e);
    };
    if (!wait_for_lock(try_lock, before_waiting, give_up, error)) {
        CloseHandle(handle);
        return false;
    }
    if (!still_named(info, file)) {
        CloseHandle(handle);  // which lets go of the lock
        lost = true;
        return true;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (!held()) return;
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED from_start{};
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
    CloseHandle(handle);
    handle_ = 0;
}

}  // namespace kistel
