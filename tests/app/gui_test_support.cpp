#include "tests/app/gui_test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <vector>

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

std::vector<unsigned char> shown_pixels(Fl_Window& window, int x, int y, int w, int h) {
    Fl::flush();
    window.make_current();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    fl_read_image(pixels.data(), x, y, w, h);
    return pixels;
}

void point_at(const Fl_Window& window, const Fl_Widget& widget) {
    Fl::e_x = widget.x() + widget.w() / 2;
    Fl::e_y = widget.y() + widget.h() / 2;
    Fl::e_x_root = window.x_root() + Fl::e_x;
    Fl::e_y_root = window.y_root() + Fl::e_y;
}

namespace {

// The toolkit reads the event text through a pointer it does not own.
void set_event_text(std::vector<char>& storage, const std::string& text) {
    storage.assign(text.begin(), text.end());
    storage.push_back('\0');
    Fl::e_text = storage.data();
    Fl::e_length = static_cast<int>(text.size());
}

}  // namespace

void click(Fl_Window& window, const Fl_Widget& widget) {
    point_at(window, widget);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, &window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, &window);
}

void press_key(Fl_Window& window, int key, const std::string& text) {
    std::vector<char> storage;
    set_event_text(storage, text);
    Fl::e_keysym = key;
    Fl::e_original_keysym = key;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, &window);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
}

void type_text(Fl_Window& window, const std::string& text) {
    press_key(window, 'a', text);
}

void turn_wheel(Fl_Window& window, const Fl_Widget& widget, int notches) {
    point_at(window, widget);
    Fl::e_dx = 0;
    Fl::e_dy = notches;
    Fl::handle(FL_MOUSEWHEEL, &window);
    Fl::e_dy = 0;
}

bool drop_text(Fl_Window& window, const Fl_Widget& widget, const std::string& text) {
    point_at(window, widget);
    Fl::handle(FL_DND_ENTER, &window);
    Fl::handle(FL_DND_DRAG, &window);
    // The X11 side sends the release to the widget below the pointer and, when it takes
    // the drop, asks the other program for the text and hands it to that same widget.
    if (Fl::handle(FL_DND_RELEASE, &window) == 0) return false;
    Fl_Widget* receiver = Fl::belowmouse();
    if (receiver == nullptr) return false;
    std::vector<char> storage;
    set_event_text(storage, text);
    receiver->handle(FL_PASTE);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    return true;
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
        // A tooltip shows when the pointer rests on a button long enough, which a slow
        // machine makes happen between two steps of a test; it is no alert.
        if (window->tooltip_window()) continue;
        std::string labels;
        collect_labels(*window, labels);
        catcher->alerts_.push_back(labels);
        window->hide();
        break;  // the list just changed under us; look again next time
    }
    Fl::repeat_timeout(poll_interval, poll, data);
}

}  // namespace kistel::test
