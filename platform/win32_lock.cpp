// Win32 side of the project lock: a byte-range lock on the whole of a lock file.

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace kistel {

namespace {

bool fail_with_last_error(std::error_code& error) {
    error.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

bool lock_file(HANDLE handle, DWORD flags) {
    OVERLAPPED from_start{};
    return LockFileEx(handle, flags | LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                      &from_start) != 0;
}

}  // namespace

bool FileLock::acquire(const std::filesystem::path& file,
                       const std::function<void()>& before_waiting, std::error_code& error,
                       const std::function<bool()>& give_up) {
    error.clear();
    if (held()) return true;
    // FILE_FLAG_OPEN_REPARSE_POINT: a link planted under the name is opened itself, and
    // refused below, rather than followed. Hidden: it is no business of the user's.
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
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
    bool taken = lock_file(handle, LOCKFILE_FAIL_IMMEDIATELY);
    if (!taken && GetLastError() == ERROR_LOCK_VIOLATION) {
        if (before_waiting) before_waiting();
        if (!give_up) taken = lock_file(handle, 0);
        // A caller that may give up is asked between tries; a blocked LockFileEx would not
        // come back to ask.
        while (give_up && !(taken = lock_file(handle, LOCKFILE_FAIL_IMMEDIATELY)) &&
               GetLastError() == ERROR_LOCK_VIOLATION) {
            if (give_up()) {
                CloseHandle(handle);
                error = std::make_error_code(std::errc::operation_canceled);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!taken) {
        fail_with_last_error(error);
        CloseHandle(handle);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

FileLock::~FileLock() {
    if (!held()) return;
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED from_start{};
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
    CloseHandle(handle);
}

}  // namespace kistel
