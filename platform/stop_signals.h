#pragma once

// Stop requests from outside: Ctrl+C and termination (posix_terminal.cpp,
// win32_terminal.cpp).

namespace kistel {

enum class StopSignal {
    none,
    interrupt,  // Ctrl+C: SIGINT, or the console's Ctrl+C and Ctrl+Break on Windows
    terminate,  // SIGTERM
};

// From now on the first interrupt or termination request only records itself, for
// stop_signal() to report, so that the caller can stop its work cleanly; a second one ends
// the process as if this had never been called.
void catch_stop_signals();

// The first request recorded since catch_stop_signals(); none before any.
StopSignal stop_signal();

}  // namespace kistel
