// Before the toolkit: Fl_Text_Display.H brings in Xlib, whose None and Bool macros break gtest.
#include <gtest/gtest.h>

#include "app/kistel_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "app/palette.h"
#include "app/status_area.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/drop_input.h"
#include "app/widgets/focus_widgets.h"
#include "app/widgets/layout_window.h"
#include "app/widgets/spinner.h"
#include "app/window_layout.h"
#include "browser/archive_root.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::TempDir;

class WindowTest : public ::testing::Test {
  protected:
    // As main does: a run started by Return wakes the loop with Fl::awake.
    static void SetUpTestSuite() { Fl::lock(); }

    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY unset)";
        test::set_environment(test::profile_variable, path_to_utf8(home.path()));
        gui = std::make_unique<KistelGui>();
        // A screen of 96 DPI with just room for the nominal size and its frame, whatever
        // the test display is.
        gui->build_window(96, 1040 + 16, 760 + 48);
        gui->archive.refresh_project_list();
    }

    void TearDown() override {
        if (gui == nullptr) return;
        test::run_until([&] { return !gui->packing.busy(); });
        Fl_Window* window = gui->widgets.window;
        gui.reset();
        window->hide();
        delete window;
    }

    void show_window() {
        gui->widgets.window->show();
        ASSERT_TRUE(test::run_until([&] { return gui->widgets.window->visible() != 0; }));
    }

    test::SavedEnvironment saved_home{test::profile_variable};
    TempDir home;
    std::unique_ptr<KistelGui> gui;
};

enum class Kind {
    box,
    spinner,
    input,
    drop_input,
    button,
    check,
    multiline_input,
    output,
    text_display,
    browser,
    progress,
    choice
};

struct Row {
    Kind kind;
    int x, y, w, h;
    const char* label;
};

bool is_kind(const Fl_Widget& widget, Kind kind) {
    switch (kind) {
        case Kind::box:
            return typeid(widget) == typeid(Fl_Box);
        case Kind::spinner:
            return typeid(widget) == typeid(Spinner);
        case Kind::input:
            return typeid(widget) == typeid(Fl_Input);
        case Kind::drop_input:
            return typeid(widget) == typeid(DropInput);
        case Kind::button:
            return typeid(widget) == typeid(AnimatedButton);
        case Kind::check:
            return typeid(widget) == typeid(Fl_Check_Button);
        case Kind::multiline_input:
            return typeid(widget) == typeid(Fl_Multiline_Input);
        case Kind::output:
            return typeid(widget) == typeid(Fl_Multiline_Output);
        case Kind::text_display:
            return typeid(widget) == typeid(StatusDisplay);
        case Kind::browser:
            return typeid(widget) == typeid(ProjectList);
        case Kind::progress:
            return typeid(widget) == typeid(Fl_Progress);
        case Kind::choice:
            return typeid(widget) == typeid(Fl_Choice);
    }
    return false;
}

bool same_colors(const AnimatedButton& button, const Rgb& base, const Rgb& hover) {
    const auto same = [](const Rgb& a, const Rgb& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    return same(button.base_color, base) && same(button.hover_color, hover) &&
           button.color() == to_fl_color(base);
}

std::string label_of(const Fl_Widget& widget) {
    return widget.label() != nullptr ? widget.label() : "";
}

TEST_F(WindowTest, WidgetsStandInTableOrderWithTheirPlacesAndLabels) {
    const Row rows[] = {
        {Kind::box, 0, 0, 1040, 64, ""},
        {Kind::box, 24, 12, 140, 26, "Kistel"},
        {Kind::box, 170, 17, 500, 22, "Versionierte Projektarchive ohne Git- und Cache-Dateien"},
        {Kind::spinner, 910, 17, 30, 30, ""},
        {Kind::box, 950, 17, 66, 30, "v1.3.1"},
        {Kind::box, 25, 91, 640, 654, ""},
        {Kind::box, 20, 84, 640, 654, ""},
        {Kind::box, 681, 91, 344, 654, ""},
        {Kind::box, 676, 84, 344, 654, ""},
        {Kind::box, 44, 104, 300, 20, "Quellordner"},
        {Kind::drop_input, 44, 126, 476, 32, ""},
        {Kind::button, 532, 126, 108, 32, "Wählen …"},
        {Kind::box, 44, 170, 420, 20, "Projektname / ZIP-Dateiname"},
        {Kind::input, 44, 192, 596, 32, ""},
        {Kind::box, 44, 238, 300, 20, "Archiv-Stammordner"},
        {Kind::input, 44, 260, 476, 32, ""},
        {Kind::button, 532, 260, 108, 32, "Wählen …"},
        {Kind::check, 44, 310, 190, 24, "Git/VCS ausschließen"},
        {Kind::check, 236, 310, 205, 24, "Editor/Temp ausschließen"},
        {Kind::check, 448, 310, 190, 24, "Caches ausschließen"},
        {Kind::check, 44, 336, 290, 24, "Release-Build (wie der Build-Dienst)"},
        {Kind::check, 340, 336, 300, 24, "Paketbeschreibung (.pkgmeta) beachten"},
        {Kind::check, 340, 364, 300, 24, "Externe Bibliotheken holen"},
        {Kind::check, 44, 364, 290, 24, "Lokale Bibliotheken erlauben"},
        {Kind::check, 44, 392, 290, 24, "Nur aus dem Zwischenspeicher (offline)"},
        {Kind::check, 340, 392, 300, 24, "ZIP komprimieren"},
        {Kind::box, 44, 418, 290, 20, "Zusätzliche Ausschlussmuster"},
        {Kind::multiline_input, 44, 438, 596, 40, ""},
        {Kind::button, 44, 484, 150, 36, "Jetzt verpacken"},
        {Kind::button, 204, 484, 140, 36, "Aktualisieren"},
        {Kind::button, 354, 484, 140, 36, "Archiv öffnen"},
        {Kind::button, 504, 484, 136, 36, "Beenden"},
        {Kind::box, 44, 538, 200, 20, "Status"},
        {Kind::text_display, 44, 560, 596, 146, ""},
        {Kind::button, 430, 530, 100, 26, "Kopieren"},
        {Kind::box, 700, 104, 300, 20, "Gespeicherte Projektarchive"},
        {Kind::browser, 700, 126, 296, 368, ""},
        {Kind::box, 700, 540, 104, 20, "Projektdetails"},
        {Kind::choice, 812, 538, 88, 24, ""},
        {Kind::choice, 908, 538, 88, 24, ""},
        {Kind::text_display, 700, 562, 296, 116, ""},
        {Kind::button, 700, 698, 94, 32, "Projektarchiv"},
        {Kind::button, 801, 698, 94, 32, "ZIP öffnen"},
        {Kind::button, 902, 698, 94, 32, "Papierkorb"},
        {Kind::button, 540, 530, 100, 26, "Abbrechen"},
        {Kind::progress, 44, 712, 596, 20, ""},
        {Kind::button, 900, 502, 96, 26, "Hochladen"},
    };
    const Fl_Window& window = *gui->widgets.window;
    ASSERT_EQ(window.children(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < window.children(); ++i) {
        SCOPED_TRACE(testing::Message() << "widget " << i + 1);
        const Fl_Widget& widget = *window.child(i);
        const Row& row = rows[i];
        EXPECT_TRUE(is_kind(widget, row.kind)) << typeid(widget).name();
        EXPECT_EQ(widget.x(), row.x);
        EXPECT_EQ(widget.y(), row.y);
        EXPECT_EQ(widget.w(), row.w);
        EXPECT_EQ(widget.h(), row.h);
        EXPECT_EQ(label_of(widget), row.label);
    }
}

TEST_F(WindowTest, KeptPointersNameTheirWidgets) {
    const Fl_Window& window = *gui->widgets.window;
    const std::pair<const Fl_Widget*, int> kept[] = {
        {gui->widgets.title_box, 1},
        {gui->widgets.spinner, 3},
        {gui->widgets.version_box, 4},
        {gui->widgets.source_input, 10},
        {gui->widgets.choose_source_button, 11},
        {gui->widgets.project_input, 13},
        {gui->widgets.archive_root_input, 15},
        {gui->widgets.choose_root_button, 16},
        {gui->widgets.exclude_vcs_check, 17},
        {gui->widgets.exclude_editor_check, 18},
        {gui->widgets.exclude_caches_check, 19},
        {gui->widgets.keywords_check, 20},
        {gui->widgets.package_file_check, 21},
        {gui->widgets.externals_check, 22},
        {gui->widgets.local_externals_check, 23},
        {gui->widgets.offline_check, 24},
        {gui->widgets.compress_check, 25},
        {gui->widgets.patterns_input, 27},
        {gui->widgets.pack_button, 28},
        {gui->widgets.refresh_button, 29},
        {gui->widgets.open_archive_button, 30},
        {gui->widgets.quit_button, 31},
        {gui->widgets.status_output, 33},
        // Right after the status area, so that Tab goes from the text to it.
        {gui->widgets.copy_button, 34},
        {gui->widgets.project_browser, 36},
        {gui->widgets.older_choice, 38},
        {gui->widgets.newer_choice, 39},
        {gui->widgets.details_output, 40},
        {gui->widgets.open_project_button, 41},
        {gui->widgets.open_zip_button, 42},
        {gui->widgets.trash_button, 43},
        {gui->widgets.cancel_button, 44},
        {gui->widgets.progress_bar, 45},
    };
    for (const auto& [widget, index] : kept) {
        EXPECT_EQ(widget, window.child(index)) << "widget " << index + 1;
    }
    const std::vector<Fl_Widget*> controls = gui->widgets.form_controls();
    ASSERT_EQ(controls.size(), 22u);
    EXPECT_EQ(controls.front(), gui->widgets.source_input);
    EXPECT_EQ(controls[7], gui->widgets.keywords_check);
    EXPECT_EQ(controls[8], gui->widgets.package_file_check);
    EXPECT_EQ(controls[9], gui->widgets.externals_check);
    EXPECT_EQ(controls[10], gui->widgets.local_externals_check);
    EXPECT_EQ(controls[11], gui->widgets.offline_check);
    EXPECT_EQ(controls[12], gui->widgets.compress_check);
    EXPECT_EQ(controls[15], gui->widgets.pack_button);
    EXPECT_EQ(controls[20], gui->widgets.open_zip_button);
    EXPECT_EQ(controls.back(), gui->widgets.trash_button);
    // Choosing versions only reads: not a form control, inactive until a project is chosen.
    EXPECT_EQ(std::count(controls.begin(), controls.end(), gui->widgets.older_choice), 0);
    EXPECT_FALSE(gui->widgets.older_choice->active());
    EXPECT_FALSE(gui->widgets.newer_choice->active());
    // Shown only while a run is busy, and active then: not one of the form controls.
    EXPECT_EQ(std::count(controls.begin(), controls.end(), gui->widgets.cancel_button), 0);
    EXPECT_FALSE(gui->widgets.cancel_button->visible());
    // "Kopieren" works in every state, the bar shows only during a run.
    EXPECT_EQ(std::count(controls.begin(), controls.end(), gui->widgets.copy_button), 0);
    EXPECT_TRUE(gui->widgets.copy_button->visible());
    EXPECT_FALSE(gui->widgets.progress_bar->visible());
}

TEST_F(WindowTest, NominalSizeDarkWindowNamedKistel) {
    const Fl_Window& window = *gui->widgets.window;
    EXPECT_EQ(window.w(), 1040);
    EXPECT_EQ(window.h(), 760);
    EXPECT_STREQ(window.label(), "Kistel");
    EXPECT_STREQ(window.xclass(), "Kistel");
    EXPECT_EQ(window.color(), to_fl_color(palette::window_background));
}

TEST_F(WindowTest, StylesFollowThePalette) {
    const Fl_Window& window = *gui->widgets.window;
    EXPECT_EQ(window.child(0)->color(), to_fl_color(palette::header));
    EXPECT_EQ(window.child(0)->box(), FL_FLAT_BOX);
    for (int shadow : {5, 7})
        EXPECT_EQ(window.child(shadow)->color(), to_fl_color(palette::panel_shadow));
    for (int panel : {6, 8}) EXPECT_EQ(window.child(panel)->color(), to_fl_color(palette::panel));

    EXPECT_EQ(gui->widgets.title_box->labelfont(), FL_HELVETICA_BOLD);
    EXPECT_EQ(gui->widgets.title_box->labelsize(), 21);
    EXPECT_EQ(gui->widgets.version_box->box(), FL_RFLAT_BOX);
    EXPECT_EQ(gui->widgets.version_box->color(), to_fl_color(palette::badge));
    EXPECT_EQ(gui->widgets.version_box->labelcolor(), to_fl_color(palette::muted_text));

    const Fl_Widget& normal_caption = *window.child(9);
    const Fl_Widget& bold_caption = *window.child(35);
    EXPECT_EQ(normal_caption.labelfont(), FL_HELVETICA);
    EXPECT_EQ(normal_caption.labelcolor(), to_fl_color(palette::muted_text));
    EXPECT_EQ(bold_caption.labelfont(), FL_HELVETICA_BOLD);
    EXPECT_EQ(bold_caption.labelcolor(), to_fl_color(palette::light_text));

    const Fl_Input_* fields[] = {gui->widgets.source_input, gui->widgets.project_input,
                                 gui->widgets.archive_root_input, gui->widgets.patterns_input};
    for (const Fl_Input_* field : fields) {
        EXPECT_EQ(field->box(), FL_ROUNDED_BOX);
        EXPECT_EQ(field->color(), to_fl_color(palette::field));
        EXPECT_EQ(field->selection_color(), to_fl_color(palette::accent));
        EXPECT_EQ(field->textsize(), 13);
        EXPECT_EQ(field->cursor_color(), to_fl_color(palette::light_text));
    }
    // The status area and the details scroll; both are drawn like the fields.
    for (const Fl_Text_Display* display :
         {gui->widgets.status_output, gui->widgets.details_output}) {
        const Fl_Text_Display& status = *display;
        // Drawn as the fields' rounded box, with insets that keep the text off its corners.
        EXPECT_EQ(Fl::get_boxtype(status.box()), Fl::get_boxtype(FL_ROUNDED_BOX));
        EXPECT_GE(Fl::box_dx(status.box()), 5);
        EXPECT_EQ(status.color(), to_fl_color(palette::field));
        EXPECT_EQ(status.selection_color(), to_fl_color(palette::accent));
        EXPECT_EQ(status.textsize(), 13);
        EXPECT_EQ(status.textfont(), FL_HELVETICA);  // the inputs' default font
        EXPECT_EQ(status.cursor_color(), to_fl_color(palette::light_text));
    }
    // Word wrap: one long line takes several lines of the status area and the details.
    const std::string long_line(400, 'x');
    gui->status.show(palette::light_text, long_line);
    EXPECT_GT(gui->widgets.status_output->count_lines(0, static_cast<int>(long_line.size()), true),
              1);
    gui->archive.details_buffer().text(long_line.c_str());
    EXPECT_GT(gui->widgets.details_output->count_lines(0, static_cast<int>(long_line.size()), true),
              1);
    EXPECT_EQ(gui->widgets.project_browser->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(gui->widgets.project_browser->color(), to_fl_color(palette::field));

    EXPECT_TRUE(same_colors(*gui->widgets.pack_button, palette::button_primary,
                            palette::button_primary_hover));
    EXPECT_EQ(gui->widgets.pack_button->labelfont(), FL_HELVETICA_BOLD);
    EXPECT_TRUE(same_colors(*gui->widgets.quit_button, palette::button_danger,
                            palette::button_danger_hover));
    for (const AnimatedButton* button :
         {gui->widgets.choose_source_button, gui->widgets.choose_root_button,
          gui->widgets.refresh_button, gui->widgets.open_archive_button,
          gui->widgets.open_project_button, gui->widgets.open_zip_button,
          gui->widgets.cancel_button}) {
        EXPECT_TRUE(same_colors(*button, palette::button_standard, palette::button_standard_hover))
            << button->label();
        EXPECT_EQ(button->labelfont(), FL_HELVETICA);
    }
}

// The text as the toolkit draws it with symbols on: "@@" is one "@", and a lone "@" starts
// a symbol, which ends what is drawn of the text (none for a text with such an "@").
std::optional<std::string> as_drawn(const std::string& text) {
    std::string drawn;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '@') {
            drawn += text[at];
            continue;
        }
        if (at + 1 >= text.size() || text[at + 1] != '@') return std::nullopt;
        drawn += '@';
        ++at;
    }
    return drawn;
}

TEST_F(WindowTest, TheReleaseSwitchSaysInFullWhatItDoesToEachKindOfFile) {
    const Fl_Check_Button& release = *gui->widgets.keywords_check;
    EXPECT_EQ(label_of(release), "Release-Build (wie der Build-Dienst)");
    ASSERT_NE(release.tooltip(), nullptr);
    const std::string tooltip = release.tooltip();
    const std::optional<std::string> drawn = as_drawn(tooltip);
    ASSERT_TRUE(drawn) << "a lone @ cuts the tooltip: " << tooltip;
    for (const char* named :
         {".lua", ".xml", ".toc", "@project-version@", "#@debug@", "<!--@debug@-->",
          "@do-not-package@", "enable-toc-creation", "Die Quelldateien bleiben unverändert."}) {
        EXPECT_NE(drawn->find(named), std::string::npos) << named << " in " << *drawn;
    }
    EXPECT_TRUE(drawn->ends_with("unverändert.")) << *drawn;
    // Measured as the toolkit draws it, the tooltip is as wide as its text read plainly: no
    // symbol stands in for a part of it.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int with_symbols = 0, plain = 0, h = 0;
    fl_measure(tooltip.c_str(), with_symbols, h, 1);
    fl_measure(drawn->c_str(), plain, h, 0);
    EXPECT_EQ(with_symbols, plain);
    EXPECT_GT(plain, 0);
    // The label fits beside the check box without running into the next switch.
    fl_font(release.labelfont(), release.labelsize());
    int label_w = 0;
    fl_measure(release.label(), label_w, h, 1);
    EXPECT_LE(label_w + release.h(), release.w()) << label_w;
    // No other label or tooltip of the window is cut at an "@" either.
    const Fl_Window& window = *gui->widgets.window;
    for (int i = 0; i < window.children(); ++i) {
        const Fl_Widget& widget = *window.child(i);
        if (widget.tooltip()) {
            EXPECT_TRUE(as_drawn(widget.tooltip())) << widget.tooltip();
        }
        if (widget.label()) {
            EXPECT_TRUE(as_drawn(widget.label())) << widget.label();
        }
    }
}

TEST_F(WindowTest, FieldsCarryTheirTooltips) {
    EXPECT_STREQ(gui->widgets.source_input->tooltip(), "Ordner, der verpackt werden soll");
    EXPECT_STREQ(gui->widgets.project_input->tooltip(),
                 "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                 "Addon-Ordner führend für den ZIP-Wurzelordner");
    EXPECT_EQ(gui->widgets.archive_root_input->tooltip(), nullptr);
    EXPECT_STREQ(gui->widgets.patterns_input->tooltip(),
                 "Komma, Semikolon oder zeilengetrennt; * und ? sind erlaubt");
    // Every switch says what it does; the local one names the addresses it lets through.
    for (const Fl_Check_Button* check :
         {gui->widgets.keywords_check, gui->widgets.package_file_check,
          gui->widgets.externals_check, gui->widgets.local_externals_check,
          gui->widgets.offline_check, gui->widgets.compress_check}) {
        ASSERT_NE(check->tooltip(), nullptr) << check->label();
    }
    EXPECT_NE(std::string(gui->widgets.local_externals_check->tooltip()).find("file://"),
              std::string::npos);

    // A tooltip is drawn as a label, where a lone "@" starts a symbol name that swallows
    // the rest of the word: every "@" a tooltip shows is written doubled.
    const Fl_Window& window = *gui->widgets.window;
    for (int i = 0; i < window.children(); ++i) {
        const char* tip = window.child(i)->tooltip();
        if (tip == nullptr) continue;
        const std::string text = tip;
        for (std::size_t at = text.find('@'); at != std::string::npos;
             at = text.find('@', at + 2)) {
            EXPECT_EQ(text.compare(at, 2, "@@"), 0) << text;
        }
    }
    EXPECT_NE(std::string(gui->widgets.keywords_check->tooltip()).find("@@project-version@@"),
              std::string::npos);
}

// Relative luminance and contrast as WCAG counts them, from an FLTK colour index.
double luminance(Fl_Color color) {
    uchar r = 0, g = 0, b = 0;
    Fl::get_color(color, r, g, b);
    const auto channel = [](uchar value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

double contrast(Fl_Color a, Fl_Color b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The toolkit mixes an inactive widget's colours with its background, a third of the
// colour to two thirds of the background: made the window's, the form during a run stays
// dark, its text dimmed but readable (the toolkit's own grey gave a light slab with white
// text, about 2.3 : 1), and alerts look like the window.
TEST_F(WindowTest, TheFormDuringARunAndTheAlertsKeepTheWindowsColours) {
    const Fl_Color field = fl_inactive(to_fl_color(palette::field));
    const Fl_Color text = fl_inactive(to_fl_color(palette::light_text));
    EXPECT_LT(luminance(field), 0.05) << "an inactive field is no light slab";
    EXPECT_GE(contrast(text, field), 2.5);
    EXPECT_GE(contrast(fl_inactive(to_fl_color(palette::light_text)), to_fl_color(palette::panel)),
              2.5)
        << "an inactive switch's label on the panel";
    EXPECT_EQ(luminance(FL_BACKGROUND_COLOR), luminance(to_fl_color(palette::panel)));
    EXPECT_EQ(luminance(FL_FOREGROUND_COLOR), luminance(to_fl_color(palette::light_text)));
    EXPECT_EQ(luminance(FL_BACKGROUND2_COLOR), luminance(to_fl_color(palette::field)));
}

TEST_F(WindowTest, StartsReadyWithSwitchesOnAndTheDefaultArchiveRoot) {
    for (const Fl_Check_Button* check :
         {gui->widgets.exclude_vcs_check, gui->widgets.exclude_editor_check,
          gui->widgets.exclude_caches_check, gui->widgets.package_file_check,
          gui->widgets.externals_check}) {
        EXPECT_EQ(check->value(), 1);
        EXPECT_EQ(check->selection_color(), to_fl_color(palette::accent));
    }
    EXPECT_EQ(gui->widgets.keywords_check->value(),
              0);  // the archive takes the TOC files as they are
    EXPECT_EQ(gui->widgets.keywords_check->selection_color(), to_fl_color(palette::accent));
    // Repositories on this machine only once the user allows them in this window.
    EXPECT_EQ(gui->widgets.local_externals_check->value(), 0);
    EXPECT_EQ(gui->widgets.local_externals_check->selection_color(), to_fl_color(palette::accent));
    // A stored archive, as ever, until the user asks for a compressed one.
    EXPECT_EQ(gui->widgets.compress_check->value(), 0);
    EXPECT_EQ(gui->widgets.compress_check->selection_color(), to_fl_color(palette::accent));
    EXPECT_EQ(std::string(gui->widgets.archive_root_input->value()),
              path_to_utf8(default_archive_root()));
    EXPECT_EQ(std::string(gui->widgets.archive_root_input->value()),
              path_to_utf8(home.path() / "Kistel-Archiv"));
    EXPECT_STREQ(gui->widgets.source_input->value(), "");
    EXPECT_STREQ(gui->widgets.project_input->value(), "");
    EXPECT_STREQ(gui->widgets.patterns_input->value(), "");
    EXPECT_EQ(gui->status.text().rfind("Bereit.\n\nWähle links", 0), 0u);
    EXPECT_EQ(gui->widgets.status_output->textcolor(), to_fl_color(palette::light_text));
    EXPECT_FALSE(gui->packing.busy());
    for (Fl_Widget* control : gui->widgets.form_controls()) EXPECT_TRUE(control->active());
}

TEST_F(WindowTest, CloseWhileIdleHidesTheWindow) {
    gui->widgets.window->show();
    ASSERT_TRUE(test::run_until([&] { return gui->widgets.window->shown() != 0; }));
    on_close_requested(gui->widgets.quit_button, gui.get());
    EXPECT_FALSE(gui->widgets.window->shown());
}

// Hands every run the result `result` instead of packing, once the form names a source
// and a project.
void run_with_result(KistelGui& gui, std::function<PackResult()> result) {
    gui.packing.set_run([result = std::move(result)](PackOptions) { return result(); });
    gui.widgets.source_input->value("/irgendwo");
    gui.widgets.project_input->value("Werkstatt");
    gui.packing.pack();
}

// Lets a held run go on, also when the test ends early, so that the worker always ends.
class RunHold {
  public:
    RunHold() : released_(release_.get_future().share()) {}
    ~RunHold() { let_go(); }
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

    void wait() const { released_.wait(); }
    void let_go() {
        if (!let_go_) release_.set_value();
        let_go_ = true;
    }

  private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool let_go_ = false;
};

TEST_F(WindowTest, CloseWhileBusyIsRefusedWithAHint) {
    gui->widgets.window->show();
    RunHold hold;
    run_with_result(*gui, [&hold] {
        hold.wait();
        PackResult stopped;
        stopped.cancelled = true;
        stopped.message = "Verpacken abgebrochen.";
        return stopped;
    });
    ASSERT_TRUE(gui->packing.busy());
    on_close_requested(gui->widgets.window, gui.get());
    EXPECT_TRUE(gui->widgets.window->shown());
    EXPECT_EQ(gui->status.text(), "Bitte warten, bis das aktuelle Archiv fertig erstellt wurde.");
    EXPECT_EQ(gui->widgets.status_output->textcolor(), to_fl_color(palette::error_text));
    hold.let_go();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    EXPECT_TRUE(gui->widgets.window->shown());
}

TEST_F(WindowTest, ButtonsAndListReachTheirOperations) {
    // The window's own callback and the quit button's are the close request.
    EXPECT_EQ(gui->widgets.window->callback(), on_close_requested);
    EXPECT_EQ(gui->widgets.quit_button->callback(), on_close_requested);
    EXPECT_EQ(gui->widgets.choose_source_button->callback(), on_choose_source_pressed);
    EXPECT_EQ(gui->widgets.choose_root_button->callback(), on_choose_root_pressed);
    EXPECT_EQ(gui->widgets.open_project_button->callback(), on_project_folder_pressed);
    EXPECT_EQ(gui->widgets.open_zip_button->callback(), on_zip_pressed);
    for (Fl_Widget* control : gui->widgets.form_controls()) {
        if (dynamic_cast<AnimatedButton*>(control) == nullptr) continue;
        EXPECT_EQ(control->user_data(), gui.get()) << label_of(*control);
    }

    // "Aktualisieren" reads the archive root again.
    const TempDir root;
    std::filesystem::create_directories(root.path() / "Neu");
    gui->widgets.archive_root_input->value(path_to_utf8(root.path()).c_str());
    gui->widgets.refresh_button->do_callback();
    ASSERT_EQ(gui->archive.projects().size(), 1u);
    EXPECT_EQ(gui->archive.projects()[0].name, "Neu");

    // "Jetzt verpacken" with empty fields only refuses.
    test::AlertCatcher alerts(gui->widgets.window);
    gui->widgets.pack_button->do_callback();
    EXPECT_EQ(gui->status.text(), "Fehler: Bitte einen Quellordner angeben.");
    EXPECT_FALSE(gui->packing.busy());
}

// The form's widgets stand apart: only the header and the two panels (with their shadows)
// lie behind others.
TEST_F(WindowTest, NoTwoWidgetsOverlap) {
    const Fl_Window& window = *gui->widgets.window;
    const auto background = [&](const Fl_Widget* widget) {
        return widget == window.child(0) || widget == window.child(5) ||
               widget == window.child(6) || widget == window.child(7) || widget == window.child(8);
    };
    for (int i = 0; i < window.children(); ++i) {
        const Fl_Widget& a = *window.child(i);
        if (background(&a)) continue;
        for (int j = i + 1; j < window.children(); ++j) {
            const Fl_Widget& b = *window.child(j);
            if (background(&b)) continue;
            const bool apart = a.x() + a.w() <= b.x() || b.x() + b.w() <= a.x() ||
                               a.y() + a.h() <= b.y() || b.y() + b.h() <= a.y();
            EXPECT_TRUE(apart) << "widget " << i + 1 << " '" << label_of(a) << "' and widget "
                               << j + 1 << " '" << label_of(b) << "'";
        }
    }
}

// "Lokale Bibliotheken erlauben" greys out while nothing is fetched, keeps its value, and
// a run does not bring it back.
TEST_F(WindowTest, LocalExternalsSwitchFollowsTheExternalsSwitch) {
    show_window();
    Fl_Window& window = *gui->widgets.window;
    Fl_Check_Button& fetch = *gui->widgets.externals_check;
    Fl_Check_Button& local = *gui->widgets.local_externals_check;
    ASSERT_TRUE(local.active());
    test::click(window, local);
    EXPECT_EQ(local.value(), 1);

    test::click(window, fetch);
    ASSERT_EQ(fetch.value(), 0);
    EXPECT_FALSE(local.active());
    test::click(window, local);  // greyed out: the click changes nothing
    EXPECT_EQ(local.value(), 1);

    // A run with nothing fetched: inactive during it, and still afterwards.
    RunHold hold;
    run_with_result(*gui, [&hold] {
        hold.wait();
        PackResult stopped;
        stopped.cancelled = true;
        stopped.message = "Verpacken abgebrochen.";
        return stopped;
    });
    ASSERT_TRUE(gui->packing.busy());
    EXPECT_FALSE(local.active());
    hold.let_go();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    EXPECT_TRUE(fetch.active());
    EXPECT_FALSE(local.active());

    // The keyboard turns fetching back on, as the mouse does; the value was kept.
    ASSERT_TRUE(fetch.take_focus());
    test::press_key(window, ' ', " ");
    ASSERT_EQ(fetch.value(), 1);
    EXPECT_TRUE(local.active());
    EXPECT_EQ(local.value(), 1);
    test::click(window, local);
    EXPECT_EQ(local.value(), 0);
}

// "Nur aus dem Zwischenspeicher (offline)" is off at start, follows the externals switch
// as the local one does, and the run gets what it says together with the words that name
// it to the user.
TEST_F(WindowTest, OfflineSwitchGoesIntoTheRunsOptions) {
    show_window();
    Fl_Window& window = *gui->widgets.window;
    Fl_Check_Button& fetch = *gui->widgets.externals_check;
    Fl_Check_Button& offline = *gui->widgets.offline_check;
    EXPECT_EQ(offline.value(), 0);
    ASSERT_NE(offline.tooltip(), nullptr);
    EXPECT_NE(std::string(offline.tooltip()).find("Zwischenspeicher"), std::string::npos);
    ASSERT_TRUE(offline.active());

    const struct {
        bool fetch, click_offline;
        bool active, offline;
    } steps[] = {
        {true, true, true, true},      // turned on
        {false, true, false, true},    // greyed out: the click changes nothing, the value stays
        {true, false, true, true},     // back with fetching, still on
        {true, true, true, false},     // turned off again
        {false, false, false, false},  // greyed out and off
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "fetch " << step.fetch << ", click " << step.click_offline);
        if ((fetch.value() != 0) != step.fetch) test::click(window, fetch);
        ASSERT_EQ(fetch.value() != 0, step.fetch);
        if (step.click_offline) test::click(window, offline);
        EXPECT_EQ(offline.active() != 0, step.active);
        EXPECT_EQ(offline.value() != 0, step.offline);

        std::promise<PackOptions> given;
        gui->packing.set_run([&given](PackOptions options) {
            given.set_value(std::move(options));
            PackResult stopped;  // ends without an alert
            stopped.cancelled = true;
            stopped.message = "Verpacken abgebrochen.";
            return stopped;
        });
        gui->widgets.source_input->value("/irgendwo");
        gui->widgets.project_input->value("Werkstatt");
        gui->packing.pack();
        std::future<PackOptions> options = given.get_future();
        ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
        ASSERT_EQ(options.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        const PackOptions run = options.get();
        EXPECT_EQ(run.offline, step.offline);
        EXPECT_EQ(run.fetch_externals, step.fetch);
        EXPECT_EQ(run.offline_way, "\u201eNur aus dem Zwischenspeicher (offline)\u201c");
        EXPECT_EQ(offline.active() != 0, step.active);  // the run gave the form back as it was
    }
}

// --- the status area -------------------------------------------------------------------

Fl_Scrollbar& vertical_bar(Fl_Text_Display& display) {
    for (int i = 0; i < display.children(); ++i) {
        auto* bar = dynamic_cast<Fl_Scrollbar*>(display.child(i));
        if (bar != nullptr && bar->type() == FL_VERTICAL) return *bar;
    }
    throw std::logic_error("the text display has no vertical scroll bar");
}

// True when the character at `position` is drawn inside the display's text area.
bool shows_position(const Fl_Text_Display& display, int position) {
    int x = 0, y = 0;
    if (display.position_to_xy(position, &x, &y) == 0) return false;
    return y >= display.y() && y + display.textsize() <= display.y() + display.h();
}

// A run that found `count` warnings, as the worker hands it over.
void hand_over_warnings(KistelGui& gui, int count) {
    PackResult result;
    result.ok = true;
    result.message = "Version v0001 wurde erstellt.";
    result.version = 1;
    result.zip_root = "Werkstatt";
    for (int i = 1; i <= count; ++i) {
        result.warnings.push_back("Hinweis " + std::to_string(i) + " von " + std::to_string(count) +
                                  ": bitte vor dem Upload prüfen.");
    }
    run_with_result(gui, [result] { return result; });
    ASSERT_TRUE(test::run_until([&] { return !gui.packing.busy(); }));
}

// The lines of the text as laid out in the status area, each with its style letters.
struct ShownLine {
    std::string text;
    std::string styles;
};

std::vector<ShownLine> shown_lines(const StatusArea& status) {
    const std::string text = status.shown_text();
    const std::string styles = status.shown_styles();
    EXPECT_EQ(styles.size(), text.size());
    std::vector<ShownLine> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back({text.substr(start, end - start), styles.substr(start, end - start)});
        start = end + 1;
    }
    return lines;
}

// A long note breaks under its text, never under its dash, at the area's width as drawn,
// and again when the window widens; the notes and the OK line have colours of their own.
TEST_F(WindowTest, FindingsHangUnderTheirTextInTheirOwnColour) {
    PackResult result;
    result.ok = true;
    result.wow_addon = true;
    result.message = "Version v0001 wurde erstellt.";
    result.zip_root = "Werkstatt";
    result.warnings = {
        "Die Datei Werkstatt/Bibliotheken/LibStub/LibStub.lua wird von keiner "
        "TOC-Datei geladen und fehlt daher im Spiel, bitte die TOC-Datei prüfen.",
        "kurz"};
    run_with_result(*gui, [result] { return result; });
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    const auto& display = static_cast<const StatusDisplay&>(*gui->widgets.status_output);
    const auto check_layout = [&](int expected_pieces_at_least) {
        fl_font(display.textfont(), display.textsize());
        int pieces = 0;
        bool in_notes = false;
        for (const ShownLine& line : shown_lines(gui->status)) {
            SCOPED_TRACE(line.text);
            if (line.text == "Hinweise:") in_notes = true;
            if (!in_notes || line.text.empty()) continue;
            EXPECT_EQ(line.styles, std::string(line.text.size(), 'C'));
            EXPECT_LE(fl_width(line.text.c_str()), display.line_width());
            if (line.text.starts_with("  ")) ++pieces;
        }
        EXPECT_GE(pieces, expected_pieces_at_least);
        return pieces;
    };
    const int narrow = check_layout(1);
    // The text to copy is the one shown, without the layout's line breaks.
    EXPECT_NE(gui->status.text().find("keiner TOC-Datei geladen"), std::string::npos);
    EXPECT_EQ(gui->status.text().find("\n  "), std::string::npos);

    gui->widgets.window->size(1600, 760);
    const int wide = check_layout(0);
    EXPECT_LT(wide, narrow);
    gui->widgets.window->size(1040, 760);
    EXPECT_EQ(check_layout(1), narrow);
}

TEST_F(WindowTest, EveryWarningCanBeScrolledIntoViewByWheelAndBar) {
    show_window();
    ASSERT_NO_FATAL_FAILURE(hand_over_warnings(*gui, 40));
    Fl::check();
    Fl_Text_Display& status = *gui->widgets.status_output;
    const std::string text = gui->status.text();
    const std::string last_warning = "- Hinweis 40 von 40: bitte vor dem Upload prüfen.";
    ASSERT_TRUE(text.ends_with("\n" + last_warning)) << text;
    EXPECT_EQ(status.textcolor(), to_fl_color(palette::warning_text));
    const int last_line = static_cast<int>(text.size() - last_warning.size());

    // The summary starts at the top; the end lies below the bottom edge, behind a bar.
    Fl_Scrollbar& bar = vertical_bar(status);
    EXPECT_TRUE(bar.visible());
    EXPECT_TRUE(shows_position(status, 0));
    EXPECT_FALSE(shows_position(status, last_line));
    const int top = static_cast<int>(bar.value());

    // The wheel, turned over the status area, scrolls it down until the end shows.
    for (int turn = 0; turn < 40 && !shows_position(status, last_line); ++turn) {
        test::turn_wheel(*gui->widgets.window, status, 3);
        Fl::check();
    }
    EXPECT_TRUE(shows_position(status, last_line));
    EXPECT_FALSE(shows_position(status, 0));
    EXPECT_GT(bar.value(), top);

    // Up again to the start ...
    for (int turn = 0; turn < 40 && !shows_position(status, 0); ++turn) {
        test::turn_wheel(*gui->widgets.window, status, -3);
        Fl::check();
    }
    EXPECT_TRUE(shows_position(status, 0));
    EXPECT_EQ(bar.value(), top);

    // ... and the bar pulled to its end shows the last warning too.
    bar.value(bar.maximum());
    bar.do_callback();
    Fl::check();
    EXPECT_TRUE(shows_position(status, last_line));

    // A new status is shown from its first line, whatever was scrolled to before.
    gui->status.show(palette::error_text, "Fehler beim Verpacken:\nkurz");
    Fl::check();
    EXPECT_TRUE(shows_position(status, 0));
    EXPECT_EQ(bar.value(), top);
}

// What a paste hands to a widget, recorded.
class PasteTarget : public Fl_Widget {
  public:
    PasteTarget() : Fl_Widget(0, 0, 1, 1) {}
    void draw() override {}
    int handle(int event) override {
        if (event != FL_PASTE) return Fl_Widget::handle(event);
        pasted.assign(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
        ++pastes;
        return 1;
    }
    std::string pasted;
    int pastes = 0;
};

// The details' text, as the status area's, can be selected and copied with Ctrl+C.
TEST_F(WindowTest, ASelectedPartOfTheDetailsIsCopiedWithCtrlC) {
    show_window();
    gui->archive.details_buffer().text("Name: Big\nVersionen:\n  v0003  fehlt");
    gui->archive.details_buffer().select(10, 20);  // "Versionen:"
    Fl_Text_Display& details = *gui->widgets.details_output;
    ASSERT_TRUE(details.take_focus());
    Fl::e_keysym = 'c';
    Fl::e_state = FL_CTRL;
    Fl::e_text = const_cast<char*>("c");
    Fl::e_length = 1;
    EXPECT_EQ(details.handle(FL_KEYBOARD), 1);
    Fl::e_state = 0;
    PasteTarget target;
    Fl::paste(target, 1);
    ASSERT_TRUE(test::run_until([&] { return target.pastes > 0; }, 10));
    EXPECT_EQ(target.pasted, "Versionen:");
}

TEST_F(WindowTest, KopierenPutsTheWholeStatusTextOnTheClipboard) {
    show_window();
    ASSERT_NO_FATAL_FAILURE(hand_over_warnings(*gui, 40));
    // Scrolled to the end and with a part selected: still the whole text is copied.
    test::turn_wheel(*gui->widgets.window, *gui->widgets.status_output, 30);
    gui->status.buffer().select(0, 5);
    Fl::check();
    const std::string text = gui->status.text();
    ASSERT_TRUE(text.ends_with("- Hinweis 40 von 40: bitte vor dem Upload prüfen.")) << text;

    test::click(*gui->widgets.window, *gui->widgets.copy_button);
    PasteTarget target;
    Fl::paste(target, 1);  // the clipboard, as Ctrl+V reads it
    ASSERT_TRUE(test::run_until([&] { return target.pastes > 0; }, 10));
    EXPECT_EQ(target.pasted, text);

    // A later status is what a later press copies.
    gui->status.show(palette::error_text, "Fehler beim Verpacken:\nkurz");
    test::click(*gui->widgets.window, *gui->widgets.copy_button);
    Fl::paste(target, 1);
    ASSERT_TRUE(test::run_until([&] { return target.pastes > 1; }, 10));
    EXPECT_EQ(target.pasted, "Fehler beim Verpacken:\nkurz");
}

// Every control that takes the focus shows it, and shows nothing of it once the focus has
// moved on: its pixels are then those from before, the corners outside a rounded box too.
TEST_F(WindowTest, FocusIsVisibleOnEveryControlAndLeavesNoMarkBehind) {
    show_window();
    Fl_Window& window = *gui->widgets.window;
    Fl_Widget* const controls[] = {
        gui->widgets.choose_source_button, gui->widgets.exclude_vcs_check,
        gui->widgets.pack_button,          gui->widgets.quit_button,
        gui->widgets.copy_button,          gui->widgets.status_output,
        gui->widgets.project_browser,      gui->widgets.open_zip_button,
    };
    // An empty list takes no focus; one line is enough for it to take it.
    gui->widgets.project_browser->add("Demo");
    gui->widgets.project_browser->activate();
    // A field takes the focus in between, which shows its own text cursor.
    Fl_Widget& elsewhere = *gui->widgets.patterns_input;
    for (Fl_Widget* control : controls) {
        SCOPED_TRACE(typeid(*control).name() + (" " + label_of(*control)));
        Fl::focus(&elsewhere);
        Fl::check();
        const auto pixels = [&] {
            return test::drawn_pixels(window, control->x(), control->y(), control->w(),
                                      control->h());
        };
        // Read until two reads agree: the display may still be catching up with the
        // window just shown.
        std::vector<unsigned char> before = pixels();
        for (int read = 0; read < 20; ++read) {
            Fl::check();
            std::vector<unsigned char> again = pixels();
            if (again == before) break;
            before = std::move(again);
        }
        ASSERT_NE(control->take_focus(), 0) << "takes no focus";
        EXPECT_EQ(Fl::focus(), control);
        Fl::check();
        EXPECT_NE(pixels(), before) << "the focus shows nothing";
        elsewhere.take_focus();
        // Only what the focus change itself repainted: nothing else is redrawn first.
        EXPECT_EQ(
            test::shown_pixels(window, control->x(), control->y(), control->w(), control->h()),
            before)
            << "a mark stayed behind";
    }
}

// Focused, the status area scrolls by the keys as by the wheel.
TEST_F(WindowTest, KeysScrollTheFocusedStatusArea) {
    show_window();
    ASSERT_NO_FATAL_FAILURE(hand_over_warnings(*gui, 40));
    Fl_Text_Display& status = *gui->widgets.status_output;
    Fl::focus(&status);
    Fl::check();
    const std::string text = gui->status.text();
    const int last_line = static_cast<int>(text.rfind('\n') + 1);
    ASSERT_TRUE(shows_position(status, 0));
    ASSERT_FALSE(shows_position(status, last_line));
    test::press_key(*gui->widgets.window, FL_End);
    Fl::check();
    EXPECT_TRUE(shows_position(status, last_line));
    test::press_key(*gui->widgets.window, FL_Home);
    Fl::check();
    EXPECT_TRUE(shows_position(status, 0));
    test::press_key(*gui->widgets.window, FL_Page_Down);
    Fl::check();
    EXPECT_FALSE(shows_position(status, 0));
    test::press_key(*gui->widgets.window, FL_Page_Up);
    Fl::check();
    EXPECT_TRUE(shows_position(status, 0));
    EXPECT_EQ(gui->status.text(), text);
}

TEST_F(WindowTest, StatusAreaIsReadOnly) {
    show_window();
    const std::string before = gui->status.text();
    Fl::focus(gui->widgets.status_output);
    test::type_text(*gui->widgets.window, "getippt");
    test::press_key(*gui->widgets.window, FL_BackSpace);
    EXPECT_EQ(gui->status.text(), before);
}

// --- keys -------------------------------------------------------------------------------

TEST_F(WindowTest, ReturnInTheSourceOrProjectFieldPacksAsTheButtonDoes) {
    show_window();
    test::AlertCatcher alerts(gui->widgets.window);
    // With nothing filled in, packing refuses: the refusal shows that pack ran.
    for (Fl_Input* field : {gui->widgets.source_input, gui->widgets.project_input}) {
        SCOPED_TRACE(field->tooltip());
        gui->status.show(palette::light_text, "");
        ASSERT_TRUE(field->take_focus());
        test::press_key(*gui->widgets.window, FL_Enter);
        EXPECT_EQ(gui->status.text(), "Fehler: Bitte einen Quellordner angeben.");
        EXPECT_EQ(gui->widgets.status_output->textcolor(), to_fl_color(palette::error_text));
        EXPECT_FALSE(gui->packing.busy());
    }
    EXPECT_EQ(alerts.alerts().size(), 2u);

    // With a filled form, Return in the project field starts a run that writes the archive;
    // the keypad's Enter in the source field the next one.
    const TempDir work;
    test::write_file(work / "MeinAddon/MeinAddon.toc", "## Title: MeinAddon\n");
    gui->widgets.source_input->value(path_to_utf8(work / "MeinAddon").c_str());
    gui->widgets.project_input->value("MeinAddon");
    gui->widgets.archive_root_input->value(path_to_utf8(work / "Archiv").c_str());
    const std::pair<Fl_Input*, int> presses[] = {{gui->widgets.project_input, FL_Enter},
                                                 {gui->widgets.source_input, FL_KP_Enter}};
    int version = 0;
    for (const auto& [field, key] : presses) {
        ASSERT_TRUE(field->take_focus());
        test::press_key(*gui->widgets.window, key);
        EXPECT_TRUE(gui->packing.busy());
        EXPECT_STREQ(gui->widgets.pack_button->label(), "Arbeite …");
        ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
        ++version;
        EXPECT_TRUE(std::filesystem::exists(work / "Archiv/MeinAddon" /
                                            ("MeinAddon-v000" + std::to_string(version) + ".zip")))
            << gui->status.text();
    }
    EXPECT_EQ(alerts.alerts().size(), 2u);
}

TEST_F(WindowTest, ReturnInThePatternsFieldIsALineFeed) {
    show_window();
    gui->widgets.patterns_input->value("*.psd");
    gui->widgets.patterns_input->position(5);
    ASSERT_TRUE(gui->widgets.patterns_input->take_focus());
    test::press_key(*gui->widgets.window, FL_Enter);
    test::type_text(*gui->widgets.window, "build");
    EXPECT_STREQ(gui->widgets.patterns_input->value(), "*.psd\nbuild");
    EXPECT_FALSE(gui->packing.busy());
    EXPECT_EQ(gui->status.text().rfind("Bereit.", 0), 0u);
}

// Makes `root` hold one project folder per name.
void make_projects(const std::filesystem::path& root, std::initializer_list<const char*> names) {
    for (const char* name : names) std::filesystem::create_directories(root / name);
}

// Selects the archive-root field's whole text and types `text` over it.
void retype_archive_root(KistelGui& gui, const std::string& text) {
    ASSERT_TRUE(gui.widgets.archive_root_input->take_focus());
    gui.widgets.archive_root_input->position(0, gui.widgets.archive_root_input->size());
    test::type_text(*gui.widgets.window, text);
    ASSERT_STREQ(gui.widgets.archive_root_input->value(), text.c_str());
}

std::vector<std::string> project_names(const KistelGui& gui) {
    std::vector<std::string> names;
    for (const ProjectArchiveInfo& info : gui.archive.projects()) names.push_back(info.name);
    return names;
}

TEST_F(WindowTest, TypedArchiveRootRefreshesTheListOnReturnOrLeavingTheField) {
    const TempDir first, second;
    make_projects(first.path(), {"Alt"});
    make_projects(second.path(), {"Neu"});
    show_window();
    test::AlertCatcher alerts(gui->widgets.window);

    // Return after typing: the list follows; no run starts, nothing is refused.
    retype_archive_root(*gui, path_to_utf8(first.path()));
    EXPECT_TRUE(gui->archive.projects().empty());  // typing alone changes nothing
    test::press_key(*gui->widgets.window, FL_Enter);
    EXPECT_EQ(project_names(*gui), std::vector<std::string>{"Alt"});
    EXPECT_EQ(Fl::focus(),
              gui->widgets.archive_root_input);  // Return confirms; it does not move on
    EXPECT_FALSE(gui->packing.busy());
    EXPECT_EQ(gui->status.text().rfind("Bereit.", 0), 0u);

    // Leaving the field after typing, here for the project field: the list follows too.
    retype_archive_root(*gui, path_to_utf8(second.path()));
    ASSERT_TRUE(gui->widgets.project_input->take_focus());
    EXPECT_EQ(project_names(*gui), std::vector<std::string>{"Neu"});

    // Coming back and leaving without a change, or Return without one, reads nothing
    // again: the new folder shows only after "Aktualisieren".
    make_projects(second.path(), {"Spaeter"});
    ASSERT_TRUE(gui->widgets.archive_root_input->take_focus());
    test::press_key(*gui->widgets.window, FL_Enter);
    ASSERT_TRUE(gui->widgets.project_input->take_focus());
    EXPECT_EQ(project_names(*gui), std::vector<std::string>{"Neu"});
    gui->widgets.refresh_button->do_callback();
    EXPECT_EQ(project_names(*gui), (std::vector<std::string>{"Neu", "Spaeter"}));
    EXPECT_TRUE(alerts.alerts().empty());
}

// --- dropping a folder ------------------------------------------------------------------

struct Drop {
    const char* what;
    std::string text;
    const char* project_before;
    std::string source_after;  // empty: the field keeps what it held
    const char* project_after;
};

TEST_F(WindowTest, DroppedFolderFillsTheSourceFieldAndSuggestsTheName) {
    const TempDir work;
    std::filesystem::create_directories(work / "Mein Addon");
    std::filesystem::create_directories(work / "Zweiter");
    test::write_file(work / "Mein Addon/Mein Addon.toc", "## Title: x\n");
    // The folder as the field shows it, with the system's separators; the URIs as a file
    // manager writes them, with "/" only and, on Windows, a slash before the drive.
    const std::string folder =
        path_to_utf8(std::filesystem::path(work / "Mein Addon").make_preferred());
#ifdef _WIN32
    const std::string uri_start = "file:///";
#else
    const std::string uri_start = "file://";
#endif
    const std::string uri = uri_start + generic_utf8(work.path()) + "/Mein%20Addon";
    const Drop drops[] = {
        {"a plain path", folder, "", folder, "Mein Addon"},
        {"a file URI with a line end", uri + "\r\n", "", folder, "Mein Addon"},
        {"a typed name stays", uri + "\r\n", "Eigener Name", folder, "Eigener Name"},
        {"the first of two folders",
         "# gezogen\r\n" + uri + "\r\n" + uri_start + generic_utf8(work / "Zweiter") + "\r\n", "",
         folder, "Mein Addon"},
        {"a file", uri + "/Mein%20Addon.toc\r\n", "", "", ""},
        {"a folder that does not exist", uri + "-weg\r\n", "", "", ""},
        {"words from an editor", "Mein Addon", "", "", ""},
        {"a web address", "https://example.org/Mein%20Addon", "", "", ""},
    };
    show_window();
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.what);
        gui->widgets.source_input->value("/vorher");
        gui->widgets.project_input->value(drop.project_before);
        ASSERT_TRUE(test::drop_text(*gui->widgets.window, *gui->widgets.source_input, drop.text));
        EXPECT_EQ(Fl::belowmouse(), gui->widgets.source_input);
        EXPECT_EQ(std::string(gui->widgets.source_input->value()),
                  drop.source_after.empty() ? "/vorher" : drop.source_after);
        EXPECT_STREQ(gui->widgets.project_input->value(), drop.project_after);
    }
}

TEST_F(WindowTest, PastingIntoTheSourceFieldStillInsertsText) {
    show_window();
    gui->widgets.source_input->value("/home/");
    gui->widgets.source_input->position(6);
    ASSERT_TRUE(gui->widgets.source_input->take_focus());
    std::string pasted = "anna";
    Fl::e_text = pasted.data();
    Fl::e_length = static_cast<int>(pasted.size());
    gui->widgets.source_input->handle(FL_PASTE);  // what Ctrl+V ends in
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    EXPECT_STREQ(gui->widgets.source_input->value(), "/home/anna");
}

// --- size -------------------------------------------------------------------------------

struct Place {
    const Fl_Widget* widget;
    int x, y, w, h;
};

const Fl_Widget& labelled(const Fl_Window& window, const std::string& label) {
    for (int i = 0; i < window.children(); ++i) {
        if (label_of(*window.child(i)) == label) return *window.child(i);
    }
    throw std::logic_error("no widget labelled " + label);
}

void expect_places(const std::vector<Place>& places) {
    for (const Place& place : places) {
        const Fl_Widget& widget = *place.widget;
        SCOPED_TRACE(testing::Message() << (widget.label() ? widget.label() : "")
                                        << (widget.tooltip() ? widget.tooltip() : ""));
        EXPECT_EQ(widget.x(), place.x);
        EXPECT_EQ(widget.y(), place.y);
        EXPECT_EQ(widget.w(), place.w);
        EXPECT_EQ(widget.h(), place.h);
    }
}

TEST_F(WindowTest, LargeScreenGivesTheWindowAGoodPartOfIt) {
    const struct {
        int work_w, work_h;
        int w, h;
    } cases[] = {
        {1920, 1040, 1344, 832},           // a 1920 x 1080 screen with a panel
        {2560, 1400, 1792, 1120},          //
        {1040 + 16, 760 + 48, 1040, 760},  // just room for the nominal size
        {1280, 1024, 1040, 819},           // room in height only
        {1920, 760 + 48, 1344, 760},       // room in width only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.work_w << " x " << c.work_h);
        gui->fit_to_work_area(c.work_w, c.work_h);
        EXPECT_EQ(gui->widgets.window->w(), c.w);
        EXPECT_EQ(gui->widgets.window->h(), c.h);
    }
    // Grown, the left half takes the width, the status area and the details the height;
    // the project list keeps its size and moves over.
    gui->fit_to_work_area(1920, 1040);
    expect_places({{gui->widgets.source_input, 44, 126, 476 + 304, 32},
                   {gui->widgets.choose_source_button, 532 + 304, 126, 108, 32},
                   {gui->widgets.status_output, 44, 560, 596 + 304, 146 + 72},
                   {gui->widgets.copy_button, 430 + 304, 530, 100, 26},
                   {gui->widgets.project_browser, 700 + 304, 126, 296, 368},
                   {gui->widgets.details_output, 700 + 304, 562, 296, 116 + 72},
                   {gui->widgets.newer_choice, 908 + 304, 538, 88, 24},
                   {gui->widgets.open_zip_button, 801 + 304, 698 + 72, 94, 32}});
}

// The left half as the switches lay it out: three rows give the places of the window
// before its offline switch, the fourth (today's) moves everything below by one row and
// takes it from the status area alone.
TEST(FormColumn, RowsOfSwitchesPushTheRestDown) {
    const struct {
        int rows;
        int last_row_y, patterns_y, actions_y, copy_y, status_y, status_h, smallest_h;
    } cases[] = {
        {3, 364, 410, 456, 502, 532, 174, 646},
        {4, 392, 438, 484, 530, 560, 146, 674},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const FormColumn column{c.rows};
        EXPECT_EQ(column.switch_y(0), 310);
        EXPECT_EQ(column.switch_y(c.rows - 1), c.last_row_y);
        EXPECT_EQ(column.patterns_caption_y() + 20, column.patterns_y());
        EXPECT_EQ(column.patterns_y(), c.patterns_y);
        EXPECT_EQ(column.actions_y(), c.actions_y);
        EXPECT_EQ(column.status_buttons_y(), c.copy_y);
        EXPECT_EQ(column.status_y(), c.status_y);
        EXPECT_EQ(column.status_h(), c.status_h);
        EXPECT_EQ(column.status_y() + column.status_h(), 706);  // above the progress bar
        EXPECT_EQ(column.smallest_window_height(), c.smallest_h);
    }
    EXPECT_EQ(form_column().switch_rows, 4);
}

TEST(UiScale, GrowsFromOneAndAHalfTimes96DotsPerInchInQuarters) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {
        {0, 1.0},    {72, 1.0},     {96, 1.0},  {120, 1.0}, {143.9, 1.0}, {144, 1.5},
        {168, 1.75}, {191.9, 1.75}, {192, 2.0}, {288, 3.0}, {1000, 4.0},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_scale_for_dpi(c.dpi), c.scale) << c.dpi;
}

// Windows' scale settings of 125 % and up: 120, 144, 168 and 192 DPI.
TEST(UiScale, FromAQuarterMoreWhereTheDesktopAsksForIt) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {
        {0, 1.0},   {96, 1.0},   {119.9, 1.0}, {120, 1.25},
        {144, 1.5}, {168, 1.75}, {192, 2.0},   {1000, 4.0},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_scale_for_dpi(c.dpi, 1.25), c.scale) << c.dpi;
#ifdef _WIN32
    EXPECT_EQ(smallest_desktop_scale(), 1.25);
#else
    EXPECT_EQ(smallest_desktop_scale(), 1.5);
#endif
}

// On a 2x screen every place and every text size doubles; a smaller screen caps the
// factor so that the smallest useful window still fits.
TEST_F(WindowTest, HighDpiScreenScalesTheLayoutAndTheTexts) {
    Fl_Window* window = gui->widgets.window;
    gui.reset();
    delete window;
    // 125 % counts on Windows; X11 starts at 150 %.
#ifdef _WIN32
    const double at_120_dpi = 1.25;
#else
    const double at_120_dpi = 1.0;
#endif
    const struct {
        double dpi;
        int work_w, work_h;
        double scale;
    } cases[] = {
        {192, 3840, 2100, 2.0},
        {192, 2560, 1400, 2.0},
        // 2 x 960 + frame is wider than the screen, and 1.5 x the smallest window (674 high
        // with four rows of switches) is higher than what it leaves: 1011 > 992.
        {192, 1920, 1040, 1.25},
        {144, 1920, 1040, 1.25},  // the same height
        {144, 2560, 1400, 1.5},
        {120, 1920, 1040, at_120_dpi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI on " << c.work_w << " x " << c.work_h);
        gui = std::make_unique<KistelGui>();
        gui->build_window(c.dpi, c.work_w, c.work_h);
        EXPECT_EQ(gui->scale(), c.scale);
        const auto scaled = [&](int value) {
            return static_cast<int>(std::lround(value * c.scale));
        };
        const auto& layout = static_cast<const LayoutWindow&>(*gui->widgets.window);
        EXPECT_EQ(layout.nominal_w(), scaled(1040));
        EXPECT_EQ(layout.nominal_h(), scaled(760));
        EXPECT_GE(gui->widgets.window->w(), std::min(scaled(1040), c.work_w - 16));
        EXPECT_LE(gui->widgets.window->w(), c.work_w - 16);
        EXPECT_LE(gui->widgets.window->h(), c.work_h - 48);
        // At the nominal size, the places are the table's, scaled.
        gui->widgets.window->size(layout.nominal_w(), layout.nominal_h());
        const Fl_Widget& pack = *gui->widgets.pack_button;
        EXPECT_EQ(pack.x(), scaled(44));
        EXPECT_EQ(pack.y(), scaled(484));
        EXPECT_EQ(pack.x() + pack.w(), scaled(44 + 150));
        EXPECT_EQ(pack.labelsize(), scaled(13));
        EXPECT_EQ(gui->widgets.source_input->textsize(), scaled(13));
        EXPECT_EQ(gui->widgets.status_output->textsize(), scaled(13));
        EXPECT_EQ(gui->widgets.project_browser->textsize(), scaled(13));
        EXPECT_EQ(gui->widgets.title_box->labelsize(), scaled(21));
        const Fl_Widget& status = *gui->widgets.status_output;
        EXPECT_EQ(status.y() + status.h(), scaled(560 + 146));
        window = gui->widgets.window;
        gui.reset();
        delete window;
    }
    Fl::scrollbar_size(16);
    gui = std::make_unique<KistelGui>();
    gui->build_window(96, 1040 + 16, 760 + 48);
}

TEST_F(WindowTest, SmallScreenStartsSmallerAndTheRightHalfTakesTheRoom) {
    const Fl_Window& window = *gui->widgets.window;
    // A 1366 x 768 laptop screen with a panel of 27 pixels: 67 pixels less in height.
    gui->fit_to_work_area(1366, 741);
    ASSERT_EQ(window.w(), 1040);
    ASSERT_EQ(window.h(), 693);
    const std::vector<Place> small = {
        {gui->widgets.source_input, 44, 126, 476, 32},
        {gui->widgets.pack_button, 44, 484, 150, 36},
        {gui->widgets.quit_button, 504, 484, 136, 36},
        {gui->widgets.status_output, 44, 560, 596, 79},
        {window.child(6), 20, 84, 640, 587},   // left panel
        {window.child(8), 676, 84, 344, 587},  // right panel
        {gui->widgets.project_browser, 700, 126, 296, 301},
        {&labelled(window, "Projektdetails"), 700, 473, 104, 20},
        {gui->widgets.older_choice, 812, 471, 88, 24},
        {gui->widgets.details_output, 700, 495, 296, 116},
        {gui->widgets.open_project_button, 700, 631, 94, 32},
        {gui->widgets.open_zip_button, 801, 631, 94, 32},
        {gui->widgets.trash_button, 902, 631, 94, 32},
        {gui->widgets.version_box, 950, 17, 66, 30},
    };
    expect_places(small);

    // Made wider and taller by the user: the left half and the header take the width,
    // the status area and the details the height; the right half moves over.
    gui->widgets.window->show();
    gui->widgets.window->size(1301, 800);
    ASSERT_TRUE(test::run_until([&] { return window.visible() != 0; }));
    Fl::check();
    ASSERT_EQ(window.w(), 1301);
    const std::vector<Place> large = {
        {gui->widgets.source_input, 44, 126, 737, 32},
        {gui->widgets.choose_root_button, 793, 260, 108, 32},
        {gui->widgets.patterns_input, 44, 438, 857, 40},
        {gui->widgets.package_file_check, 340, 336, 300, 24},
        {gui->widgets.quit_button, 504, 484, 136, 36},
        {gui->widgets.status_output, 44, 560, 857, 186},
        {gui->widgets.progress_bar, 44, 752, 857, 20},
        {window.child(0), 0, 0, 1301, 64},  // header
        {gui->widgets.spinner, 1171, 17, 30, 30},
        {gui->widgets.version_box, 1211, 17, 66, 30},
        {window.child(6), 20, 84, 901, 694},
        {window.child(8), 937, 84, 344, 694},
        {&labelled(window, "Gespeicherte Projektarchive"), 961, 104, 300, 20},
        {gui->widgets.upload_button, 1161, 502, 96, 26},
        {gui->widgets.project_browser, 961, 126, 296, 368},
        {&labelled(window, "Projektdetails"), 961, 540, 104, 20},
        {gui->widgets.older_choice, 1073, 538, 88, 24},
        {gui->widgets.details_output, 961, 562, 296, 156},
        {gui->widgets.open_project_button, 961, 738, 94, 32},
        {gui->widgets.open_zip_button, 1062, 738, 94, 32},
        {gui->widgets.trash_button, 1163, 738, 94, 32},
    };
    expect_places(large);

    // As narrow as it goes: the three buttons below the details share what is left, side
    // by side within the right half, and the version choices keep to its right edge.
    gui->widgets.window->size(960, 646);
    Fl::check();
    expect_places({{gui->widgets.open_project_button, 700, 584, 68, 32},
                   {gui->widgets.open_zip_button, 775, 584, 68, 32},
                   {gui->widgets.trash_button, 850, 584, 66, 32},
                   {gui->widgets.newer_choice, 828, 424, 88, 24},
                   {gui->widgets.details_output, 700, 448, 216, 116}});

    // Back to the nominal size, everything stands where the table puts it.
    gui->widgets.window->size(1040, 760);
    Fl::check();
    expect_places({{gui->widgets.status_output, 44, 560, 596, 146},
                   {gui->widgets.project_browser, 700, 126, 296, 368},
                   {gui->widgets.open_zip_button, 801, 698, 94, 32},
                   {window.child(0), 0, 0, 1040, 64}});
}

}  // namespace
}  // namespace kistel
