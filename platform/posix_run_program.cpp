// run_program's POSIX side (system_run_program.h). The program runs under a watchdog
// process of ours, so that it and everything it starts die with the caller however the
// caller ends (killed, crashed):
//
//   caller ──fork──> watchdog (a process group of its own) ──fork, execve──> program
//
// The watchdog holds the read end of a pipe whose write end only the caller holds: its
// end of file means the caller is gone, whatever thread called, and is never missed, as
// it stays readable once it came. On Linux the watchdog also asks for a signal when the
// caller's thread ends (PR_SET_PDEATHSIG), which comes even if some stray process of the
// caller's kept a copy of the write end. Either way the watchdog kills its whole process
// group, the program and whatever it started (git's remote helpers, ssh) among them.
// When the program ends by itself the watchdog writes its wait status into a report
// pipe and kills the group, so nothing it left running outlives it either; a program
// that could not be started (execve or chdir failed) writes its error there instead.
//
// The caller reads both output pipes with poll() so that neither can fill up and stall
// the program, and stops the group itself on a time limit or a cancel. The children
// only make async-signal-safe calls, because the caller has other threads at the moment
// of the fork; everything that allocates happens before it.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_fd.h"
#include "platform/system_run_program.h"
#include "platform/utf8.h"

extern char** environ;

namespace kistel {

namespace {

bool executable_file(const std::string& candidate) {
    std::error_code error;
    return std::filesystem::is_regular_file(candidate, error) &&
           ::access(candidate.c_str(), X_OK) == 0;
}

// The environment the program gets: ours with the run's changes.
std::vector<std::string> program_environment(const ProgramRun& run) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : run.environment) {
            if (change.first == name) changed = true;
        }
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& change : run.environment) {
        if (change.second) entries.push_back(change.first + "=" + *change.second);
    }
    return entries;
}

void append_limited(std::string& into, const char* data, std::size_t size, std::size_t limit) {
    if (into.size() >= limit) return;
    into.append(data, std::min(size, limit - into.size()));
}

// What the watchdog and the program write into the report pipe: one record each, of a
// size that a pipe writes in one piece.
struct Report {
    enum Kind : int { not_started = 1, ended = 2 };
    int kind;
    int value;  // not_started: the errno; ended: the program's wait status
};

// The watchdog's descriptors, in the numbers it moves them to.
enum WatchdogFd : int {
    input_fd = 0,
    output_fd = 1,
    errors_fd = 2,
    lifeline_fd = 3,  // the read end; end of file: the caller is gone
    report_fd = 4,
    first_free_fd = 5,
};

// Everything the children need, made before the fork.
struct Launch {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* working_dir;  // nullptr: the caller's
    pid_t caller;
    int open_max;            // closing one by one goes up to here where nothing closes a range
    int fds[first_free_fd];  // indexed by WatchdogFd, the caller's numbers
};

// The signals the watchdog handles, and those the program gets in their default state
// whatever the caller had done with them.
const int stop_signals[] = {SIGHUP, SIGINT, SIGTERM};
const int default_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGXFSZ};

// Only ever set in the watchdog, before its SIGCHLD handler is installed.
int watchdog_wake_fd = -1;

extern "C" void watchdog_child_ended(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(watchdog_wake_fd, &byte, 1);
    errno = saved;
}

// Asked to stop (or told that the caller's thread ended): the whole group goes.
extern "C" void watchdog_stop_group(int) {
    ::kill(0, SIGKILL);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void report(int fd, Report::Kind kind, int value) {
    const Report record{kind, value};
    write_all(fd, &record, sizeof record);
}

[[noreturn]] void give_up(int fd, int error) {
    report(fd, Report::not_started, error);
    ::_exit(127);
}

void close_from(int first, int open_max) {
#if defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd < open_max; ++fd) ::close(fd);
}

// Runs in the program's process: never returns.
[[noreturn]] void exec_program(const Launch& launch, pid_t watchdog) {
#ifdef __linux__
    // Should the watchdog itself be killed, the program goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watchdog) ::_exit(127);
#else
    (void)watchdog;
#endif
    for (const int signal_number : default_signals) set_handler(signal_number, SIG_DFL);
    if (launch.working_dir != nullptr && ::chdir(launch.working_dir) != 0) {
        give_up(report_fd, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(launch.program, launch.argv, launch.envp);
    give_up(report_fd, errno);
}

// In the watchdog: the five descriptors to 0..4, every other one closed. A watchdog that
// kept a copy of another run's pipes would hold back that run's end of file (its lifeline,
// too). The report pipe first, so that a failure on the way can still be told.
void take_descriptors(const Launch& launch) {
    int moved[first_free_fd];
    moved[report_fd] = ::fcntl(launch.fds[report_fd], F_DUPFD, first_free_fd);
    if (moved[report_fd] < 0) ::_exit(127);
    for (int i = 0; i < report_fd; ++i) {
        moved[i] = ::fcntl(launch.fds[i], F_DUPFD, first_free_fd);
        if (moved[i] < 0) give_up(moved[report_fd], errno);
    }
    for (int i = 0; i < first_free_fd; ++i) {
        if (::dup2(moved[i], i) < 0) give_up(moved[report_fd], errno);
    }
    close_from(first_free_fd, launch.open_max);
    // The program must not keep either: the report pipe's end of file would wait for it.
    ::fcntl(lifeline_fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
}

// In the watchdog: its signal handlers, while every signal is still blocked. Gives the
// read end of the pipe that SIGCHLD writes into.
int watch_signals(pid_t caller) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) give_up(report_fd, errno);
    watchdog_wake_fd = wake[1];
    set_handler(SIGCHLD, watchdog_child_ended);
    for (const int signal_number : stop_signals) set_handler(signal_number, watchdog_stop_group);
    // A report written to a caller that is gone must not end the watchdog before it has
    // stopped the group.
    set_handler(SIGPIPE, SIG_IGN);
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The caller may have ended before the request was made.
    if (::getppid() != caller) ::_exit(1);
#else
    (void)caller;
#endif
    return wake[0];
}

// How long the watchdog waits at most before it asks once more whether the program ended.
constexpr int recheck_milliseconds = 200;

// In the watchdog: waits for the program's end, or kills the group once the caller is
// gone; reports how the program ended and takes whatever it left running along.
[[noreturn]] void wait_for_program(pid_t program, int wake) {
    pollfd watched[2] = {{lifeline_fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(program, &status, WNOHANG);
        if (waited == program) break;
        if (waited < 0 && errno != EINTR) ::kill(0, SIGKILL);
        // SIGCHLD wakes the poll; the time limit only bounds what a lost or held-back
        // signal would cost (a runtime that defers signals in a forked child, such as a
        // sanitizer's), so the program's end is always seen.
        if (::poll(watched, 2, recheck_milliseconds) < 0) continue;
        // The caller never writes: anything at all on the lifeline is its end.
        if (watched[0].revents != 0) ::kill(0, SIGKILL);
        char drained[64];
        while (::read(wake, drained, sizeof drained) > 0) {
        }
    }
    report(report_fd, Report::ended, status);
    // Whatever the program left running in the group goes with the watchdog.
    ::kill(0, SIGKILL);
    ::_exit(0);
}

// Runs in the watchdog: starts the program, waits for it and reports how it ended, or
// kills its group once the caller is gone. Never returns.
[[noreturn]] void watch_program(const Launch& launch) {
    // The caller blocked every signal around the fork; they stay blocked until the
    // handlers are in place. Every kill below goes to the group: it must be ours alone,
    // never the caller's.
    if (::setpgid(0, 0) != 0) give_up(launch.fds[report_fd], errno);
    if (::getpgrp() != ::getpid()) give_up(launch.fds[report_fd], EPERM);
    take_descriptors(launch);
    const int wake = watch_signals(launch.caller);

    const pid_t watchdog = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) exec_program(launch, watchdog);
    if (program < 0) give_up(report_fd, errno);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    wait_for_program(program, wake);
}

int open_max() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1048576) {
        return static_cast<int>(limit.rlim_cur);
    }
    return 1048576;
}

// The pipes between us and the watchdog, both ends of each, and the program's input.
struct Pipes {
    Fd output_read, output_write;
    Fd error_read, error_write;
    Fd report_read, report_write;
    // Held until the watchdog has been waited for: its end of file tells the watchdog that
    // we are gone.
    Fd lifeline_read, lifeline_write;
    Fd input;
};

bool open_pipes(Pipes& pipes, std::error_code& error) {
    if (!open_pipe(pipes.output_read, pipes.output_write) ||
        !open_pipe(pipes.error_read, pipes.error_write) ||
        !open_pipe(pipes.report_read, pipes.report_write) ||
        !open_pipe(pipes.lifeline_read, pipes.lifeline_write)) {
        error.assign(errno, std::generic_category());
        return false;
    }
    pipes.input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (pipes.input.get() < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return true;
}

// The texts a Launch points into, kept while the children are forked.
struct LaunchTexts {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    std::string program;
    std::string working_dir;
};

Launch make_launch(const std::filesystem::path& program, const ProgramRun& run, const Pipes& pipes,
                   LaunchTexts& texts) {
    texts.arguments = run.arguments;
    for (std::string& argument : texts.arguments) texts.argv.push_back(argument.data());
    texts.argv.push_back(nullptr);
    texts.environment = program_environment(run);
    for (std::string& entry : texts.environment) texts.envp.push_back(entry.data());
    texts.envp.push_back(nullptr);
    texts.program = program.string();
    texts.working_dir = path_to_utf8(run.working_dir);

    Launch launch{};
    launch.program = texts.program.c_str();
    launch.argv = texts.argv.data();
    launch.envp = texts.envp.data();
    launch.working_dir = run.working_dir.empty() ? nullptr : texts.working_dir.c_str();
    launch.caller = ::getpid();
    launch.open_max = open_max();
    launch.fds[input_fd] = pipes.input.get();
    launch.fds[output_fd] = pipes.output_write.get();
    launch.fds[errors_fd] = pipes.error_write.get();
    launch.fds[lifeline_fd] = pipes.lifeline_read.get();
    launch.fds[report_fd] = pipes.report_write.get();
    return launch;
}

// Forks the watchdog; -1, with errno set, when that failed. No handler of ours may run in
// the watchdog before it has set up its own.
pid_t fork_watchdog(const Launch& launch) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t watchdog = ::fork();
    if (watchdog == 0) watch_program(launch);
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = fork_error;
    return watchdog;
}

// The program under its watchdog, seen from the caller: both output pipes read with poll()
// so that neither can fill up and stall the program, and the report pipe, whose end of
// file comes with the watchdog's group.
class WatchedProgram final : public StartedProgram {
  public:
    WatchedProgram(pid_t watchdog, Pipes& pipes, std::size_t output_limit)
        : watchdog_(watchdog),
          output_read_(pipes.output_read.release()),
          error_read_(pipes.error_read.release()),
          report_read_(pipes.report_read.release()),
          lifeline_write_(pipes.lifeline_write.release()),
          output_limit_(output_limit),
          reading_{output_read_.get(), error_read_.get(), report_read_.get()} {}

    bool pump(std::chrono::milliseconds interval) override {
        pollfd watched[streams];
        bool open = false;
        for (int i = 0; i < streams; ++i) {
            watched[i] = pollfd{reading_[i], POLLIN, 0};
            open = open || reading_[i] >= 0;
        }
        if (!open) return false;
        const int ready = ::poll(watched, streams, static_cast<int>(interval.count()));
        if (ready < 0 && errno != EINTR) return false;
        for (int i = 0; i < streams; ++i) {
            if (watched[i].fd < 0 || (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            read_from(i);
        }
        return true;
    }

    void stop() override {
        // The whole group: git and svn hand the network to helper processes of their own.
        ::kill(-watchdog_, SIGKILL);
        // A grandchild that left the group may still hold an output pipe open; stop
        // reading them. The report pipe ends with the group.
        reading_[output_stream] = -1;
        reading_[errors_stream] = -1;
    }

    ProgramEnd reap() override {
        ProgramEnd end;
        int watchdog_status = 0;
        const bool waited = wait_for_watchdog(watchdog_status, end.wait_error);
        end.output = std::move(output_);
        end.errors = std::move(errors_);
        if (waited) read_reports(watchdog_status, end);
        return end;
    }

  private:
    void read_from(int stream) {
        char buffer[16384];
        const ssize_t got = ::read(reading_[stream], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) return;
        if (got <= 0) {
            reading_[stream] = -1;
            return;
        }
        const auto size = static_cast<std::size_t>(got);
        if (stream == report_stream) {
            reports_.append(buffer, size);
        } else {
            append_limited(stream == output_stream ? output_ : errors_, buffer, size,
                           output_limit_);
        }
    }

    // Waited for without reaping it first, so that its process group cannot be taken by a
    // new process before whatever it left running in the group is stopped.
    bool wait_for_watchdog(int& status, std::error_code& error) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(watchdog_), &info, WEXITED | WNOWAIT) < 0) {
            if (errno != EINTR) break;
        }
        ::kill(-watchdog_, SIGKILL);
        while (::waitpid(watchdog_, &status, 0) < 0) {
            if (errno != EINTR) {
                error.assign(errno, std::generic_category());
                return false;
            }
        }
        return true;
    }

    void read_reports(int watchdog_status, ProgramEnd& end) const {
        bool ended = false;
        for (std::size_t at = 0; at + sizeof(Report) <= reports_.size(); at += sizeof(Report)) {
            Report record{};
            std::memcpy(&record, reports_.data() + at, sizeof record);
            if (record.kind == Report::not_started) {
                end.not_started = true;
                end.start_error = std::error_code(record.value, std::generic_category());
            } else if (record.kind == Report::ended) {
                ended = true;
                if (WIFEXITED(record.value)) end.exit_status = WEXITSTATUS(record.value);
            }
        }
        // The watchdog only exits by itself when it could not start the program.
        if (!end.not_started && !ended && WIFEXITED(watchdog_status)) end.not_started = true;
    }

    pid_t watchdog_;
    Fd output_read_;
    Fd error_read_;
    Fd report_read_;
    Fd lifeline_write_;
    std::size_t output_limit_;
    // The pipes still read, by stream; -1 once one has ended or is read no more.
    enum Stream : int { output_stream, errors_stream, report_stream, streams };
    int reading_[streams];
    std::string reports_;
    std::string output_;
    std::string errors_;
};

}  // namespace

std::filesystem::path find_program(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) {
        return executable_file(name) ? std::filesystem::path(name) : std::filesystem::path();
    }
    const char* path_variable = std::getenv("PATH");
    const std::string_view search =
        path_variable != nullptr ? std::string_view(path_variable) : "/bin:/usr/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string_view::npos) end = search.size();
        const std::string folder(search.substr(start, end - start));
        // An empty PATH entry would mean the working directory: a program found there is one
        // the folder being worked on may have planted, so it is never taken.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// A script names its interpreter in its first line; execve starts that, no shell between.
bool starts_through_interpreter(const std::filesystem::path&) {
    return false;
}

std::unique_ptr<StartedProgram> spawn_program(const std::filesystem::path& program,
                                              const ProgramRun& run, SpawnFailure& failure) {
    Pipes pipes;
    if (!open_pipes(pipes, failure.error)) {
        failure.program_start = false;
        return nullptr;
    }
    LaunchTexts texts;
    const Launch launch = make_launch(program, run, pipes, texts);
    const pid_t watchdog = fork_watchdog(launch);
    const int fork_error = errno;
    // The children's ends are theirs alone.
    pipes.output_write.reset();
    pipes.error_write.reset();
    pipes.report_write.reset();
    pipes.lifeline_read.reset();
    pipes.input.reset();
    if (watchdog < 0) {
        failure.error.assign(fork_error, std::generic_category());
        return nullptr;
    }
    // The watchdog does the same; whichever comes first, the group is there before we
    // might stop it.
    ::setpgid(watchdog, watchdog);
    return std::make_unique<WatchedProgram>(watchdog, pipes, run.output_limit);
}

}  // namespace kistel
