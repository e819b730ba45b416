#pragma once

#include <FL/Fl_Button.H>

#include "app/palette.h"

namespace kistel {

// One easing step of a colour channel set toward `target`: 28 % of the way, snapping when
// less than 0.8 is left. Returns true when every channel has arrived.
bool ease_color(Rgb& current, const Rgb& target);

// A push button whose background glides between a resting and a hover colour. The steps
// are one-shot timeouts that re-arm only while the colour still moves.
class AnimatedButton : public Fl_Button {
  public:
    AnimatedButton(int x, int y, int w, int h, const char* label, const Rgb& base,
                   const Rgb& hover);
    ~AnimatedButton() override;

    int handle(int event) override;
    // The toolkit's button with the window's focus ring instead of its dotted rectangle.
    void draw() override;

    Rgb base_color;
    Rgb hover_color;
    Rgb current_color;
    bool hovered = false;
    bool animating = false;
};

// Timeout callback; `data` is the AnimatedButton.
void animate_step(void* data);

}  // namespace kistel
