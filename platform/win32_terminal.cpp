#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/stop_signals.h"

namespace kistel {

namespace {

std::atomic<int> received{0};  // the first StopSignal recorded, as a number
bool end_at_once = false;      // set before the handler is installed

char notice_text[256];
DWORD notice_length = 0;

// The files a sudden end removes; a slot is read only while it is `listed`.
enum SlotState : int { slot_free, slot_filling, slot_listed };
struct Leftover {
    std::atomic<int> state{slot_free};
    wchar_t path[32768] = {};
};
constexpr int leftover_slots = 16;
Leftover leftovers[leftover_slots];

// The part file is opened with FILE_SHARE_DELETE, so it can go while still open; it
// disappears once the process has closed it on its way out.
void remove_leftovers() {
    for (Leftover& slot : leftovers) {
        if (slot.state.load() == slot_listed) DeleteFileW(slot.path);
    }
}

// Called on a thread of its own that the system starts for the console event.
BOOL WINAPI on_console_event(DWORD event) {
    const bool break_event = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // Log-off and shutdown go to the default handling; they are not about this console.
    if (!break_event && event != CTRL_CLOSE_EVENT) return FALSE;
    const int signal = break_event ? static_cast<int>(StopSignal::interrupt)
                                   : static_cast<int>(StopSignal::hangup);
    int none = 0;
    if (!end_at_once && received.compare_exchange_strong(none, signal)) {
        if (notice_length > 0) {
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), notice_text, notice_length, &written,
                      nullptr);
        }
        // The console being closed ends the process soon whatever the handler does.
        if (break_event) return TRUE;
    }
    remove_leftovers();
    ExitProcess(break_event ? 130 : 129);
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

void catch_stop_signals(std::string_view notice) {
    notice_length = static_cast<DWORD>(std::min(notice.size(), sizeof notice_text));
    std::memcpy(notice_text, notice.data(), notice_length);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_at_stop_signals() {
    end_at_once = true;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignal stop_signal() {
    return static_cast<StopSignal>(received.load());
}

int remove_at_sudden_exit(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.size() >= std::size(leftovers[0].path)) return -1;
    if (GetFileAttributesW(text.c_str()) == INVALID_FILE_ATTRIBUTES) return -1;
    for (int token = 0; token < leftover_slots; ++token) {
        Leftover& slot = leftovers[token];
        int expected = slot_free;
        if (!slot.state.compare_exchange_strong(expected, slot_filling)) continue;
        std::memcpy(slot.path, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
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
