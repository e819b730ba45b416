// announce_to_desktop on Windows: the task bar button of the window flashes until the
// window comes to the front.

// windows.h first: the other headers build on its types.
#include <windows.h>

#include <string>

#include "platform/desktop_notice.h"
#include "platform/win32_own_window.h"
#include "platform/window.h"

namespace kistel {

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
