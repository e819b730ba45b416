#pragma once

// Where every widget of the main window stands at the window's nominal size, and how it
// follows when the window is resized.

class Fl_Text_Buffer;

namespace kistel {

class KistelGui;
struct WindowWidgets;

// The size the layout is written for.
inline constexpr int window_width = 1040;
inline constexpr int window_height = 760;

// How much larger than the nominal layout the window is drawn on a screen of `dpi` dots per
// inch: 1 below `smallest` x 96 (1.5 on X11, where the toolkit's sizes still read well at
// 120 DPI; 1.25 on Windows), and from there the DPI's share of 96 in steps of a quarter,
// rounded down.
double ui_scale_for_dpi(double dpi, double smallest = 1.5);

// Creates the window (not shown) with all its widgets and fills `widgets`. The status area
// shows `status_buffer`; every callback gets `gui` as its user data.
void build_window_widgets(WindowWidgets& widgets, Fl_Text_Buffer& status_buffer, KistelGui& gui);

}  // namespace kistel
