#pragma once

#include <FL/Fl_Input.H>

#include <functional>
#include <string>

namespace kistel {

// A one-line input that takes drops from other programs (a folder from the file manager)
// as a whole: the dropped text goes to `on_drop` instead of being inserted where the
// pointer is. Typing and pasting work as in any Fl_Input.
class DropInput : public Fl_Input {
  public:
    DropInput(int x, int y, int w, int h);

    int handle(int event) override;

    std::function<void(const std::string& dropped)> on_drop;

  private:
    // The toolkit delivers a drop's text in the FL_PASTE that follows FL_DND_RELEASE;
    // a paste without a drop before it is an ordinary paste.
    bool drop_pending_ = false;
};

}  // namespace kistel
