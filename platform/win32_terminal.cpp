#include <windows.h>

#include <atomic>

#include "platform/command_line.h"
#include "platform/stop_signals.h"

namespace kistel {

namespace {

std::atomic<bool> interrupted{false};

// Called on a thread of its own that the system starts for the console event.
BOOL WINAPI record_console_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The second request goes on to the default handler, which ends the process.
    return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

// Only a console has a console mode; a file, a pipe or the NUL device has none.
bool is_terminal(StandardStream stream) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void catch_stop_signals() {
    SetConsoleCtrlHandler(record_console_break, TRUE);
}

StopSignal stop_signal() {
    return interrupted.load() ? StopSignal::interrupt : StopSignal::none;
}

}  // namespace kistel
