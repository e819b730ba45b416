// Test-only window for the platform tests (see test_window.h). It sits in the tests'
// own platform folder: the one place of the tests that talks to Windows directly.

#include <windows.h>

#include "platform/utf8.h"
#include "tests/platform/test_window.h"

namespace kistel::test {

namespace {

constexpr wchar_t window_class[] = L"KistelTestWindow";

bool register_class_once() {
    static const bool registered = [] {
        WNDCLASSW window{};
        window.lpfnWndProc = DefWindowProcW;
        window.hInstance = GetModuleHandleW(nullptr);
        window.lpszClassName = window_class;
        return RegisterClassW(&window) != 0;
    }();
    return registered;
}

HWND as_window(std::intptr_t value) {
    return reinterpret_cast<HWND>(value);
}

void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

TestWindow::TestWindow(const std::string& title, TestWindowStart start) {
    if (!register_class_once()) return;
    const std::wstring wide_title = path_from_utf8(title).native();
    HWND window = CreateWindowExW(0, window_class, wide_title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return;
    handle_ = reinterpret_cast<std::intptr_t>(window);
    if (start == TestWindowStart::minimised) ShowWindow(window, SW_SHOWMINNOACTIVE);
    pump_messages();
}

TestWindow::~TestWindow() {
    if (handle_ == 0) return;
    DestroyWindow(as_window(handle_));
    pump_messages();
}

TestWindowState TestWindow::state() const {
    pump_messages();
    TestWindowState state;
    HWND window = as_window(handle_);
    state.exists = handle_ != 0 && IsWindow(window);
    if (!state.exists) return state;
    state.visible = IsWindowVisible(window) != 0;
    state.minimised = IsIconic(window) != 0;
    state.foreground = GetForegroundWindow() == window;
    return state;
}

}  // namespace kistel::test
