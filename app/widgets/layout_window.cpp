#include "app/widgets/layout_window.h"

#include <algorithm>

namespace kistel {

namespace {

struct Span {
    int start;
    int length;
};

Span placed(Span nominal, Follow rule, int difference) {
    switch (rule) {
        case Follow::stay:
            return nominal;
        case Follow::move:
            return {nominal.start + difference, nominal.length};
        case Follow::stretch:
            return {nominal.start, nominal.length + difference};
        case Follow::first_half:
            return {nominal.start, nominal.length + difference / 2};
        case Follow::second_half:
            return {nominal.start + difference / 2, nominal.length + difference - difference / 2};
    }
    return nominal;
}

}  // namespace

LayoutWindow::LayoutWindow(int w, int h, const char* title)
    : Fl_Window(w, h, title), nominal_w_(w), nominal_h_(h) {
    // Without a resizable widget the toolkit pins the window to any size the program
    // gives it. The group's own proportional resizing is overridden child by child.
    resizable(this);
}

LayoutWindow::Place& LayoutWindow::place_of(Fl_Widget* widget) {
    const auto known = std::find_if(places_.begin(), places_.end(),
                                    [&](const Place& place) { return place.widget == widget; });
    if (known != places_.end()) return *known;
    return places_.emplace_back(Place{widget, widget->x(), widget->y(), widget->w(), widget->h()});
}

void LayoutWindow::follow(Fl_Widget* widget, Follow horizontal, Follow vertical) {
    Place& place = place_of(widget);
    place.horizontal = horizontal;
    place.vertical = vertical;
}

void LayoutWindow::resize(int x, int y, int w, int h) {
    const bool resized = w != this->w() || h != this->h();
    // The nominal places of the children without rules, taken before the first resize
    // moves anything.
    if (resized && this->w() == nominal_w_ && this->h() == nominal_h_) {
        for (int i = 0; i < children(); ++i) place_of(child(i));
    }
    Fl_Window::resize(x, y, w, h);
    if (!resized) return;
    for (const Place& place : places_) {
        const Span across = placed({place.x, place.w}, place.horizontal, w - nominal_w_);
        const Span down = placed({place.y, place.h}, place.vertical, h - nominal_h_);
        place.widget->resize(across.start, down.start, across.length, down.length);
    }
}

}  // namespace kistel
