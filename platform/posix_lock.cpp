// POSIX side of the project lock: flock() on the whole of a lock file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_lock.h"

namespace kistel::system_lock {

namespace {

int fd_of(LockFile file) {
    return static_cast<int>(file - 1);
}

void fail_with_errno(std::error_code& error) {
    error.assign(errno, std::generic_category());
}

}  // namespace

LockFile open(const std::filesystem::path& file, LockMode mode, std::error_code& error) {
    // Close-on-exec: a program started later (the file manager) must not inherit the lock.
    // O_NONBLOCK: a pipe planted under the name must not stall the open.
    const int create = mode == LockMode::shared_existing ? 0 : O_CREAT;
    const int fd =
        ::open(file.c_str(), O_RDWR | create | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail_with_errno(error);
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail_with_errno(error);
        ::close(fd);
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return 0;
    }
    return fd + 1;
}

LockAttempt lock(LockFile file, bool shared, bool wait, std::error_code& error) {
    const int kind = shared ? LOCK_SH : LOCK_EX;
    int taken = 0;
    do {
        taken = ::flock(fd_of(file), wait ? kind : kind | LOCK_NB);
    } while (taken != 0 && wait && errno == EINTR);
    if (taken == 0) return LockAttempt::taken;
    if (!wait && errno == EWOULDBLOCK) return LockAttempt::busy;
    fail_with_errno(error);
    return LockAttempt::failed;
}

bool still_named(LockFile file, const std::filesystem::path& name) {
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd_of(file), &locked) != 0 || ::lstat(name.c_str(), &named) != 0) return false;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

void close(LockFile file) {
    ::close(fd_of(file));
}

void release(LockFile file) {
    ::flock(fd_of(file), LOCK_UN);
    ::close(fd_of(file));
}

}  // namespace kistel::system_lock
