#pragma once

// The system's side of FileLock, one set per system (posix_lock.cpp, win32_lock.cpp):
// opening the lock file, one try of the lock, whether the name still leads to the file,
// and letting go. file_lock.cpp makes the lock of these. Only the platform layer includes
// this.

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/lock_wait.h"

namespace kistel::system_lock {

// An open lock file: its file descriptor + 1 on POSIX, its HANDLE on Windows; 0 is none.
using LockFile = std::intptr_t;

// Opens `file` for locking, made when missing unless `mode` is shared_existing. A link in
// its place is not followed, and anything but a regular file is refused with
// invalid_argument. 0, with `error` set, when it cannot be opened.
LockFile open(const std::filesystem::path& file, LockMode mode, std::error_code& error);

// One call of the system's lock on the whole file, as TryLock describes it.
LockAttempt lock(LockFile file, bool shared, bool wait, std::error_code& error);

// Whether `name` still leads to the open file. Someone who took the lock file for a stale
// one and removed it (or put another in its place) leaves the lock on a file nobody else
// can find; a lock on that is no lock at all.
bool still_named(LockFile file, const std::filesystem::path& name);

// Closes the file, which lets go of any lock on it.
void close(LockFile file);

// Unlocks the file and closes it.
void release(LockFile file);

}  // namespace kistel::system_lock
