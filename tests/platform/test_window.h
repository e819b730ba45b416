#pragma once

// Test-only: a real top-level window, so that the tests of raise_window_titled have a
// window of the other copy to find. Only the Windows side has one; on X11 the window
// program's own tests cover raising.

#include <cstdint>
#include <string>

namespace kistel::test {

#ifdef _WIN32

struct TestWindowState {
    bool exists = false;
    bool visible = false;
    bool minimised = false;
    bool foreground = false;
};

enum class TestWindowStart { hidden, minimised };

class TestWindow {
  public:
    // Opens a top-level window titled `title` (UTF-8) in the given start state.
    TestWindow(const std::string& title, TestWindowStart start);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // False when the system gave no window (no window station or display).
    bool ok() const { return handle_ != 0; }

    // The window's state after the pending messages have been handled.
    TestWindowState state() const;

  private:
    std::intptr_t handle_ = 0;  // HWND
};

#endif

}  // namespace kistel::test
