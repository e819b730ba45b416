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

// Where the left half's rows stand below the folder fields, for `switch_rows` rows of
// switches: each row past the third moves what follows down by one row's pitch and takes
// that height from the status area, which still ends where it does.
struct FormColumn {
    int switch_rows = 3;

    constexpr int switch_y(int row) const { return row == 0 ? 310 : 336 + (row - 1) * 28; }
    constexpr int patterns_caption_y() const { return switch_y(switch_rows - 1) + 26; }
    constexpr int patterns_y() const { return patterns_caption_y() + 20; }
    constexpr int actions_y() const { return patterns_y() + 46; }
    constexpr int status_buttons_y() const { return actions_y() + 46; }  // "Kopieren"
    constexpr int status_caption_y() const { return actions_y() + 54; }
    constexpr int status_y() const { return actions_y() + 76; }
    constexpr int status_h() const { return 706 - status_y(); }
    // The smallest window that still shows every control, the status area three lines.
    constexpr int smallest_window_height() const { return 646 + (switch_rows - 3) * 28; }
};

// The column as the form's switches lay it out.
FormColumn form_column();

// How much larger than the nominal layout the window is drawn on a screen of `dpi` dots per
// inch: 1 below `smallest` x 96 (1.5 on X11, where the toolkit's sizes still read well at
// 120 DPI; 1.25 on Windows), and from there the DPI's share of 96 in steps of a quarter,
// rounded down.
double ui_scale_for_dpi(double dpi, double smallest = 1.5);

// Creates the window (not shown) with all its widgets and fills `widgets`. The status area
// shows `status_buffer`; every callback gets `gui` as its user data.
void build_window_widgets(WindowWidgets& widgets, Fl_Text_Buffer& status_buffer, KistelGui& gui);

}  // namespace kistel
