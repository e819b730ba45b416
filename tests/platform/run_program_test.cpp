#include "platform/run_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

// Text-mode output on Windows ends its lines in CR LF.
std::string lines(std::string text) {
    std::erase(text, '\r');
    return text;
}

ProgramRun child(std::vector<std::string> arguments) {
    ProgramRun run;
    run.arguments = {RUN_PROGRAM_CHILD};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run;
}

TEST(RunProgram, ArgumentsArriveAsGivenWithoutAShell) {
    // Each text a shell would act on reaches the program as one plain argument.
    const std::vector<std::string> arguments = {
        "a b", "$(touch pwned)", "x;y", "\"q\"", "back\\slash\\", "", "*", "Grüße"};
    ProgramRun run = child({"echo"});
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run_program(run);
    ASSERT_TRUE(result.succeeded()) << result.failure << result.errors;
    std::string expected;
    for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
    EXPECT_EQ(lines(result.output), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(RunProgram, ExitStatusAndEmptyInput) {
    const ProgramResult failed = run_program(child({"exit", "3"}));
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exit_status, 3);
    EXPECT_FALSE(failed.succeeded());

    const ProgramResult input = run_program(child({"stdin"}));
    ASSERT_TRUE(input.succeeded());
    EXPECT_EQ(input.output, "0");
}

TEST(RunProgram, EnvironmentChangesAndWorkingDirectory) {
    ProgramRun set = child({"env", "KISTEL_RUN_TEST"});
    set.environment = {{"KISTEL_RUN_TEST", "wert"}};
    EXPECT_EQ(run_program(set).output, "=wert");

    ProgramRun removed = child({"env", "PATH"});
    removed.environment = {{"PATH", std::nullopt}};
    EXPECT_EQ(run_program(removed).output, "unset");

    const std::filesystem::path folder = std::filesystem::path(KISTEL_TEST_TMP) / "run-cwd";
    std::filesystem::create_directories(folder);
    ProgramRun in_folder = child({"cwd"});
    in_folder.working_dir = folder;
    EXPECT_EQ(run_program(in_folder).output, "run-cwd");
}

TEST(RunProgram, BothStreamsAreDrainedAndCappedAtTheLimit) {
    ProgramRun run = child({"spew", "1048576"});
    run.output_limit = 100000;
    const ProgramResult result = run_program(run);
    ASSERT_TRUE(result.succeeded()) << result.failure;
    EXPECT_EQ(result.output.size(), 100000u);
    EXPECT_EQ(result.errors.size(), 100000u);
}

TEST(RunProgram, TimeLimitAndCancelStopTheProgram) {
    ProgramRun limited = child({"hang"});
    limited.time_limit = std::chrono::milliseconds(200);
    const ProgramResult timed_out = run_program(limited);
    EXPECT_TRUE(timed_out.started);
    EXPECT_TRUE(timed_out.timed_out);
    EXPECT_FALSE(timed_out.succeeded());

    std::atomic<int> asked{0};
    ProgramRun cancelled = child({"hang"});
    cancelled.cancelled = [&] { return ++asked > 3; };
    const ProgramResult stopped = run_program(cancelled);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.exit_status, -1);
}

TEST(RunProgram, RunsOnSeveralThreadsAtOnceEachGetTheirOwn) {
    // Each run's pipes are open while the other threads start theirs.
    constexpr int threads = 8;
    constexpr int runs = 4;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &failures] {
            for (int i = 0; i < runs; ++i) {
                const std::string mark = std::to_string(t) + "-" + std::to_string(i);
                const ProgramResult echoed = run_program(child({"echo", mark}));
                if (!echoed.succeeded() || lines(echoed.output) != "[" + mark + "]\n")
                    failures[t] += mark + ": " + echoed.output + echoed.failure + "; ";
                const ProgramResult exited = run_program(child({"exit", std::to_string(t + 1)}));
                if (exited.exit_status != t + 1) failures[t] += mark + ": exit status; ";
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(RunProgram, ARelativeProgramIsFoundFromTheCallerNotFromItsWorkingDirectory) {
    const std::filesystem::path relative =
        std::filesystem::path(".") /
        std::filesystem::relative(std::filesystem::absolute(RUN_PROGRAM_CHILD));
    test::TempDir dir;
    ProgramRun run;
    run.arguments = {path_to_utf8(relative), "cwd"};
    run.working_dir = dir.path();
    const ProgramResult result = run_program(run);
    ASSERT_TRUE(result.succeeded()) << result.failure;
    EXPECT_EQ(result.output, path_to_utf8(dir.path().filename()));
}

TEST(RunProgram, WhatCannotStartIsReportedAsNotStarted) {
    test::TempDir dir;
#ifdef _WIN32
    const std::filesystem::path no_program = dir / "kein-programm.exe";
#else
    const std::filesystem::path no_program = dir / "kein-programm";
#endif
    test::write_file(no_program, "nur Text, kein Programm\n");
    std::filesystem::permissions(no_program, std::filesystem::perms::owner_all);
    ProgramRun not_a_program;
    not_a_program.arguments = {path_to_utf8(no_program)};

    ProgramRun no_folder = child({"cwd"});
    no_folder.working_dir = dir / "fehlt";

    for (const ProgramRun& run : {not_a_program, no_folder}) {
        SCOPED_TRACE(run.arguments.front());
        const ProgramResult result = run_program(run);
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.not_found);
        EXPECT_EQ(result.exit_status, -1);
        EXPECT_NE(result.failure.find(run.arguments.front() + " konnte nicht gestartet werden: "),
                  std::string::npos)
            << result.failure;
    }
}

TEST(RunProgram, WhatIsRefusedBeforeAStartIsNamed) {
    const ProgramResult nothing = run_program(ProgramRun{});
    EXPECT_FALSE(nothing.started);
    EXPECT_FALSE(nothing.not_found);
    EXPECT_EQ(nothing.exit_status, -1);
    EXPECT_EQ(nothing.failure, "kein Programm angegeben");

    // On Windows a batch file would run through cmd.exe, whose quoting no argument vector
    // survives; elsewhere the ending means nothing and the script runs as any other.
    test::TempDir dir;
    for (const std::string name : {"script.bat", "SCRIPT.CMD"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path script = dir / name;
#ifdef _WIN32
        test::write_file(script, "@echo off\r\necho ran\r\n");
#else
        test::write_file(script, "#!/bin/sh\necho ran\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
#endif
        ProgramRun run;
        run.arguments = {path_to_utf8(script)};
        const ProgramResult result = run_program(run);
#ifdef _WIN32
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.not_found);
        EXPECT_EQ(result.failure,
                  path_to_utf8(script) + " ist eine Stapeldatei und wird nicht gestartet");
        EXPECT_EQ(result.output, "");
#else
        EXPECT_TRUE(result.succeeded()) << result.failure;
        EXPECT_EQ(result.output, "ran\n");
#endif
    }
}

TEST(RunProgram, AMissingProgramIsNamed) {
    ProgramRun run;
    run.arguments = {"kistel-no-such-program-here"};
    const ProgramResult result = run_program(run);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.not_found);
    EXPECT_NE(result.failure.find("kistel-no-such-program-here ist nicht installiert"),
              std::string::npos);
    EXPECT_TRUE(find_program("kistel-no-such-program-here").empty());
}

#ifndef _WIN32

// The tests below look at processes through the shell and /proc, as `ps` would.

std::string quoted(const std::string& text) {
    return test::shell_word(text);
}

std::string shell_command(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& word : command) line += (line.empty() ? "" : " ") + quoted(word);
    return line;
}

// The whitespace-separated numbers in `file`.
std::vector<long> numbers_in(const std::filesystem::path& file) {
    std::istringstream in(test::read_file(file));
    std::vector<long> numbers;
    for (long number = 0; in >> number;) numbers.push_back(number);
    return numbers;
}

// Starts `command` beside the test, not waited for; its process id, 0 when it did not start.
long start_in_background(const std::vector<std::string>& command,
                         const std::filesystem::path& pid_file) {
    const std::string line = "(" + shell_command(command) + ") >/dev/null 2>&1 </dev/null & " +
                             "echo $! >" + quoted(path_to_utf8(pid_file));
    if (std::system(line.c_str()) != 0) return 0;
    const std::vector<long> pid = numbers_in(pid_file);
    return pid.size() == 1 ? pid.front() : 0;
}

// The fields of /proc/PID/stat after the command name: state, parent, ...; empty once the
// process is gone.
std::vector<std::string> stat_fields(long pid) {
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream in(stat.substr(name_end + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field && fields.size() < 2;) fields.push_back(field);
    return fields;
}

// A process that has ended but was not waited for yet (its parent was killed too) counts
// as gone.
bool running(long pid) {
    const std::vector<std::string> fields = stat_fields(pid);
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

bool any_running(const std::vector<long>& pids) {
    for (const long pid : pids) {
        if (running(pid)) return true;
    }
    return false;
}

std::string command_name(long pid) {
    std::string name = test::read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

std::vector<long> descendants(long ancestor) {
    std::multimap<long, long> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> fields = stat_fields(std::stol(name));
        if (fields.size() == 2) children.emplace(std::stol(fields[1]), std::stol(name));
    }
    std::vector<long> found;
    std::vector<long> parents = {ancestor};
    while (!parents.empty()) {
        const long parent = parents.back();
        parents.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            found.push_back(child->second);
            parents.push_back(child->second);
        }
    }
    return found;
}

void kill_hard(long pid) {
    const std::string line = "kill -KILL " + std::to_string(pid) + " 2>/dev/null";
    [[maybe_unused]] const int status = std::system(line.c_str());
}

// Asks `condition` until it holds, for twenty seconds at most: a generous bound, not a
// measure of speed.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Whatever a test started and a failed check left running, killed when the test ends.
struct Leftovers {
    std::vector<long> pids;
    ~Leftovers() {
        for (const long pid : pids) {
            if (running(pid)) kill_hard(pid);
        }
    }
};

bool processes_readable() {
    return std::filesystem::exists("/proc/self/stat");
}

// A shell that starts a sleeping grandchild, writes its own and the grandchild's process
// id into `pids` (whole, by a rename) and then does what `tail` says.
std::string family_script(const std::filesystem::path& pids, const std::string& tail) {
    const std::string part = quoted(path_to_utf8(pids) + ".part");
    return "sleep 600 </dev/null >/dev/null 2>&1 & echo $$ $! >" + part + " && mv " + part + " " +
           quoted(path_to_utf8(pids)) + "; " + tail;
}

TEST(RunProgram, TheProgramsEndPassesThroughUnchanged) {
    const struct {
        std::string script;
        int exit_status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"exit 255", 255},
        // Killed by a signal: no exit status, as for any program that did not end by itself.
        {"kill -KILL $$", -1},
        {"kill -TERM $$", -1},
        {"kill -SEGV $$", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ProgramRun run;
        run.arguments = {"sh", "-c", c.script};
        const ProgramResult result = run_program(run);
        EXPECT_TRUE(result.started) << result.failure;
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.succeeded(), c.exit_status == 0);
    }
}

TEST(RunProgram, WhatTheProgramStartedEndsWithTheRun) {
    if (!processes_readable()) GTEST_SKIP() << "no /proc to see processes in";
    const struct {
        std::string tail;
        bool cancel;
    } cases[] = {
        // Stopped while both run.
        {"wait", true},
        // The program ends by itself and leaves its child running, with no pipe of ours.
        {"exit 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        test::TempDir dir;
        const std::filesystem::path pids = dir / "pids";
        ProgramRun run;
        run.arguments = {"sh", "-c", family_script(pids, c.tail)};
        if (c.cancel) run.cancelled = [&] { return std::filesystem::exists(pids); };
        const ProgramResult result = run_program(run);
        EXPECT_EQ(result.cancelled, c.cancel) << result.failure << result.errors;
        Leftovers family{numbers_in(pids)};
        ASSERT_EQ(family.pids.size(), 2u) << test::read_file(pids);
        EXPECT_TRUE(eventually([&] { return !any_running(family.pids); }));
    }
}

TEST(RunProgram, AKilledCallerTakesTheProgramAndWhatItStartedAlong) {
    if (!processes_readable()) GTEST_SKIP() << "no /proc to see processes in";
    test::TempDir dir;
    const std::filesystem::path pids = dir / "pids";
    Leftovers caller;
    caller.pids.push_back(start_in_background(
        {RUN_PROGRAM_CHILD, "run", "-", "sh", "-c", family_script(pids, "wait")}, dir / "caller"));
    ASSERT_NE(caller.pids.front(), 0);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pids); }));
    Leftovers family{numbers_in(pids)};
    ASSERT_EQ(family.pids.size(), 2u) << test::read_file(pids);
    // Both still there: nothing ends them but the caller's death.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(running(family.pids[0]) && running(family.pids[1]));

    kill_hard(caller.pids.front());
    EXPECT_TRUE(eventually([&] { return !any_running(family.pids); }))
        << "still running: " << (running(family.pids[0]) ? "the program " : "")
        << (running(family.pids[1]) ? "its child" : "");
}

// Accepts connections on a port of 127.0.0.1 and never answers; writes the port into the
// first argument's file and touches the second's on each connection; ends by itself after
// two minutes.
const char* const silent_server = R"(
import os, socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
server.settimeout(0.2)
with open(sys.argv[1] + ".part", "w") as port:
    port.write(str(server.getsockname()[1]))
os.rename(sys.argv[1] + ".part", sys.argv[1])
held = []
end = time.monotonic() + 120
while time.monotonic() < end:
    try:
        held.append(server.accept()[0])
        open(sys.argv[2], "w").close()
    except socket.timeout:
        pass
)";

TEST(RunProgram, AKilledCallerTakesGitAndItsRemoteHelperAlong) {
    if (!processes_readable()) GTEST_SKIP() << "no /proc to see processes in";
    if (find_program("git").empty()) GTEST_SKIP() << "git is not installed";
    if (find_program("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    test::TempDir dir;
    const std::filesystem::path port_file = dir / "port";
    const std::filesystem::path connected = dir / "connected";
    Leftovers server;
    server.pids.push_back(start_in_background(
        {"python3", "-c", silent_server, path_to_utf8(port_file), path_to_utf8(connected)},
        dir / "server"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(port_file); }));
    const std::vector<long> port = numbers_in(port_file);
    ASSERT_EQ(port.size(), 1u);

    std::filesystem::create_directory(dir / "clone");
    Leftovers caller;
    caller.pids.push_back(start_in_background(
        {RUN_PROGRAM_CHILD, "run", path_to_utf8(dir / "clone"), "--set", "GIT_TERMINAL_PROMPT=0",
         "--set", "GIT_CONFIG_NOSYSTEM=1", "--set", "GIT_CONFIG_GLOBAL=/dev/null", "--set",
         "no_proxy=*", "--set", "NO_PROXY=*", "git", "clone",
         "http://127.0.0.1:" + std::to_string(port.front()) + "/x.git"},
        dir / "caller"));
    ASSERT_NE(caller.pids.front(), 0);
    // git hands the transfer to git-remote-http, which connects and waits for an answer.
    Leftovers started;
    const bool waiting = eventually([&] {
        if (!std::filesystem::exists(connected)) return false;
        started.pids = descendants(caller.pids.front());
        for (const long pid : started.pids) {
            if (command_name(pid) == "git-remote-http") return true;
        }
        return false;
    });
    ASSERT_TRUE(waiting) << test::read_file(dir / "clone");
    std::string names;
    for (const long pid : started.pids) names += command_name(pid) + " ";
    EXPECT_NE(names.find("git "), std::string::npos) << names;

    kill_hard(caller.pids.front());
    EXPECT_TRUE(eventually([&] { return !any_running(started.pids); })) << names;
}

#endif  // !_WIN32

}  // namespace
}  // namespace kistel
