#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

namespace {

// The process's language for messages, its texts encoded as UTF-8 whatever character type
// the program itself runs with; the plain "C" locale, in English, where the system has no
// UTF-8 one.
class MessageLocale {
  public:
    MessageLocale() {
        const char* messages = ::setlocale(LC_MESSAGES, nullptr);
        const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8 != static_cast<locale_t>(0)) {
            locale_ = ::newlocale(LC_MESSAGES_MASK, messages != nullptr ? messages : "C", utf8);
            // A base that newlocale could not build on stays the caller's.
            if (locale_ == static_cast<locale_t>(0)) ::freelocale(utf8);
        }
        if (locale_ == static_cast<locale_t>(0)) {
            locale_ = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        }
    }
    ~MessageLocale() {
        if (locale_ != static_cast<locale_t>(0)) ::freelocale(locale_);
    }
    MessageLocale(const MessageLocale&) = delete;
    MessageLocale& operator=(const MessageLocale&) = delete;

    locale_t get() const { return locale_; }

  private:
    locale_t locale_ = static_cast<locale_t>(0);
};

}  // namespace

void use_system_message_language() {
    ::setlocale(LC_MESSAGES, "");
}

// Here the system's error numbers are the errno values of both categories. The C
// library's texts are asked for through a locale of their own: the plain strerror would
// give them in the program's character type, which turns every "ü" into a "?".
std::string error_text(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return error.message();
    }
    const MessageLocale locale;
    if (locale.get() == static_cast<locale_t>(0)) return error.message();
    return ::strerror_l(error.value(), locale.get());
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
