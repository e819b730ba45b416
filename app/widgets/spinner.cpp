#include "app/widgets/spinner.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include "app/palette.h"

namespace kistel {

namespace {

constexpr double step_delay = 0.04;
constexpr double step_degrees = 18.0;

}  // namespace

double next_spinner_angle(double angle) {
    angle += step_degrees;
    if (angle >= 360.0) angle -= 360.0;
    return angle;
}

Spinner::Spinner(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

Spinner::~Spinner() {
    Fl::remove_timeout(spin_step, this);
}

void Spinner::start() {
    running = true;
    if (!timer_pending) {
        timer_pending = true;
        Fl::add_timeout(step_delay, spin_step, this);
    }
    redraw();
}

void Spinner::stop() {
    running = false;
    redraw();
}

void Spinner::draw() {
    const Fl_Color background =
        parent() != nullptr ? parent()->color() : to_fl_color(palette::header);
    fl_color(background);
    fl_rectf(x(), y(), w(), h());

    fl_line_style(FL_SOLID, 3);
    fl_color(to_fl_color(palette::badge));
    fl_arc(x() + 4, y() + 4, w() - 8, h() - 8, 0.0, 360.0);
    if (running) {
        fl_color(to_fl_color(palette::accent));
        fl_arc(x() + 4, y() + 4, w() - 8, h() - 8, angle, angle + 115.0);
        fl_color(to_fl_color(palette::button_primary_hover));
        fl_arc(x() + 6, y() + 6, w() - 12, h() - 12, angle + 170.0, angle + 225.0);
    }
    fl_line_style(0);
}

void spin_step(void* data) {
    auto* spinner = static_cast<Spinner*>(data);
    spinner->timer_pending = false;
    if (!spinner->running) return;
    spinner->angle = next_spinner_angle(spinner->angle);
    spinner->redraw();
    spinner->timer_pending = true;
    Fl::add_timeout(step_delay, spin_step, spinner);
}

}  // namespace kistel
