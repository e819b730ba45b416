// open_in_shell for desktops that follow freedesktop.org: hands the path to xdg-open.
//
// Three processes are forked. The first exits at once, and we wait only for it; the
// second, a watcher, is then adopted by init (or the session's subreaper), starts the
// opener and waits for it, so the window never waits and no zombie collects under us.
// Two pipes carry the news back: the opener reports a failed execve through the first,
// whose end of file (close-on-exec) tells that it started; the watcher writes the
// opener's wait status into the second when it ends, which poll() reads without waiting.
// The children only make async-signal-safe calls (fork, setsid, sigaction, sigprocmask,
// execve, waitpid, write, close, _exit), because the window program has other threads at
// the moment of the fork; everything that allocates (the PATH search, the argument
// vector) happens before it.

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
#include "platform/run_program.h"
#include "platform/utf8.h"

extern char** environ;

namespace kistel {

namespace {

const char* const opener_name = "xdg-open";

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

// Runs in the opener: never returns.
[[noreturn]] void exec_opener(const char* program, char* const argv[], int start_fd) {
    // A session of its own, so a signal to our terminal's process group (Ctrl+C) does not
    // take the file manager down with us; and the signal mask of the caller's thread
    // must not leak into the desktop's programs.
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, environ);
    const int failure = errno;
    write_all(start_fd, &failure, sizeof failure);
    ::_exit(127);
}

// Runs in the watcher: starts the opener, waits for it and reports its wait status.
[[noreturn]] void watch_opener(const char* program, char* const argv[], int start_fd,
                               int status_fd) {
    // The window may have stopped listening by the time the opener ends; that is no
    // reason for a signal.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    const pid_t opener = ::fork();
    if (opener == 0) {
        ::close(status_fd);
        exec_opener(program, argv, start_fd);
    }
    // Only the opener may hold the start pipe open, or its end of file would wait for us.
    ::close(start_fd);
    if (opener < 0) ::_exit(1);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(opener, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == opener) write_all(status_fd, &status, sizeof status);
    ::_exit(0);
}

int read_retrying(int fd, void* data, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

}  // namespace

ShellOpenRequest::~ShellOpenRequest() {
    if (handle_ != 0) ::close(static_cast<int>(handle_ - 1));
}

ShellOpenRequest::ShellOpenRequest(ShellOpenRequest&& other) noexcept : handle_(other.handle_) {
    other.handle_ = 0;
}

ShellOpenRequest& ShellOpenRequest::operator=(ShellOpenRequest&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) ::close(static_cast<int>(handle_ - 1));
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

ShellOpenRequest::State ShellOpenRequest::poll(ShellOpenFailure& failure) {
    if (handle_ == 0) return State::opened;
    const int fd = static_cast<int>(handle_ - 1);
    int status = 0;
    const int got = read_retrying(fd, &status, sizeof status);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return State::running;
    ::close(fd);
    handle_ = 0;
    // A watcher that ended without a word (killed) leaves nothing to judge by.
    if (got != static_cast<int>(sizeof status)) return State::opened;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return State::opened;
    failure.error = ShellOpenError::opener_failed;
    failure.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return State::failed;
}

bool open_in_shell(const std::string& text, ShellOpenFailure& failure, ShellOpenRequest& request) {
    request = ShellOpenRequest();
    failure = ShellOpenFailure{};
    auto fail = [&](ShellOpenError error, int code = 0) {
        failure = ShellOpenFailure{error, code};
        return false;
    };
    // A NUL would cut the C string short and open another path than the one checked.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return fail(ShellOpenError::bad_path);
    }

    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(path_from_utf8(text), error);
    if (error) return fail(ShellOpenError::bad_path);
    if (!std::filesystem::exists(target, error) || error) return fail(ShellOpenError::missing);

    const std::string program = path_to_utf8(find_program(opener_name));
    if (program.empty()) return fail(ShellOpenError::no_opener);

    // Absolute, so it starts with "/" and xdg-open can never read it as an option.
    std::string name = opener_name;
    std::string argument = target.native();
    char* argv[] = {name.data(), argument.data(), nullptr};

    int start[2];
    if (::pipe2(start, O_CLOEXEC) != 0) return fail(ShellOpenError::not_started, errno);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int pipe_error = errno;
        ::close(start[0]);
        ::close(start[1]);
        return fail(ShellOpenError::not_started, pipe_error);
    }

    const pid_t child = ::fork();
    if (child < 0) {
        const int fork_error = errno;
        for (int fd : {start[0], start[1], report[0], report[1]}) ::close(fd);
        return fail(ShellOpenError::not_started, fork_error);
    }
    if (child == 0) {
        ::close(start[0]);
        ::close(report[0]);
        const pid_t watcher = ::fork();
        if (watcher == 0) watch_opener(program.c_str(), argv, start[1], report[1]);
        ::_exit(watcher < 0 ? 1 : 0);
    }

    ::close(start[1]);
    ::close(report[1]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool forked = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    // End of file once the opener's execve succeeded (or the watcher could not fork it).
    int exec_failure = 0;
    const int got = forked ? read_retrying(start[0], &exec_failure, sizeof exec_failure) : -1;
    ::close(start[0]);
    if (!forked || got != 0) {
        ::close(report[0]);
        return fail(ShellOpenError::not_started, got > 0 ? exec_failure : 0);
    }
    ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
    request.handle_ = report[0] + 1;
    return true;
}

FolderDialogResult choose_folder_in_system_dialog(const std::string&, const std::string&,
                                                  std::string& chosen) {
    chosen.clear();
    return FolderDialogResult::unavailable;
}

bool open_in_shell(const std::string& text) {
    ShellOpenFailure failure;
    ShellOpenRequest request;
    return open_in_shell(text, failure, request);
}

}  // namespace kistel
