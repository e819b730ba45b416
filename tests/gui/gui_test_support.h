#pragma once

// Helpers for tests that run the real toolkit on a display.

#include <functional>
#include <string>
#include <vector>

class Fl_Window;

namespace kistel::test {

// True when an X display (or the desktop on Windows) can be opened; the window tests skip
// otherwise.
bool have_display();

// Runs the event loop until `done` holds; false when it still does not hold after
// `limit_seconds` (a safety net against a hang, not a measurement).
bool run_until(const std::function<bool()>& done, double limit_seconds = 60);

// Redraws the window now and reads back a rectangle of it: 3 bytes (red, green, blue) per
// pixel, rows top to bottom.
std::vector<unsigned char> drawn_pixels(Fl_Window& window, int x, int y, int w, int h);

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
