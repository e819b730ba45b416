#include "app/status_area.h"

#include <FL/Fl_Text_Buffer.H>
#include <FL/fl_draw.H>

#include <cstdlib>

#include "app/status_text.h"
#include "app/widgets/focus_widgets.h"

namespace kistel {

namespace {

std::string buffer_text(const Fl_Text_Buffer& buffer) {
    char* copy = buffer.text();  // allocated with malloc, ours to free
    std::string text = copy;
    std::free(copy);
    return text;
}

}  // namespace

StatusArea::StatusArea()
    : buffer_(std::make_unique<Fl_Text_Buffer>()), styles_(std::make_unique<Fl_Text_Buffer>()) {}

StatusArea::~StatusArea() {
    // The display outlives us (widgets are left to the window) and must not keep a
    // pointer to the buffers deleted with us.
    if (display_ != nullptr) {
        display_->resized = nullptr;
        display_->buffer(nullptr);
        // The toolkit takes no null style buffer: an empty one that lives on instead.
        static Fl_Text_Buffer no_styles;
        display_->highlight_data(&no_styles, nullptr, 0, 'A', nullptr, nullptr);
    }
}

void StatusArea::attach(StatusDisplay* display) {
    display_ = display;
    display_->highlight_data(styles_.get(), table_, static_cast<int>(std::size(table_)), 'A',
                             nullptr, nullptr);
    display_->resized = [this] {
        if (display_->line_width() != laid_out_width_) lay_out();
    };
}

namespace {
constexpr const char* failure_gap = "\n\n";
}  // namespace

void StatusArea::show_destination(const std::string& text) {
    show(palette::light_text, text);
    destination_shown_ = true;
}

void StatusArea::show_result(const Rgb& color, const std::string& text) {
    show(color, text);
    result_shown_ = true;
}

void StatusArea::report_failure(const std::string& failure) {
    if (!result_shown_) return show(palette::error_text, failure);
    failure_ = failure;
    lay_out();
    // The failure is what the user just asked about: in view, below the result.
    display_->insert_position(buffer_->length());
    display_->show_insert_position();
    display_->redraw();
}

std::string StatusArea::text() const {
    return failure_.empty() ? text_ : text_ + failure_gap + failure_;
}

void StatusArea::show(const Rgb& color, const std::string& text) {
    text_ = text;
    result_shown_ = false;
    destination_shown_ = false;
    failure_.clear();
    color_ = color;
    display_->textcolor(to_fl_color(color));
    lay_out();
    // A new text is read from its start, whatever part of the old one was scrolled to.
    display_->insert_position(0);
    display_->scroll(1, 0);
    display_->redraw();
}

void StatusArea::lay_out() {
    const Fl_Font font = display_->textfont();
    const Fl_Fontsize size = display_->textsize();
    const Rgb colors[] = {color_, palette::error_text, palette::warning_text, palette::success_text,
                          palette::light_text};
    for (std::size_t i = 0; i < std::size(table_); ++i) {
        table_[i] = {to_fl_color(colors[i]), font, size, 0};
    }
    laid_out_width_ = display_->line_width();
    const TextMeasure measure = [&](std::string_view piece) {
        fl_font(font, size);
        return fl_width(piece.data(), static_cast<int>(piece.size()));
    };
    std::string shown = hang_findings(text_, laid_out_width_, measure);
    std::string styles = status_styles(shown);
    if (!failure_.empty()) {
        const std::string added = failure_gap + hang_findings(failure_, laid_out_width_, measure);
        shown += added;
        styles.append(added.size(), static_cast<char>(StatusTone::blocking));
    }
    // The styles first, on an empty text, so that the display never reads a style the
    // style buffer does not have yet.
    buffer_->text("");
    styles_->text(styles.c_str());
    buffer_->text(shown.c_str());
}

std::string StatusArea::shown_text() const {
    return buffer_text(*buffer_);
}

std::string StatusArea::shown_styles() const {
    return buffer_text(*styles_);
}

}  // namespace kistel
