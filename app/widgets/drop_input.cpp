#include "app/widgets/drop_input.h"

#include <FL/Fl.H>

namespace kistel {

DropInput::DropInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}

int DropInput::handle(int event) {
    switch (event) {
        case FL_DND_ENTER:
            drop_pending_ = false;
            return 1;  // accept whatever comes; the text is judged once it is dropped
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
            return 1;
        case FL_DND_RELEASE:
            drop_pending_ = true;
            return 1;
        case FL_PASTE:
            if (!drop_pending_) break;
            drop_pending_ = false;
            if (on_drop) on_drop(Fl::event_text() != nullptr ? Fl::event_text() : "");
            return 1;
        case FL_PUSH:
        case FL_KEYBOARD:
            drop_pending_ = false;  // a drop whose text never came is forgotten
            break;
        default:
            break;
    }
    return Fl_Input::handle(event);
}

}  // namespace kistel
