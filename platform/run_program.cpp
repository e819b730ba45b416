// run_program's steps that are the same on every system: the program looked up and what is
// refused before a start, the time limit and the cancel watched while it runs, and the
// result put together, in words, from how it ended. Starting, reading and waiting are the
// system's (system_run_program.h).

#include "platform/run_program.h"

#include "platform/error_text.h"
#include "platform/system_run_program.h"

namespace kistel {

namespace {

// How often a running program's cancel is asked for and its time limit looked at.
constexpr std::chrono::milliseconds check_interval{50};

std::string start_failure(const ProgramRun& run, const std::error_code& error) {
    return run.arguments.front() + " konnte nicht gestartet werden: " + error_text(error);
}

// The program to start, as an absolute path; false, with `result` saying why, when there is
// none to start.
bool program_to_start(const ProgramRun& run, std::filesystem::path& program,
                      ProgramResult& result) {
    if (run.arguments.empty()) {
        result.failure = "kein Programm angegeben";
        return false;
    }
    program = find_program(run.arguments.front());
    if (program.empty()) {
        result.not_found = true;
        result.failure = run.arguments.front() + " ist nicht installiert (nicht im Suchpfad)";
        return false;
    }
    if (starts_through_interpreter(program)) {
        result.failure = run.arguments.front() + " ist eine Stapeldatei und wird nicht gestartet";
        return false;
    }
    // Found from where we stand; the program starts in its working folder.
    std::error_code absolute_error;
    program = std::filesystem::absolute(program, absolute_error);
    return true;
}

// Reads what the program prints until it has ended; a cancel or the time limit stops it
// (with every process it started) and is noted in `result`.
void watch(const ProgramRun& run, StartedProgram& started, ProgramResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    bool stopped = false;
    while (started.pump(check_interval)) {
        if (stopped) continue;
        if (run.cancelled && run.cancelled()) {
            result.cancelled = true;
        } else if (run.time_limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
        } else {
            continue;
        }
        started.stop();
        stopped = true;
    }
}

// The exit status counts only for a program that ended by itself.
void take_end(const ProgramRun& run, ProgramEnd end, ProgramResult& result) {
    result.output = std::move(end.output);
    result.errors = std::move(end.errors);
    if (end.wait_error) {
        result.failure = error_text(end.wait_error);
        return;
    }
    if (end.not_started) {
        result.started = false;
        result.failure = end.start_error ? start_failure(run, *end.start_error)
                                         : run.arguments.front() + " konnte nicht gestartet werden";
        return;
    }
    if (end.exit_status && !result.timed_out && !result.cancelled) {
        result.exit_status = *end.exit_status;
    }
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    std::filesystem::path program;
    if (!program_to_start(run, program, result)) return result;
    SpawnFailure failure;
    const std::unique_ptr<StartedProgram> started = spawn_program(program, run, failure);
    if (!started) {
        result.failure =
            failure.program_start ? start_failure(run, failure.error) : error_text(failure.error);
        return result;
    }
    result.started = true;
    watch(run, *started, result);
    take_end(run, started->reap(), result);
    return result;
}

}  // namespace kistel
