#pragma once

#include <FL/Fl_Window.H>

#include <vector>

namespace kistel {

// How one edge pair of a widget follows the window when the window is larger or smaller
// than the size it was built for; d is the difference in that direction.
enum class Follow {
    stay,          // keeps its place and size
    move,          // moves by d
    stretch,       // grows by d
    first_half,    // grows by half of d
    second_half,   // moves by half of d and grows by the rest
    first_third,   // grows by a third of d
    second_third,  // moves by a third of d and grows by another
    last_third,    // moves by two thirds of d and grows by the rest
};

// Where an edge pair of `length` pixels from `start` stands when the window is `difference`
// pixels larger (or, negative, smaller) in that direction than its nominal size.
struct Span {
    int start;
    int length;
    friend bool operator==(const Span&, const Span&) = default;
};
Span placed(Span nominal, Follow rule, int difference);

// A window built at one nominal size. On every resize each child is placed again from its
// nominal rectangle by its Follow rules; a child without rules keeps its nominal place.
class LayoutWindow : public Fl_Window {
  public:
    LayoutWindow(int w, int h, const char* title);

    // `widget`, a child standing at its nominal place, follows the window's width and
    // height as given, whether the window is larger or smaller than its nominal size.
    void follow(Fl_Widget* widget, Follow horizontal, Follow vertical);
    // The same with one pair of rules for a window larger than nominal in a direction and
    // another for one smaller: the room a large window gains and the room a small screen
    // takes away need not come from the same widgets.
    void follow(Fl_Widget* widget, Follow grow_horizontal, Follow grow_vertical,
                Follow shrink_horizontal, Follow shrink_vertical);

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
        Follow grow_horizontal = Follow::stay;
        Follow grow_vertical = Follow::stay;
        Follow shrink_horizontal = Follow::stay;
        Follow shrink_vertical = Follow::stay;
    };

    Place& place_of(Fl_Widget* widget);

    int nominal_w_;
    int nominal_h_;
    std::vector<Place> places_;
};

}  // namespace kistel
