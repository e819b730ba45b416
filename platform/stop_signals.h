#pragma once

// Stop requests from outside: Ctrl+C, termination and the terminal going away
// (posix_terminal.cpp, win32_terminal.cpp), and the files a process that is ended at once
// removes on its way out.

#include <filesystem>
#include <string_view>

namespace kistel {

enum class StopSignal {
    none,
    interrupt,  // Ctrl+C: SIGINT, or the console's Ctrl+C and Ctrl+Break on Windows
    terminate,  // SIGTERM
    hangup,     // SIGHUP: the terminal was closed
};

// From now on the first interrupt, termination or hangup request only records itself, for
// stop_signal() to report, so that the caller can stop its work cleanly, and writes
// `notice` (may be empty) to standard error at once. A second request ends the process
// at once, removing the files given to remove_at_sudden_exit first, with exit status 128
// plus the signal's number (130 for Ctrl+C on Windows). A request the process was started
// to ignore (nohup, a background job) stays ignored.
void catch_stop_signals(std::string_view notice = {});

// For a program that has no clean way to stop from outside (the window): every request
// ends the process at once, as a second one does after catch_stop_signals().
void end_at_stop_signals();

// The first request recorded since catch_stop_signals(); none before any.
StopSignal stop_signal();

// A file that must not outlive a process ended at once by a stop request: such an end
// removes it first, if its name still leads to the file it named here. The token is for
// forget_at_sudden_exit; -1 when the file is not there (or too many are listed), and
// then nothing is removed for it.
int remove_at_sudden_exit(const std::filesystem::path& path);
void forget_at_sudden_exit(int token);

}  // namespace kistel
