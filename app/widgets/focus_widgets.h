#pragma once

// The list and the status area with the window's focus ring: the toolkit's list marks only
// its current line and its text display none at all.

#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Text_Display.H>

#include <functional>

namespace kistel {

// The stored projects' list. Inactive, it is drawn as an active one, its text in
// `placeholder_color`.
class ProjectList : public Fl_Hold_Browser {
  public:
    ProjectList(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
    int handle(int event) override;
    void draw() override;

    Fl_Color placeholder_color = FL_FOREGROUND_COLOR;
};

// The read-only status text. It takes the focus, so that the keyboard scrolls it (arrow
// keys, Page Up/Down, Home and End) and Ctrl+C copies a selected part.
class StatusDisplay : public Fl_Text_Display {
  public:
    StatusDisplay(int x, int y, int w, int h) : Fl_Text_Display(x, y, w, h) { set_visible_focus(); }
    int handle(int event) override;
    void draw() override;
    void resize(int x, int y, int w, int h) override;

    // How wide a line may be drawn without the display breaking it, whether or not the
    // scroll bar shows.
    int line_width() const;
    // Called after each change of size, so that a text laid out for a width can follow.
    std::function<void()> resized;
};

}  // namespace kistel
