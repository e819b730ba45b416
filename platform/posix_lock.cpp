#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/lock_wait.h"

namespace kistel {

namespace {

bool fail_with_errno(std::error_code& error) {
    error.assign(errno, std::generic_category());
    return false;
}

LockAttempt try_flock(int fd, bool shared, bool wait, std::error_code& error) {
    const int kind = shared ? LOCK_SH : LOCK_EX;
    int taken = 0;
    do {
        taken = ::flock(fd, wait ? kind : kind | LOCK_NB);
    } while (taken != 0 && wait && errno == EINTR);
    if (taken == 0) return LockAttempt::taken;
    if (!wait && errno == EWOULDBLOCK) return LockAttempt::busy;
    fail_with_errno(error);
    return LockAttempt::failed;
}

// Whether the name still leads to the file that is locked. Someone who took the lock file
// for a stale one and removed it (or put another in its place) leaves the lock on a file
// nobody else can find; a lock on that is no lock at all.
bool still_named(int fd, const std::filesystem::path& file) {
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) != 0 || ::lstat(file.c_str(), &named) != 0) return false;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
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
    // Close-on-exec: a program started later (the file manager) must not inherit the lock.
    // O_NONBLOCK: a pipe planted under the name must not stall the open.
    const int create = mode == LockMode::shared_existing ? 0 : O_CREAT;
    const int fd =
        ::open(file.c_str(), O_RDWR | create | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return fail_with_errno(error);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail_with_errno(error);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return false;
    }
    const bool shared = mode != LockMode::exclusive;
    const auto try_lock = [fd, shared](bool wait, std::error_code& e) {
        return try_flock(fd, shared, wait, e);
    };
    if (!wait_for_lock(try_lock, before_waiting, give_up, error)) {
        ::close(fd);
        return false;
    }
    if (!still_named(fd, file)) {
        // Unlocked by closing; the next try opens whatever the name leads to now.
        ::close(fd);
        lost = true;
        return true;
    }
    handle_ = fd + 1;
    return true;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (!held()) return;
    const int fd = static_cast<int>(handle_ - 1);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    handle_ = 0;
}

}  // namespace kistel
