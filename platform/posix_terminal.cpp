#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/command_line.h"
#include "platform/stop_signals.h"

namespace kistel {

namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void record_stop_signal(int number) {
    received_signal.store(number, std::memory_order_relaxed);
}

}  // namespace

bool is_terminal(StandardStream stream) {
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = record_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on, so no file operation fails for the signal alone;
    // the handler falls back to the default after one call, so a second Ctrl+C still ends
    // a run that is slow to stop.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignal stop_signal() {
    switch (received_signal.load(std::memory_order_relaxed)) {
        case SIGINT:
            return StopSignal::interrupt;
        case SIGTERM:
            return StopSignal::terminate;
        default:
            return StopSignal::none;
    }
}

}  // namespace kistel
