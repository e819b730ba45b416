// announce_to_desktop on Windows: the task bar button of the window flashes until the
// window comes to the front.

// windows.h first: the other headers build on its types.
#include <windows.h>

#include <string>

#include "platform/desktop_notice.h"
#include "platform/window.h"

namespace kistel {

namespace {

struct OwnWindowSearch {
    const std::string* title;
    HWND found;
};

// A top-level window of this process with exactly the title: not another program's.
BOOL CALLBACK check_own_window(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<OwnWindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    // The only title asked for is "Kistel", pure ASCII, so the ANSI call is exact.
    char title[64] = {};
    GetWindowTextA(window, title, static_cast<int>(sizeof title));
    if (*search.title != title) return TRUE;
    search.found = window;
    return FALSE;
}

HWND own_window_titled(const std::string& title) {
    OwnWindowSearch search{&title, nullptr};
    EnumWindows(check_own_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

bool window_in_front(const std::string& title) {
    const HWND window = own_window_titled(title);
    return window != nullptr && GetForegroundWindow() == window;
}

void announce_to_desktop(const std::string& window_title, const std::string&, const std::string&) {
    const HWND window = own_window_titled(window_title);
    if (window == nullptr) return;
    FLASHWINFO flash = {};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;  // until the window is in front
    flash.uCount = 0;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);
}

}  // namespace kistel
