#pragma once

// The window's one focus mark: a ring in the accent colour just inside a widget's rounded
// box, in place of the toolkit's dotted rectangle, which ran over the round corners where
// nothing painted it away again.

class Fl_Widget;

namespace kistel {

// Draws the ring when `widget` has the keyboard focus; call at the end of its draw().
void draw_focus_ring(const Fl_Widget& widget);

// Has the window paint everything under `widget` again, its background included, so that
// no part of a focus mark outlives the focus. For FL_FOCUS and FL_UNFOCUS.
void repaint_with_background(Fl_Widget& widget);

// The focus events' common part: FL_FOCUS and FL_UNFOCUS repaint (true), others nothing.
bool focus_changed(Fl_Widget& widget, int event);

}  // namespace kistel
