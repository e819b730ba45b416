#pragma once

// An advisory lock on one file, held from a successful acquire until the object goes away.
// It keeps two packing runs of one project (two windows, a script beside the window) from
// writing into the project folder at the same time. flock() on POSIX, LockFileEx on
// Windows; either is let go by the system when the process ends, however it ends, so a
// crashed run never leaves the project locked. The file is created when missing and never
// removed: removing it while another run waits on it would let two runs in at once.
// file_lock.cpp takes it; posix_lock.cpp and win32_lock.cpp open, lock and look at the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kistel {

// How a FileLock holds its file: alone, or beside other holders that only read what it
// guards (none of whom may hold it alone meanwhile). `shared_existing` never makes the
// file: a missing one fails with no_such_file_or_directory, so a reader that writes
// nothing leaves nothing behind.
enum class LockMode { exclusive, shared, shared_existing };

class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `file`, waiting as long as another holder keeps it; when the first
    // try finds it taken, `before_waiting` is called once, on this thread, before the wait.
    // While it waits, `give_up` (when given) is asked about twenty times a second; true ends
    // the wait without the lock, and `error` is operation_canceled. A link in the file's
    // place is not followed. Once taken, the lock counts only while `file` still names
    // the locked file; when it was removed or replaced meanwhile, the lock is let go and
    // taken anew on what the name leads to now.
    bool acquire(const std::filesystem::path& file, const std::function<void()>& before_waiting,
                 std::error_code& error, const std::function<bool()>& give_up = {},
                 LockMode mode = LockMode::exclusive);
    bool held() const { return handle_ != 0; }
    // Lets go of the lock now rather than at the end of the holder's life.
    void release();

  private:
    // One open and lock; `lost` when the name no longer led to the locked file.
    bool acquire_once(const std::filesystem::path& file,
                      const std::function<void()>& before_waiting, std::error_code& error,
                      const std::function<bool()>& give_up, LockMode mode, bool& lost);

    std::intptr_t handle_ = 0;  // HANDLE on Windows, file descriptor + 1 on POSIX; 0: none
};

}  // namespace kistel
