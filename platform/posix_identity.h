#pragma once

// A file's identity as the POSIX layer reads it from a stat structure. Only the platform
// layer's POSIX files include this.

#include <sys/stat.h>

#include "platform/file_ops.h"

namespace kistel {

inline std::int64_t nanoseconds_of(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

inline FileIdentity identity_of(const struct stat& status) {
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
    const struct timespec& changed = status.st_ctimespec;
#else
    const struct timespec& modified = status.st_mtim;
    const struct timespec& changed = status.st_ctim;
#endif
    return FileIdentity{
        .known = true,
        .device = static_cast<std::uint64_t>(status.st_dev),
        .inode = static_cast<std::uint64_t>(status.st_ino),
        .size = static_cast<std::uint64_t>(status.st_size),
        .modified = nanoseconds_of(modified),
        .changed = nanoseconds_of(changed),
        .links = static_cast<std::uint64_t>(status.st_nlink),
    };
}

}  // namespace kistel
