// open_in_shell for desktops that follow freedesktop.org: hands the path to xdg-open, or a
// folder to a file manager when the desktop's handler for folders is Kistel itself.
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

#include "platform/folder_dialog.h"
#include "platform/posix_fd.h"
#include "platform/posix_folder_handler.h"
#include "platform/run_program.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"

extern char** environ;

namespace kistel {

namespace {

const char* const opener_name = "xdg-open";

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
    if (wait_retrying(opener, status) == opener) write_all(status_fd, &status, sizeof status);
    ::_exit(0);
}

// The path as the opener gets it: absolute, so it starts with "/" and xdg-open can never
// read it as an option. False, with `failure` saying why, when there is nothing to open.
bool opener_argument(const std::string& text, std::string& argument, ShellOpenFailure& failure) {
    // A NUL would cut the C string short and open another path than the one checked.
    if (text.empty() || text.find('\0') != std::string::npos) {
        failure = ShellOpenFailure{ShellOpenError::bad_path, 0};
        return false;
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(path_from_utf8(text), error);
    if (error) {
        failure = ShellOpenFailure{ShellOpenError::bad_path, 0};
        return false;
    }
    if (!std::filesystem::exists(target, error) || error) {
        failure = ShellOpenFailure{ShellOpenError::missing, 0};
        return false;
    }
    argument = target.native();
    return true;
}

// The opener's two pipes: the start pipe's end of file tells that its execve succeeded, the
// report pipe carries its wait status once it has ended.
struct OpenerPipes {
    Fd start_read, start_write;
    Fd report_read, report_write;
};

// Forks the child that forks the watcher and exits at once, and waits for it. 0 when the
// watcher is on its way, else the errno of what failed (-1 when the child failed).
int start_watcher(const std::string& program, char* const argv[], OpenerPipes& pipes) {
    if (!open_pipe(pipes.start_read, pipes.start_write) ||
        !open_pipe(pipes.report_read, pipes.report_write)) {
        return errno;
    }
    const pid_t child = ::fork();
    if (child < 0) return errno;
    if (child == 0) {
        ::close(pipes.start_read.get());
        ::close(pipes.report_read.get());
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            watch_opener(program.c_str(), argv, pipes.start_write.get(), pipes.report_write.get());
        }
        ::_exit(watcher < 0 ? 1 : 0);
    }
    pipes.start_write.reset();
    pipes.report_write.reset();
    int status = 0;
    const pid_t waited = wait_retrying(child, status);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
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
    std::string argument;
    if (!opener_argument(text, argument, failure)) return false;
    std::string program;
    std::string name = opener_name;
    // A folder never goes to Kistel itself, even where the desktop names it the handler
    // for folders.
    std::filesystem::path file_manager;
    std::error_code ignored;
    const FolderRoute route = std::filesystem::is_directory(argument, ignored)
                                  ? folder_route(file_manager)
                                  : FolderRoute::xdg_open;
    if (route == FolderRoute::none) return fail(ShellOpenError::only_kistel);
    if (route == FolderRoute::file_manager) {
        program = path_to_utf8(file_manager);
        name = path_to_utf8(file_manager.filename());
    } else {
        program = path_to_utf8(find_program(opener_name));
        if (program.empty()) return fail(ShellOpenError::no_opener);
    }
    char* argv[] = {name.data(), argument.data(), nullptr};

    OpenerPipes pipes;
    const int start_error = start_watcher(program, argv, pipes);
    if (start_error > 0) return fail(ShellOpenError::not_started, start_error);
    // End of file once the opener's execve succeeded (or the watcher could not fork it).
    int exec_failure = 0;
    const int got = start_error == 0
                        ? read_retrying(pipes.start_read.get(), &exec_failure, sizeof exec_failure)
                        : -1;
    pipes.start_read.reset();
    if (got != 0) return fail(ShellOpenError::not_started, got > 0 ? exec_failure : 0);
    const int report = pipes.report_read.release();
    ::fcntl(report, F_SETFL, ::fcntl(report, F_GETFL) | O_NONBLOCK);
    request.handle_ = report + 1;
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
