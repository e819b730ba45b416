#pragma once

// The system's side of run_program, one per system (posix_run_program.cpp,
// win32_run_program.cpp): looking a program up, starting it, reading what it prints,
// stopping it and waiting for its end. run_program.cpp does the rest: what is refused
// before a start, the time limit and the cancel watched, the result and its words. Only the
// platform layer includes this.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/run_program.h"

namespace kistel {

// Why a program could not be started. `program_start` false: what failed only made ready
// for the start (the pipes), and the words for it name no program.
struct SpawnFailure {
    std::error_code error;
    bool program_start = true;
};

// What a started program printed and how it ended.
struct ProgramEnd {
    std::string output;
    std::string errors;
    std::optional<int> exit_status;  // it ended by itself with this status
    // It turned out never to have run (its working folder missing, not a program), for
    // `start_error` when the system said why.
    bool not_started = false;
    std::optional<std::error_code> start_error;
    std::error_code wait_error;  // the wait for it failed: how it ended is not known
};

// A program from its start until it has been waited for.
class StartedProgram {
  public:
    virtual ~StartedProgram() = default;

    // Waits `interval` at most for output or the program's end and takes what came. False
    // once nothing is left to wait for.
    virtual bool pump(std::chrono::milliseconds interval) = 0;
    // Stops the program with everything it started; pump then runs out.
    virtual void stop() = 0;
    // Once pump has run out: waits for the program, stops whatever it left running.
    virtual ProgramEnd reap() = 0;
};

// Starts `program` (an absolute path) with the run's arguments after the first, its
// environment changes and its working folder. Nothing, with `failure` set, when it could
// not be started.
std::unique_ptr<StartedProgram> spawn_program(const std::filesystem::path& program,
                                              const ProgramRun& run, SpawnFailure& failure);

// True for a program the system would start through its command interpreter (a batch file
// on Windows): none is started, since no argument vector survives that interpreter's
// quoting.
bool starts_through_interpreter(const std::filesystem::path& program);

}  // namespace kistel
