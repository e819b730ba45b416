#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/command_line.h"
#include "platform/stop_signals.h"

namespace kistel {

namespace {

const int stop_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free, so the handler may store into it.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Written by the handler with one write call; set before the handler is installed.
char notice_text[256];
std::size_t notice_length = 0;

// The files a sudden end removes. A slot is filled while it is `filling`, and only a
// slot that is `listed` is read by the handler.
enum SlotState : int { slot_free, slot_filling, slot_listed };
struct Leftover {
    std::atomic<int> state{slot_free};
    dev_t device = 0;
    ino_t inode = 0;
    char path[PATH_MAX] = {};
};
constexpr int leftover_slots = 16;
Leftover leftovers[leftover_slots];

// Only async-signal-safe calls from here to the end of the process.
[[noreturn]] void end_now(int number) {
    for (Leftover& slot : leftovers) {
        if (slot.state.load() != slot_listed) continue;
        struct stat now {};
        // Another file put under the name is not ours to remove, nor a link, which may
        // have been given the number of the file removed before it.
        if (lstat(slot.path, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == slot.device &&
            now.st_ino == slot.inode) {
            unlink(slot.path);
        }
    }
    _exit(128 + number);
}

extern "C" void record_stop_signal(int number) {
    int none = 0;
    if (!received_signal.compare_exchange_strong(none, number)) end_now(number);
    if (notice_length > 0) {
        const ssize_t ignored = write(STDERR_FILENO, notice_text, notice_length);
        (void)ignored;
    }
}

extern "C" void end_at_stop_signal(int number) {
    end_now(number);
}

void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // The other stop signals wait while one is handled, so a second one always finds the
    // first one recorded.
    sigemptyset(&action.sa_mask);
    for (const int number : stop_signal_numbers) sigaddset(&action.sa_mask, number);
    // Interrupted reads and writes go on, so no file operation fails for the signal alone.
    action.sa_flags = SA_RESTART;
    for (const int number : stop_signal_numbers) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
    // A notice or a line for a reader that has gone (a closed pipe, a terminal) fails the
    // write instead of ending the process with its files left behind.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

bool is_terminal(StandardStream stream) {
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void catch_stop_signals(std::string_view notice) {
    notice_length = std::min(notice.size(), sizeof notice_text);
    std::memcpy(notice_text, notice.data(), notice_length);
    install(record_stop_signal);
}

void end_at_stop_signals() {
    install(end_at_stop_signal);
}

StopSignal stop_signal() {
    switch (received_signal.load(std::memory_order_relaxed)) {
        case SIGINT:
            return StopSignal::interrupt;
        case SIGTERM:
            return StopSignal::terminate;
        case SIGHUP:
            return StopSignal::hangup;
        default:
            return StopSignal::none;
    }
}

int remove_at_sudden_exit(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return -1;
    struct stat now {};
    if (lstat(text.c_str(), &now) != 0) return -1;
    for (int token = 0; token < leftover_slots; ++token) {
        Leftover& slot = leftovers[token];
        int expected = slot_free;
        if (!slot.state.compare_exchange_strong(expected, slot_filling)) continue;
        slot.device = now.st_dev;
        slot.inode = now.st_ino;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(slot_listed);
        return token;
    }
    return -1;
}

void forget_at_sudden_exit(int token) {
    if (token < 0 || token >= leftover_slots) return;
    leftovers[token].state.store(slot_free);
}

}  // namespace kistel
