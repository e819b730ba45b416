#pragma once

// Helpers for tests that run the real toolkit on a display.

#include <functional>
#include <string>
#include <vector>

class Fl_Widget;
class Fl_Window;

namespace kistel::test {

// The variable the default archive root is found from: the user's profile folder on
// Windows, the home folder elsewhere.
#ifdef _WIN32
inline constexpr const char* profile_variable = "USERPROFILE";
#else
inline constexpr const char* profile_variable = "HOME";
#endif

// True when an X display (or the desktop on Windows) can be opened; the window tests skip
// otherwise.
bool have_display();

// Runs the event loop until `done` holds; false when it still does not hold after
// `limit_seconds` (a safety net against a hang, not a measurement).
bool run_until(const std::function<bool()>& done, double limit_seconds = 60);

// Redraws the window now and reads back a rectangle of it: 3 bytes (red, green, blue) per
// pixel, rows top to bottom.
std::vector<unsigned char> drawn_pixels(Fl_Window& window, int x, int y, int w, int h);

// The same rectangle as it stands on the display once the pending damage is drawn,
// without redrawing anything else: what a user sees after an event.
std::vector<unsigned char> shown_pixels(Fl_Window& window, int x, int y, int w, int h);

// User input as the toolkit hands it over from the display, sent through `window` so that
// it takes the same way to a widget: the pointer events to the widget under the pointer,
// the keys to the widget with the focus.

// Puts the pointer on the middle of `widget`.
void point_at(const Fl_Window& window, const Fl_Widget& widget);

// A left click on the middle of `widget`: press and release.
void click(Fl_Window& window, const Fl_Widget& widget);

// One key press; `text` is what the key types ("" for Return and the like).
void press_key(Fl_Window& window, int key, const std::string& text = "");

// Types `text` at the focus in one go, as a paste from an input method would.
void type_text(Fl_Window& window, const std::string& text);

// Turns the mouse wheel over `widget`, `notches` steps down (negative: up).
void turn_wheel(Fl_Window& window, const Fl_Widget& widget, int notches);

// Drags `text` from another program and drops it on `widget`: the drag-and-drop events
// and then the paste that carries the text to the widget that took the drop. False when
// no widget took it.
bool drop_text(Fl_Window& window, const Fl_Widget& widget, const std::string& text);

// While it lives, every window other than `main_window` that shows up (the alert boxes)
// has its texts recorded and is closed again.
class AlertCatcher {
  public:
    explicit AlertCatcher(const Fl_Window* main_window);
    ~AlertCatcher();
    AlertCatcher(const AlertCatcher&) = delete;
    AlertCatcher& operator=(const AlertCatcher&) = delete;

    // The labels of each closed alert's widgets, joined with "|", one item per alert.
    const std::vector<std::string>& alerts() const { return alerts_; }

  private:
    static void poll(void* data);

    const Fl_Window* main_window_;
    std::vector<std::string> alerts_;
};

}  // namespace kistel::test
