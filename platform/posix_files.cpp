#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"

namespace kistel {

std::filesystem::path profile_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return path_from_utf8(home);
}

std::filesystem::path program_cache_folder() {
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && *cache_home == '/') return path_from_utf8(cache_home) / "kistel";
    const std::filesystem::path home = profile_folder();
    if (home.empty()) return {};
    return home / ".cache" / "kistel";
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void let_oversized_writes_fail() {
    ::signal(SIGXFSZ, SIG_IGN);
}

// Taking a high slot for a moment leaves the table that large.
void reserve_open_file_slots() {
    constexpr rlim_t wanted = 1024;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
    const rlim_t slots = limit.rlim_cur < wanted ? limit.rlim_cur : wanted;
    const int probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0) return;
    const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(slots - 1));
    if (high >= 0) ::close(high);
    ::close(probe);
}

std::string_view native_line_end() {
    return "\n";
}

std::string error_text(const std::error_code& error) {
    return error.message();
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) {
    error.clear();
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error.assign(errno, std::generic_category());
        return false;
    }
#endif
    // File systems without renameat2: a hard link never replaces an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
        error.assign(errno, std::generic_category());
        return false;
    }
    // Nor hard links (FAT, some network shares): look first, then move. Only one copy of the
    // program writes into the archive root, so nothing can slip in between.
    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0) {
        error.assign(EEXIST, std::generic_category());
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return true;
}

bool is_link(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace kistel
