#pragma once

#include <FL/Fl_Widget.H>

namespace kistel {

// The rotation after one step: 18 degrees on, kept in [0, 360).
double next_spinner_angle(double angle);

// Ring-shaped busy indicator. While running, one rotation step is always scheduled; a
// stopped spinner lets its last step fire once and schedules nothing more.
class Spinner : public Fl_Widget {
  public:
    Spinner(int x, int y, int w, int h);
    ~Spinner() override;

    void start();
    void stop();

    double angle = 0.0;
    bool running = false;
    bool timer_pending = false;

  protected:
    void draw() override;
};

// Timeout callback; `data` is the Spinner.
void spin_step(void* data);

}  // namespace kistel
