#include "app/window_style.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>

#include "app/widgets/animated_button.h"
#include "app/widgets/focus_widgets.h"

namespace kistel {

namespace {

// The fields' rounded box with its insets widened to clear the round corners: a text
// display paints the whole inside of its box, which would square them off.
Fl_Boxtype rounded_box_clear_of_corners() {
    static const Fl_Boxtype type = [] {
        constexpr int inset = 5;  // the corner radius of 15 stays outside this
        const auto free_type = static_cast<Fl_Boxtype>(FL_FREE_BOXTYPE);
        Fl::set_boxtype(free_type, Fl::get_boxtype(FL_ROUNDED_BOX), inset, inset, 2 * inset,
                        2 * inset);
        return free_type;
    }();
    return type;
}

}  // namespace

void use_window_colours() {
    Fl::background(static_cast<uchar>(palette::panel.red), static_cast<uchar>(palette::panel.green),
                   static_cast<uchar>(palette::panel.blue));
    Fl::background2(static_cast<uchar>(palette::field.red),
                    static_cast<uchar>(palette::field.green),
                    static_cast<uchar>(palette::field.blue));
    Fl::foreground(static_cast<uchar>(palette::light_text.red),
                   static_cast<uchar>(palette::light_text.green),
                   static_cast<uchar>(palette::light_text.blue));
    Fl::set_color(FL_SELECTION_COLOR, to_fl_color(palette::accent));
    Fl_Tooltip::color(to_fl_color(palette::badge));
    Fl_Tooltip::textcolor(to_fl_color(palette::light_text));
    // Not the main window's own title: a second copy looks for that window by it.
    fl_message_title_default("Kistel \u2013 Hinweis");
    // The alert's "!" on a badge of the window's rather than on a white tile.
    Fl_Widget* icon = fl_message_icon();
    icon->box(FL_RFLAT_BOX);
    icon->color(to_fl_color(palette::badge));
    icon->labelcolor(to_fl_color(palette::accent));
}

std::string as_label_text(const std::string& text) {
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        label += c;
        if (c == '@') label += '@';
    }
    return label;
}

Fl_Box* add_section_label(int x, int y, int w, const char* text, bool bold) {
    auto* box = new Fl_Box(x, y, w, 20, text);
    box->box(FL_NO_BOX);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    box->labelsize(13);
    box->labelfont(bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    box->labelcolor(to_fl_color(bold ? palette::light_text : palette::muted_text));
    return box;
}

void style_field(Fl_Input_& field) {
    field.box(FL_ROUNDED_BOX);
    field.color(to_fl_color(palette::field));
    field.selection_color(to_fl_color(palette::accent));
    field.textsize(13);
    field.textcolor(to_fl_color(palette::light_text));
    field.cursor_color(to_fl_color(palette::light_text));
}

Fl_Box* add_panel(int x, int y, int w, int h, const Rgb& color) {
    auto* box = new Fl_Box(x, y, w, h);
    box->box(FL_RFLAT_BOX);
    box->color(to_fl_color(color));
    return box;
}

Fl_Multiline_Output* add_output(int x, int y, int w, int h) {
    auto* output = new Fl_Multiline_Output(x, y, w, h);
    output->type(FL_MULTILINE_OUTPUT_WRAP);
    style_field(*output);
    return output;
}

Fl_Text_Display* add_status_display(int x, int y, int w, int h, Fl_Text_Buffer& buffer) {
    auto* display = new StatusDisplay(x, y, w, h);
    display->buffer(buffer);
    display->box(rounded_box_clear_of_corners());
    display->color(to_fl_color(palette::field));
    display->selection_color(to_fl_color(palette::accent));
    display->textsize(13);
    display->textcolor(to_fl_color(palette::light_text));
    display->cursor_color(to_fl_color(palette::light_text));
    display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    for (int i = 0; i < display->children(); ++i) {
        if (auto* bar = dynamic_cast<Fl_Scrollbar*>(display->child(i))) {
            bar->color(to_fl_color(palette::field));
            bar->selection_color(to_fl_color(palette::button_standard_hover));
            bar->labelcolor(to_fl_color(palette::muted_text));
        }
    }
    return display;
}

Fl_Progress* add_progress_bar(int x, int y, int w, int h) {
    auto* bar = new Fl_Progress(x, y, w, h);
    bar->box(FL_RFLAT_BOX);
    bar->color(to_fl_color(palette::field));
    bar->selection_color(to_fl_color(palette::accent));
    bar->labelsize(12);
    bar->labelfont(FL_HELVETICA_BOLD);
    bar->labelcolor(to_fl_color(palette::light_text));
    bar->minimum(0);
    bar->maximum(100);
    bar->value(0);
    return bar;
}

Fl_Choice* add_version_choice(int x, int y, int w, int h, const char* tooltip) {
    auto* choice = new Fl_Choice(x, y, w, h);
    choice->box(FL_ROUNDED_BOX);
    choice->down_box(FL_FLAT_BOX);
    choice->color(to_fl_color(palette::field));
    choice->selection_color(to_fl_color(palette::accent));
    choice->textsize(13);
    choice->textcolor(to_fl_color(palette::light_text));
    choice->tooltip(tooltip);
    choice->deactivate();
    return choice;
}

Fl_Check_Button* add_check(int x, int y, int w, int h, const char* label) {
    auto* check = new Fl_Check_Button(x, y, w, h, label);
    check->box(FL_NO_BOX);
    check->labelsize(13);
    check->labelcolor(to_fl_color(palette::light_text));
    check->color(to_fl_color(palette::panel));
    check->selection_color(to_fl_color(palette::accent));
    check->value(1);
    return check;
}

AnimatedButton* add_button(int x, int y, int w, int h, const char* label, const Rgb& base,
                           const Rgb& hover, Fl_Callback* callback, void* data) {
    auto* button = new AnimatedButton(x, y, w, h, label, base, hover);
    button->callback(callback, data);
    return button;
}

AnimatedButton* add_standard_button(int x, int y, int w, int h, const char* label,
                                    Fl_Callback* callback, void* data) {
    return add_button(x, y, w, h, label, palette::button_standard, palette::button_standard_hover,
                      callback, data);
}

}  // namespace kistel
