#include "app/widgets/focus_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

#include "app/widgets/focus_ring.h"

namespace kistel {

int ProjectList::handle(int event) {
    const int handled = Fl_Hold_Browser::handle(event);
    if (handled != 0) focus_changed(*this, event);
    return handled;
}

void ProjectList::draw() {
    if (active()) {
        Fl_Hold_Browser::draw();
        draw_focus_ring(*this);
        return;
    }
    // Inactive only while it shows its placeholder line: drawn as a field, in the field's
    // colour, with that line in the muted text colour, rather than as a grey slab.
    const Fl_Color text = textcolor();
    textcolor(placeholder_color);
    clear_flag(INACTIVE);
    Fl_Hold_Browser::draw();
    set_flag(INACTIVE);
    textcolor(text);
}

int StatusDisplay::handle(int event) {
    if (event == FL_FOCUS || event == FL_UNFOCUS) {
        Fl_Text_Display::handle(event);
        focus_changed(*this, event);
        return 1;
    }
    if (event == FL_KEYBOARD && buffer() != nullptr && Fl::event_state(FL_CTRL | FL_ALT) == 0) {
        const int page = mNVisibleLines > 1 ? mNVisibleLines - 1 : 1;
        // A top line past either end is brought back to the text, as the bar would.
        constexpr int beyond_last_line = 1 << 24;
        int top = 0;
        switch (Fl::event_key()) {
            case FL_Up:
                top = mTopLineNum - 1;
                break;
            case FL_Down:
                top = mTopLineNum + 1;
                break;
            case FL_Page_Up:
                top = mTopLineNum - page;
                break;
            case FL_Page_Down:
                top = mTopLineNum + page;
                break;
            case FL_Home:
                top = 1;
                break;
            case FL_End:
                top = beyond_last_line;
                break;
            default:
                return Fl_Text_Display::handle(event);
        }
        scroll(top < 1 ? 1 : top, 0);
        return 1;
    }
    return Fl_Text_Display::handle(event);
}

void StatusDisplay::resize(int x, int y, int w, int h) {
    const bool changed = w != this->w() || h != this->h();
    Fl_Text_Display::resize(x, y, w, h);
    if (changed && resized) resized();
}

int StatusDisplay::line_width() const {
    // A few pixels short of the area: the display breaks a line that just touches it.
    const int bar = mVScrollBar->visible() ? 0 : scrollbar_width();
    return text_area.w - bar - 4;
}

void StatusDisplay::draw() {
    Fl_Text_Display::draw();
    draw_focus_ring(*this);
}

}  // namespace kistel
