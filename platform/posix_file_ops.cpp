#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_identity.h"
#include "platform/system_file_ops.h"

namespace kistel {

namespace {

int as_fd(FileHandle file) {
    return static_cast<int>(file);
}

bool fail_with_errno(std::error_code& error) {
    error.assign(errno, std::generic_category());
    return false;
}

// A write that takes nothing and reports no error would otherwise loop for ever.
bool fail_written(ssize_t written, std::error_code& error) {
    if (written < 0) return fail_with_errno(error);
    error = std::make_error_code(std::errc::io_error);
    return false;
}

}  // namespace

namespace system_files {

FileHandle create_new(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail_with_errno(error);
        return no_file;
    }
    return fd;
}

// write() may take fewer bytes than asked for and may be interrupted; both are retried.
bool write(FileHandle file, const void* data, std::size_t size, std::error_code& error) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(as_fd(file), next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail_written(written, error);
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_at(FileHandle file, std::uint64_t offset, const void* data, std::size_t size,
              std::error_code& error) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(as_fd(file), next, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail_written(written, error);
        next += written;
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool sync(FileHandle file, std::error_code& error) {
    return ::fsync(as_fd(file)) == 0 || fail_with_errno(error);
}

// What the last open for reading on this thread found the file to be. A reader asks for the
// file's status right after opening it; that is what the open's own fstat saw a moment ago,
// and asking the system again would cost one more call per file for the same answer (a
// tenth of the run on a tree of small files). Any read or close of the file forgets it,
// so every later status is the system's.
struct OpenedStatus {
    int fd = -1;
    struct stat info {};
};
thread_local OpenedStatus last_opened;

void forget_opened(int fd) {
    if (last_opened.fd == fd) last_opened.fd = -1;
}

bool close(FileHandle file, std::error_code& error) {
    forget_opened(as_fd(file));
    return ::close(as_fd(file)) == 0 || fail_with_errno(error);
}

// O_NOFOLLOW refuses a link in the file's place; O_NONBLOCK keeps a pipe there from stalling
// the open until fstat has told what it is.
AppendFile open_append(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail_with_errno(error);
        return {};
    }
    AppendFile file{.handle = fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail_with_errno(error);
    } else if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else if (::fcntl(fd, F_SETFL, O_RDWR | O_APPEND) != 0) {
        fail_with_errno(error);
    } else {
        file.size = static_cast<std::uint64_t>(info.st_size);
        char last = '\n';
        if (file.size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1) {
            fail_with_errno(error);
        }
        file.ends_in_line_feed = last == '\n';
    }
    if (error) {
        ::close(fd);
        return {};
    }
    return file;
}

bool truncate(FileHandle file, std::uint64_t size, std::error_code& error) {
    return ::ftruncate(as_fd(file), static_cast<off_t>(size)) == 0 || fail_with_errno(error);
}

bool remove(const std::filesystem::path& path, std::error_code& error) {
    return ::unlink(path.c_str()) == 0 || fail_with_errno(error);
}

bool sync_folder(const std::filesystem::path& folder, std::error_code& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_with_errno(error);
    const bool synced = ::fsync(fd) == 0 || fail_with_errno(error);
    ::close(fd);
    return synced;
}

// O_NONBLOCK keeps a pipe put in a file's place from blocking the open; it changes nothing
// for a regular file, and anything else is refused. O_NOFOLLOW: a link put in the file's
// place would bring in a file from anywhere.
FileHandle open_read(const std::filesystem::path& path, std::uint64_t& size,
                     std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        fail_with_errno(error);
        return no_file;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        fail_with_errno(error);
        ::close(fd);
        return no_file;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::make_error_code(std::errc::not_supported);
        ::close(fd);
        return no_file;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    last_opened.fd = fd;
    last_opened.info = status;
    return fd;
}

bool read(FileHandle file, void* data, std::size_t size, std::size_t& got, std::error_code& error) {
    forget_opened(as_fd(file));
    for (;;) {
        const ssize_t count = ::read(as_fd(file), data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail_with_errno(error);
        got = static_cast<std::size_t>(count);
        return true;
    }
}

bool read_at(FileHandle file, std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
             std::error_code& error) {
    forget_opened(as_fd(file));
    for (;;) {
        const ssize_t count = ::pread(as_fd(file), data, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail_with_errno(error);
        got = static_cast<std::size_t>(count);
        return true;
    }
}

bool status(FileHandle file, FileIdentity& identity, std::error_code& error) {
    if (last_opened.fd == as_fd(file)) {
        identity = identity_of(last_opened.info);
        last_opened.fd = -1;
        return true;
    }
    struct stat info {};
    if (::fstat(as_fd(file), &info) != 0) return fail_with_errno(error);
    identity = identity_of(info);
    return true;
}

bool path_status(const std::filesystem::path& path, FileIdentity& identity,
                 std::error_code& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail_with_errno(error);
    identity = identity_of(info);
    return true;
}

#ifdef SYNC_FILE_RANGE_WRITE
void start_write_back_now(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(as_fd(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}
void (*const start_write_back)(FileHandle, std::uint64_t, std::uint64_t) = start_write_back_now;
#else
void (*const start_write_back)(FileHandle, std::uint64_t, std::uint64_t) = nullptr;
#endif

}  // namespace system_files

// The clock the file system stamps st_ctim by.
std::int64_t file_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now);
}

}  // namespace kistel
