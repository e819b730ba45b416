#pragma once

#include <FL/Fl_Text_Display.H>

#include <memory>
#include <string>

#include "app/palette.h"

class Fl_Text_Buffer;

namespace kistel {

class StatusDisplay;

// The status area's text, kept here because the display only refers to it, and the one
// way to replace it. A result's reasons, notes and OK line are drawn in colours of their
// own, and its findings with a hanging indent, laid out anew when the area's width
// changes.
class StatusArea {
  public:
    StatusArea();
    ~StatusArea();
    StatusArea(const StatusArea&) = delete;
    StatusArea& operator=(const StatusArea&) = delete;

    // What the display is to be built on.
    Fl_Text_Buffer& buffer() { return *buffer_; }
    // The display built on buffer(); until then show() must not be called.
    void attach(StatusDisplay* display);

    // Replaces the text and its colour and shows it from its first line.
    void show(const Rgb& color, const std::string& text);
    // The same for where the folder in the form will go: a selection in the project list,
    // which fills the form anew, then says it again for what it filled in.
    void show_destination(const std::string& text);
    bool destination_shown() const { return destination_shown_; }
    // The same for a run's result, which a later failure is added under rather than
    // replacing it.
    void show_result(const Rgb& color, const std::string& text);
    // Something asked for after the text was shown went wrong: in the error colour, under
    // a result (in place of an earlier failure there) and scrolled to; else in place of
    // the text.
    void report_failure(const std::string& failure);
    // The text as it was given, without the line breaks of its layout, with the failure
    // added under it.
    std::string text() const;
    // The text as laid out in the area, and one style letter per byte of it.
    std::string shown_text() const;
    std::string shown_styles() const;

  private:
    void lay_out();

    std::unique_ptr<Fl_Text_Buffer> buffer_;
    std::unique_ptr<Fl_Text_Buffer> styles_;
    Fl_Text_Display::Style_Table_Entry table_[5] = {};
    StatusDisplay* display_ = nullptr;
    std::string text_;
    bool result_shown_ = false;
    bool destination_shown_ = false;
    std::string failure_;  // under the result
    Rgb color_ = palette::light_text;
    int laid_out_width_ = 0;
};

}  // namespace kistel
