#include "tests/gui/gui_test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>

namespace kistel::test {

namespace {

constexpr double poll_interval = 0.02;

void collect_labels(Fl_Widget& widget, std::string& out) {
    if (widget.label() != nullptr && *widget.label() != '\0') {
        if (!out.empty()) out += "|";
        out += widget.label();
    }
    Fl_Group* group = widget.as_group();
    if (group == nullptr) return;
    for (int i = 0; i < group->children(); ++i) collect_labels(*group->child(i), out);
}

}  // namespace

bool have_display() {
#ifdef _WIN32
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    return Fl::w() > 0;  // opens the display
#endif
}

bool run_until(const std::function<bool()>& done, double limit_seconds) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limit_seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        Fl::wait(poll_interval);
    }
    return true;
}

std::vector<unsigned char> drawn_pixels(Fl_Window& window, int x, int y, int w, int h) {
    window.redraw();
    Fl::flush();
    window.make_current();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    fl_read_image(pixels.data(), x, y, w, h);
    return pixels;
}

AlertCatcher::AlertCatcher(const Fl_Window* main_window) : main_window_(main_window) {
    Fl::add_timeout(poll_interval, poll, this);
}

AlertCatcher::~AlertCatcher() {
    Fl::remove_timeout(poll, this);
}

void AlertCatcher::poll(void* data) {
    auto* catcher = static_cast<AlertCatcher*>(data);
    for (Fl_Window* window = Fl::first_window(); window != nullptr;
         window = Fl::next_window(window)) {
        if (window == catcher->main_window_ || !window->shown()) continue;
        std::string labels;
        collect_labels(*window, labels);
        catcher->alerts_.push_back(labels);
        window->hide();
        break;  // the list just changed under us; look again next time
    }
    Fl::repeat_timeout(poll_interval, poll, data);
}

}  // namespace kistel::test
