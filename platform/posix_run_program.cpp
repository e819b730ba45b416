// run_program on POSIX: posix_spawn (safe beside other threads, unlike a bare fork in a
// program that allocates), the child in a process group of its own so that a time limit
// or a cancel stops everything it started, and poll() over both output pipes so that
// neither can fill up and stall the program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/run_program.h"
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

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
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

ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    if (run.arguments.empty()) {
        result.failure = "kein Programm angegeben";
        return result;
    }
    const std::filesystem::path program = find_program(run.arguments.front());
    if (program.empty()) {
        result.not_found = true;
        result.failure = run.arguments.front() + " ist nicht installiert (nicht im Suchpfad)";
        return result;
    }

    int output_pipe[2];
    int error_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        result.failure = error_text(std::error_code(errno, std::generic_category()));
        return result;
    }
    Fd output_read(output_pipe[0]);
    Fd output_write(output_pipe[1]);
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        result.failure = error_text(std::error_code(errno, std::generic_category()));
        return result;
    }
    Fd error_read(error_pipe[0]);
    Fd error_write(error_pipe[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, output_write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions_, error_write.get(), 2);
    const std::string working_dir = path_to_utf8(run.working_dir);
    if (!run.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions_, working_dir.c_str());
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    posix_spawnattr_setflags(
        &setup.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> arguments = run.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = program_environment(run);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string program_text = program.string();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program_text.c_str(), &setup.actions_,
                                    &setup.attributes_, argv.data(), envp.data());
    output_write.reset();
    error_write.reset();
    if (spawned != 0) {
        result.failure = run.arguments.front() + " konnte nicht gestartet werden: " +
                         error_text(std::error_code(spawned, std::generic_category()));
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    bool stopped = false;
    pollfd watched[2] = {{output_read.get(), POLLIN, 0}, {error_read.get(), POLLIN, 0}};
    char buffer[16384];
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const int ready = ::poll(watched, 2, 50);
        if (ready < 0 && errno != EINTR) break;
        for (pollfd& stream : watched) {
            if (stream.fd < 0 || (stream.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                stream.fd = -1;
                continue;
            }
            std::string& into = &stream == &watched[0] ? result.output : result.errors;
            append_limited(into, buffer, static_cast<std::size_t>(got), run.output_limit);
        }
        if (stopped) continue;
        if (run.cancelled && run.cancelled()) {
            result.cancelled = true;
        } else if (run.time_limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
        } else {
            continue;
        }
        // The whole group: git and svn hand the network to helper processes of their own.
        ::kill(-child, SIGKILL);
        stopped = true;
        // A grandchild that left the group may still hold a pipe open; stop reading.
        watched[0].fd = -1;
        watched[1].fd = -1;
    }

    // Waited for without reaping it first, so that its process group cannot be taken by a
    // new process before whatever it left running in the group is stopped.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) break;
    }
    if (!stopped) ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            result.failure = error_text(std::error_code(errno, std::generic_category()));
            return result;
        }
    }
    if (!result.timed_out && !result.cancelled && WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace kistel
