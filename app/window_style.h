#pragma once

// The window's look in one place: every caption, field, panel and button is made here, in
// the palette's colours and the one text size, so that the layout code only says where.

#include <FL/Fl_Widget.H>  // Fl_Callback

#include <string>

#include "app/palette.h"

class Fl_Box;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Input_;
class Fl_Multiline_Output;
class Fl_Progress;
class Fl_Text_Buffer;
class Fl_Text_Display;

namespace kistel {

class AnimatedButton;

// The toolkit's own colours made the window's, for what the program does not colour
// itself: the alerts and dialogs (panel, light text, dark fields), tooltips, and the
// inactive look of the form during a run, which the toolkit mixes from its background.
// Alerts carry the window's title. Call once, before any window is made.
void use_window_colours();

// `text` to be drawn as a label (an alert's message, a tooltip): there an "@" starts a
// symbol name that swallows the rest of the word, so a path such as ".../@Arbeit/..."
// would lose its end. A doubled "@" is drawn as one.
std::string as_label_text(const std::string& text);

// A caption above a field: muted, or bold and light for the heading of a panel.
Fl_Box* add_section_label(int x, int y, int w, const char* text, bool bold);

// The rounded field look of every input and output.
void style_field(Fl_Input_& field);

// A flat rounded rectangle: a panel or the shadow offset beneath it.
Fl_Box* add_panel(int x, int y, int w, int h, const Rgb& color);

// A styled field of the given input type, with its tooltip when there is one.
template <typename Input>
Input* add_input(int x, int y, int w, int h, const char* tooltip) {
    auto* input = new Input(x, y, w, h);
    style_field(*input);
    if (tooltip != nullptr) input->tooltip(tooltip);
    return input;
}

// Read-only text that wraps at the widget's width.
Fl_Multiline_Output* add_output(int x, int y, int w, int h);

// Read-only and scrollable by wheel and bar; long lines wrap at the widget's width.
Fl_Text_Display* add_status_display(int x, int y, int w, int h, Fl_Text_Buffer& buffer);

// A bar from 0 to 100 in the accent colour, its percentage written on it.
Fl_Progress* add_progress_bar(int x, int y, int w, int h);

// A drop-down list of versions in the field look, empty and inactive.
Fl_Choice* add_version_choice(int x, int y, int w, int h, const char* tooltip);

// A switch, on until told otherwise.
Fl_Check_Button* add_check(int x, int y, int w, int h, const char* label);

AnimatedButton* add_button(int x, int y, int w, int h, const char* label, const Rgb& base,
                           const Rgb& hover, Fl_Callback* callback, void* data);

// In the standard colours, as every button but "Jetzt verpacken" and "Beenden".
AnimatedButton* add_standard_button(int x, int y, int w, int h, const char* label,
                                    Fl_Callback* callback, void* data);

}  // namespace kistel
