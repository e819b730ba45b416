#include "app/widgets/focus_ring.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "app/palette.h"

namespace kistel {

namespace {

// Light enough to stand out on the dark fields and on every button colour.
constexpr Rgb ring_color{147, 197, 253};

}  // namespace

void draw_focus_ring(const Fl_Widget& widget) {
    if (Fl::focus() != &widget || !Fl::visible_focus()) return;
    // Two rounded frames a pixel apart: a ring two pixels wide that follows the corners.
    for (int inset = 1; inset <= 2; ++inset) {
        fl_draw_box(FL_ROUNDED_FRAME, widget.x() + inset, widget.y() + inset,
                    widget.w() - 2 * inset, widget.h() - 2 * inset, to_fl_color(ring_color));
    }
}

void repaint_with_background(Fl_Widget& widget) {
    Fl_Window* window = widget.window();
    if (window == nullptr) {
        widget.redraw();
        return;
    }
    window->damage(FL_DAMAGE_ALL, widget.x(), widget.y(), widget.w(), widget.h());
}

bool focus_changed(Fl_Widget& widget, int event) {
    if (event != FL_FOCUS && event != FL_UNFOCUS) return false;
    repaint_with_background(widget);
    return true;
}

}  // namespace kistel
