#pragma once

// Starting another program (git, svn, hg) and collecting what it prints. The program is
// started from an argument vector, never through a shell, so no argument can change what
// runs; its standard input is empty, so a program that would ask a question gets an end
// of input instead of waiting for an answer nobody gives.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kistel {

struct ProgramRun {
    // arguments[0] names the program: a bare name is looked up on PATH.
    std::vector<std::string> arguments;
    // Where the program starts; empty: the caller's. A program named by a relative path is
    // still looked for from the caller's.
    std::filesystem::path working_dir;
    // Changes to the caller's environment: a value sets the variable, no value removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // The program (with every process it started) is stopped when it runs longer; zero:
    // no limit.
    std::chrono::milliseconds time_limit{0};
    // Asked about twenty times a second while the program runs; true stops it.
    std::function<bool()> cancelled;
    // What is kept of each output stream; the rest is read and dropped.
    std::size_t output_limit = std::size_t{1} << 20;
};

struct ProgramResult {
    bool started = false;    // false: `failure` says why (for one, the program is missing)
    bool not_found = false;  // the program is not on PATH
    bool timed_out = false;
    bool cancelled = false;
    int exit_status = -1;  // its exit status when it ended by itself; -1 otherwise
    std::string output;    // standard output
    std::string errors;    // standard error
    std::string failure;

    bool succeeded() const { return started && !timed_out && !cancelled && exit_status == 0; }
};

// Runs the program to its end (or until the time limit or a cancel) and waits for it.
// Should the calling process end first, however it ends (killed, crashed), the program
// and every process it started are stopped with it.
ProgramResult run_program(const ProgramRun& run);

// The full path of the program `name` would start, as run_program looks it up; empty when
// there is none.
std::filesystem::path find_program(const std::string& name);

}  // namespace kistel
