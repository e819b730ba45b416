#pragma once

// For the Windows parts of the platform only: finding the program's own window by its
// title (win32_window.cpp).

// windows.h first: the other headers build on its types.
#include <windows.h>

#include <string>

namespace kistel {

// The top-level window of this process with exactly `title`, never another program's;
// nullptr when there is none.
HWND own_window_titled(const std::string& title);

}  // namespace kistel
