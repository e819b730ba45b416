// open_in_shell for desktops that follow freedesktop.org: hands the path to xdg-open.
//
// The opener is started by a double fork: an intermediate child forks the opener and
// exits at once, and we wait only for that child. The opener is then adopted by init (or
// the session's subreaper), which reaps it whenever the program it launched ends, so the
// window never waits and no zombie collects under us. Both children only make
// async-signal-safe calls (fork, setsid, sigprocmask, execve, write, _exit), because the
// window program has other threads at the moment of the fork; everything that allocates
// (the PATH search, the argument vector) happens before it.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"

extern char** environ;

namespace kistel {

namespace {

const char* const opener_name = "xdg-open";

// The first executable regular file named `name` on PATH, as execvp would find it; empty
// when there is none.
std::string find_on_path(std::string_view name) {
    const char* path_variable = std::getenv("PATH");
    const std::string_view search =
        path_variable != nullptr ? std::string_view(path_variable) : "/bin:/usr/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string_view::npos) end = search.size();
        std::string folder(search.substr(start, end - start));
        if (folder.empty()) folder = ".";  // an empty PATH entry means the working directory
        const std::string candidate = folder + "/" + std::string(name);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Runs in the grandchild: never returns.
[[noreturn]] void exec_opener(const char* program, char* const argv[], int report_fd) {
    // A session of its own, so a signal to our terminal's process group (Ctrl+C) does not
    // take the file manager down with us; and the signal mask of the caller's thread
    // must not leak into the desktop's programs.
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, environ);
    const int failure = errno;
    write_all(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

bool open_in_shell(const std::string& text) {
    if (text.empty()) return false;
    // A NUL would cut the C string short and open another path than the one checked.
    if (text.find('\0') != std::string::npos) return false;

    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(path_from_utf8(text), error);
    if (error || !std::filesystem::exists(target, error) || error) return false;

    const std::string program = find_on_path(opener_name);
    if (program.empty()) return false;

    // Absolute, so it starts with "/" and xdg-open can never read it as an option.
    std::string name = opener_name;
    std::string argument = target.native();
    char* argv[] = {name.data(), argument.data(), nullptr};

    // The grandchild reports a failed execve through this pipe; a successful one closes
    // the write end (close-on-exec), so the parent reads end-of-file.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        const pid_t opener = ::fork();
        if (opener == 0) exec_opener(program.c_str(), argv, report[1]);
        ::_exit(opener < 0 ? 1 : 0);
    }

    ::close(report[1]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    bool started = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    int exec_failure = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &exec_failure, sizeof exec_failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != 0) started = false;  // the opener's execve failed (or the pipe broke)
    return started;
}

}  // namespace kistel
