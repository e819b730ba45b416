// Win32 side of what only the window program needs: folders handed between two copies and
// the screen's DPI setting.

// windows.h first: the other headers build on its types.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/folder_handoff.h"
#include "platform/win32_own_window.h"
#include "platform/window.h"

namespace kistel {

namespace {

// Marks a WM_COPYDATA as a folder list of ours ("KSTL"); any other is left to the window.
constexpr ULONG_PTR folder_list_tag = 0x4B53544C;

// How long a sender waits for the running window's answer, in milliseconds.
constexpr UINT answer_limit = 5000;

TakeFolders folder_taker;
WNDPROC toolkit_procedure = nullptr;

LRESULT CALLBACK handoff_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data != nullptr && data->dwData == folder_list_tag) {
            // Only windows of this desktop can send it; the text is still checked as
            // untrusted before anything of it is used.
            std::vector<std::string> folders;
            const std::string_view text(static_cast<const char*>(data->lpData), data->cbData);
            const bool taken = data->lpData != nullptr && folder_list_from_text(text, folders) &&
                               folder_taker && folder_taker(folders);
            return taken ? TRUE : FALSE;
        }
    }
    return CallWindowProcW(toolkit_procedure, window, message, wparam, lparam);
}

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

}  // namespace

HWND own_window_titled(const std::string& title) {
    OwnWindowSearch search{&title, nullptr};
    EnumWindows(check_own_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HandoffResult hand_folders_to_window(const std::string& title,
                                     const std::vector<std::string>& folders) {
    HWND window = FindWindowA(nullptr, title.c_str());
    if (window == nullptr) return HandoffResult::no_window;
    std::string text = folder_list_text(folders);
    COPYDATASTRUCT data{};
    data.dwData = folder_list_tag;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = text.data();
    DWORD_PTR answer = FALSE;
    const LRESULT sent =
        SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, answer_limit, &answer);
    if (sent == 0 || answer != TRUE) return HandoffResult::refused;
    raise_window_titled(title);
    return HandoffResult::taken;
}

bool listen_for_folders(const std::string& title, TakeFolders take) {
    const HWND window = own_window_titled(title);
    if (window == nullptr) return false;
    folder_taker = std::move(take);
    if (toolkit_procedure == nullptr) {
        toolkit_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(handoff_procedure)));
    }
    return toolkit_procedure != nullptr;
}

bool handle_folder_handoff(const void*) {
    return false;
}

double desktop_dpi_setting() {
    // The system DPI as this process sees it. The program's manifest declares it DPI
    // aware, so Windows reports the display's scale (120 at 125 %) and leaves the
    // enlarging to the program, whose layout then draws sharply. A window moved to a
    // monitor of another scale keeps the scale it started with.
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 0;
}

double smallest_desktop_scale() {
    return 1.25;
}

}  // namespace kistel
