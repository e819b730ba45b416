#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace kistel {

namespace {

constexpr auto retry_interval = std::chrono::milliseconds(50);

bool fail_with_errno(std::error_code& error) {
    error.assign(errno, std::generic_category());
    return false;
}

}  // namespace

bool FileLock::acquire(const std::filesystem::path& file,
                       const std::function<void()>& before_waiting, std::error_code& error,
                       const std::function<bool()>& give_up) {
    error.clear();
    if (held()) return true;
    // Close-on-exec: a program started later (the file manager) must not inherit the lock.
    // O_NONBLOCK: a pipe planted under the name must not stall the open.
    const int fd =
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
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
    int taken = ::flock(fd, LOCK_EX | LOCK_NB);
    if (taken != 0 && errno == EWOULDBLOCK) {
        if (before_waiting) before_waiting();
        if (!give_up) {
            do {
                taken = ::flock(fd, LOCK_EX);
            } while (taken != 0 && errno == EINTR);
        }
        // A caller that may give up is asked between tries; a blocked flock() would not
        // come back to ask.
        while (give_up && (taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
            if (give_up()) {
                ::close(fd);
                error = std::make_error_code(std::errc::operation_canceled);
                return false;
            }
            std::this_thread::sleep_for(retry_interval);
        }
    }
    if (taken != 0) {
        fail_with_errno(error);
        ::close(fd);
        return false;
    }
    handle_ = fd + 1;
    return true;
}

FileLock::~FileLock() {
    if (!held()) return;
    const int fd = static_cast<int>(handle_ - 1);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace kistel
