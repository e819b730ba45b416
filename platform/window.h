#pragma once

// The window program's dealings with the desktop's windows (x11_window.cpp on Linux,
// win32_platform.cpp, win32_window.cpp and win32_notice.cpp on Windows).

#include <string>

namespace kistel {

// Finds a top-level window whose title is exactly `title`, restores it if it is
// minimised, raises it and gives it the focus. False when no such window exists.
bool raise_window_titled(const std::string& title);

// True when the top-level window whose title is exactly `title` has the keyboard focus
// (it, or a window inside it): the user has it in front. False when another window has it,
// when none does, and when there is no such window.
bool window_in_front(const std::string& title);

// The desktop's text resolution setting in dots per inch (Xft.dpi among the X resources,
// the system DPI as the process sees it on Windows); 0 when none is set.
double desktop_dpi_setting();

// The smallest share of 96 DPI from which that setting enlarges the window: 1.5 on X11,
// where a DPI of 120 is common and the toolkit's sizes still read well there; 1.25 on
// Windows, whose users choose 125 % as a scale of its own, and whose system leaves the
// scaling to the program (it declares itself DPI aware).
double smallest_desktop_scale();

}  // namespace kistel
