#pragma once

#include <FL/Fl_Window.H>

#include <vector>

namespace kistel {

// How one edge pair of a widget follows the window when the window is larger or smaller
// than the size it was built for; d is the difference in that direction.
enum class Follow {
    stay,         // keeps its place and size
    move,         // moves by d
    stretch,      // grows by d
    first_half,   // grows by half of d
    second_half,  // moves by half of d and grows by the rest
};

// A window built at one nominal size. On every resize each child is placed again from its
// nominal rectangle by its Follow rules; a child without rules keeps its nominal place.
class LayoutWindow : public Fl_Window {
  public:
    LayoutWindow(int w, int h, const char* title);

    // `widget`, a child standing at its nominal place, follows the window's width and
    // height as given.
    void follow(Fl_Widget* widget, Follow horizontal, Follow vertical);

    void resize(int x, int y, int w, int h) override;

    // Makes the nominal layout `factor` times as large, every child's place and every
    // text size alike, for a screen with more dots per inch; call once, after the children
    // are made and before the window is shown or resized.
    void scale(double factor);

    int nominal_w() const { return nominal_w_; }
    int nominal_h() const { return nominal_h_; }

  private:
    struct Place {
        Fl_Widget* widget;
        int x, y, w, h;  // nominal
        Follow horizontal = Follow::stay;
        Follow vertical = Follow::stay;
    };

    Place& place_of(Fl_Widget* widget);

    int nominal_w_;
    int nominal_h_;
    std::vector<Place> places_;
};

}  // namespace kistel
