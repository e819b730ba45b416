#include "app/widgets/layout_window.h"

#include <FL/Fl_Browser_.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <cmath>

namespace kistel {

namespace {

int scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

// The text sizes a widget draws with: its label's and, for the text widgets, their text's.
void scale_text(Fl_Widget& widget, double factor) {
    widget.labelsize(scaled(widget.labelsize(), factor));
    if (auto* input = dynamic_cast<Fl_Input_*>(&widget)) {
        input->textsize(scaled(input->textsize(), factor));
    } else if (auto* browser = dynamic_cast<Fl_Browser_*>(&widget)) {
        browser->textsize(scaled(browser->textsize(), factor));
    } else if (auto* display = dynamic_cast<Fl_Text_Display*>(&widget)) {
        display->textsize(scaled(display->textsize(), factor));
    }
}

}  // namespace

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
        case Follow::first_third:
            return {nominal.start, nominal.length + difference / 3};
        case Follow::second_third:
            return {nominal.start + difference / 3, nominal.length + difference / 3};
        case Follow::last_third:
            return {nominal.start + 2 * (difference / 3),
                    nominal.length + difference - 2 * (difference / 3)};
    }
    return nominal;
}

void LayoutWindow::scale(double factor) {
    if (factor == 1.0) return;
    for (int i = 0; i < children(); ++i) place_of(child(i));
    nominal_w_ = scaled(nominal_w_, factor);
    nominal_h_ = scaled(nominal_h_, factor);
    // The group's own resizing moves the children first; each is then placed anew.
    Fl_Window::resize(x(), y(), nominal_w_, nominal_h_);
    // Edges are scaled, not sizes, so that widgets side by side stay side by side.
    for (Place& place : places_) {
        const int right = scaled(place.x + place.w, factor);
        const int bottom = scaled(place.y + place.h, factor);
        place.x = scaled(place.x, factor);
        place.y = scaled(place.y, factor);
        place.w = right - place.x;
        place.h = bottom - place.y;
        place.widget->resize(place.x, place.y, place.w, place.h);
        scale_text(*place.widget, factor);
    }
    // What the group will stretch from on later resizes: the scaled places.
    init_sizes();
}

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
    follow(widget, horizontal, vertical, horizontal, vertical);
}

void LayoutWindow::follow(Fl_Widget* widget, Follow grow_horizontal, Follow grow_vertical,
                          Follow shrink_horizontal, Follow shrink_vertical) {
    Place& place = place_of(widget);
    place.grow_horizontal = grow_horizontal;
    place.grow_vertical = grow_vertical;
    place.shrink_horizontal = shrink_horizontal;
    place.shrink_vertical = shrink_vertical;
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
    const int wider = w - nominal_w_;
    const int taller = h - nominal_h_;
    for (const Place& place : places_) {
        const Span across =
            placed({place.x, place.w}, wider >= 0 ? place.grow_horizontal : place.shrink_horizontal,
                   wider);
        const Span down = placed({place.y, place.h},
                                 taller >= 0 ? place.grow_vertical : place.shrink_vertical, taller);
        place.widget->resize(across.start, down.start, across.length, down.length);
    }
}

}  // namespace kistel
