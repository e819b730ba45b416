#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/single_instance.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// A folder we may keep the lock file in: a real directory (no link) that belongs to us
// and that nobody else can write to, so nobody else can plant or hold our lock file.
bool is_private_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_RUNTIME_DIR where it is set and private; otherwise "kistel-<uid>" below the temp
// folder, created with mode 0700 and accepted only with exactly that mode.
std::filesystem::path lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        const std::filesystem::path folder = path_from_utf8(runtime);
        if (is_private_folder(folder)) return folder;
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    const std::filesystem::path folder =
        temp / path_from_utf8("kistel-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};

    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
        return {};
    }
    return folder;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) {
    const std::filesystem::path folder = lock_folder();
    if (folder.empty()) return;
    const std::filesystem::path file = folder / path_from_utf8(name + ".lock");

    // Close-on-exec: programs we start (the file manager) must not inherit the lock and
    // keep it after we end.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        handle_ = fd + 1;
        owned_ = true;
        status_ = InstanceStatus::only_instance;
        return;
    }
    const int reason = errno;
    ::close(fd);
    if (reason == EWOULDBLOCK) status_ = InstanceStatus::already_running;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (handle_ == 0) return;
    const int fd = static_cast<int>(handle_ - 1);
    if (owned_) ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace kistel
