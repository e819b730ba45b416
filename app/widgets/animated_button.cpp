#include "app/widgets/animated_button.h"

#include <FL/Fl.H>

#include <cmath>

#include "app/widgets/focus_ring.h"

namespace kistel {

namespace {

constexpr double step_delay = 0.016;
constexpr float easing = 0.28f;
constexpr float snap_distance = 0.8f;

// Returns true when the channel has reached its target.
bool ease_channel(int& channel, int target) {
    const float c = static_cast<float>(channel);
    const float t = static_cast<float>(target);
    float n = c + (t - c) * easing;
    if (std::fabs(n - t) < snap_distance) n = t;
    channel = static_cast<int>(n + 0.5f);
    return n == t;
}

void schedule_step(AnimatedButton* button) {
    if (button->animating) return;
    button->animating = true;
    Fl::add_timeout(step_delay, animate_step, button);
}

}  // namespace

bool ease_color(Rgb& current, const Rgb& target) {
    // All three channels step every time, so no short-circuit here.
    const bool red = ease_channel(current.red, target.red);
    const bool green = ease_channel(current.green, target.green);
    const bool blue = ease_channel(current.blue, target.blue);
    return red && green && blue;
}

AnimatedButton::AnimatedButton(int x, int y, int w, int h, const char* label, const Rgb& base,
                               const Rgb& hover)
    : Fl_Button(x, y, w, h, label), base_color(base), hover_color(hover), current_color(base) {
    box(FL_ROUNDED_BOX);
    down_box(FL_ROUNDED_BOX);
    color(to_fl_color(base_color));
    labelcolor(to_fl_color(palette::light_text));
    labelfont(FL_HELVETICA);
    labelsize(13);
}

AnimatedButton::~AnimatedButton() {
    Fl::remove_timeout(animate_step, this);
}

int AnimatedButton::handle(int event) {
    if (event == FL_ENTER && active()) {
        hovered = true;
        schedule_step(this);
    } else if (event == FL_LEAVE) {
        // Also for an inactive button, so a colour left over from a hover goes back.
        hovered = false;
        schedule_step(this);
    }
    const int handled = Fl_Button::handle(event);
    if (handled != 0) focus_changed(*this, event);
    return handled;
}

void AnimatedButton::draw() {
    const Fl_Color fill = value() ? selection_color() : color();
    draw_box(value() ? (down_box() ? down_box() : fl_down(box())) : box(), fill);
    draw_label();
    draw_focus_ring(*this);
}

void animate_step(void* data) {
    auto* button = static_cast<AnimatedButton*>(data);
    button->animating = false;
    const Rgb& target =
        button->hovered && button->active() ? button->hover_color : button->base_color;
    const bool arrived = ease_color(button->current_color, target);
    button->color(to_fl_color(button->current_color));
    button->redraw();
    if (!arrived) schedule_step(button);
}

}  // namespace kistel
