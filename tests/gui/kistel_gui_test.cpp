#include "app/kistel_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/spinner.h"
#include "browser/archive_root.h"
#include "platform/utf8.h"
#include "tests/gui/gui_test_support.h"
#include "tests/test_support.h"

namespace kistel {
namespace {

using test::TempDir;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY unset)";
        test::set_environment("HOME", path_to_utf8(home.path()));
        gui = std::make_unique<KistelGui>();
        gui->build_window();
        gui->refresh_project_list();
    }

    void TearDown() override {
        if (gui == nullptr) return;
        Fl_Window* window = gui->window;
        gui.reset();
        window->hide();
        delete window;
    }

    test::SavedEnvironment saved_home{"HOME"};
    TempDir home;
    std::unique_ptr<KistelGui> gui;
};

enum class Kind { box, spinner, input, button, check, multiline_input, output, browser };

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
        case Kind::button:
            return typeid(widget) == typeid(AnimatedButton);
        case Kind::check:
            return typeid(widget) == typeid(Fl_Check_Button);
        case Kind::multiline_input:
            return typeid(widget) == typeid(Fl_Multiline_Input);
        case Kind::output:
            return typeid(widget) == typeid(Fl_Multiline_Output);
        case Kind::browser:
            return typeid(widget) == typeid(Fl_Hold_Browser);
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
        {Kind::input, 44, 126, 476, 32, ""},
        {Kind::button, 532, 126, 108, 32, "Wählen …"},
        {Kind::box, 44, 170, 420, 20, "Projektname / ZIP-Dateiname"},
        {Kind::input, 44, 192, 596, 32, ""},
        {Kind::box, 44, 238, 300, 20, "Archiv-Stammordner"},
        {Kind::input, 44, 260, 476, 32, ""},
        {Kind::button, 532, 260, 108, 32, "Wählen …"},
        {Kind::check, 44, 310, 190, 24, "Git/VCS ausschließen"},
        {Kind::check, 236, 310, 205, 24, "Editor/Temp ausschließen"},
        {Kind::check, 448, 310, 190, 24, "Caches ausschließen"},
        {Kind::check, 44, 336, 290, 24, "Packager-Schlüsselwörter anwenden"},
        {Kind::box, 44, 368, 320, 20, "Zusätzliche Ausschlussmuster"},
        {Kind::multiline_input, 44, 390, 596, 50, ""},
        {Kind::button, 44, 456, 150, 36, "Jetzt verpacken"},
        {Kind::button, 204, 456, 140, 36, "Aktualisieren"},
        {Kind::button, 354, 456, 140, 36, "Archiv öffnen"},
        {Kind::button, 504, 456, 136, 36, "Beenden"},
        {Kind::box, 44, 510, 200, 20, "Status"},
        {Kind::output, 44, 532, 596, 174, ""},
        {Kind::box, 700, 104, 300, 20, "Gespeicherte Projektarchive"},
        {Kind::browser, 700, 126, 296, 400, ""},
        {Kind::box, 700, 540, 200, 20, "Projektdetails"},
        {Kind::output, 700, 562, 296, 116, ""},
        {Kind::button, 700, 698, 142, 32, "Projektarchiv"},
        {Kind::button, 854, 698, 142, 32, "ZIP öffnen"},
    };
    const Fl_Window& window = *gui->window;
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
    const Fl_Window& window = *gui->window;
    const std::pair<const Fl_Widget*, int> kept[] = {
        {gui->title_box, 1},
        {gui->spinner, 3},
        {gui->version_box, 4},
        {gui->source_input, 10},
        {gui->choose_source_button, 11},
        {gui->project_input, 13},
        {gui->archive_root_input, 15},
        {gui->choose_root_button, 16},
        {gui->exclude_vcs_check, 17},
        {gui->exclude_editor_check, 18},
        {gui->exclude_caches_check, 19},
        {gui->keywords_check, 20},
        {gui->patterns_input, 22},
        {gui->pack_button, 23},
        {gui->refresh_button, 24},
        {gui->open_archive_button, 25},
        {gui->quit_button, 26},
        {gui->status_output, 28},
        {gui->project_browser, 30},
        {gui->details_output, 32},
        {gui->open_project_button, 33},
        {gui->open_zip_button, 34},
    };
    for (const auto& [widget, index] : kept) {
        EXPECT_EQ(widget, window.child(index)) << "widget " << index + 1;
    }
    const std::vector<Fl_Widget*> controls = gui->form_controls();
    ASSERT_EQ(controls.size(), 16u);
    EXPECT_EQ(controls.front(), gui->source_input);
    EXPECT_EQ(controls[7], gui->keywords_check);
    EXPECT_EQ(controls[10], gui->pack_button);
    EXPECT_EQ(controls.back(), gui->open_zip_button);
}

TEST_F(WindowTest, FixedSizeDarkWindowNamedKistel) {
    const Fl_Window& window = *gui->window;
    EXPECT_EQ(window.w(), 1040);
    EXPECT_EQ(window.h(), 760);
    EXPECT_STREQ(window.label(), "Kistel");
    EXPECT_STREQ(window.xclass(), "Kistel");
    EXPECT_EQ(window.color(), to_fl_color(palette::window_background));
}

TEST_F(WindowTest, StylesFollowThePalette) {
    const Fl_Window& window = *gui->window;
    EXPECT_EQ(window.child(0)->color(), to_fl_color(palette::header));
    EXPECT_EQ(window.child(0)->box(), FL_FLAT_BOX);
    for (int shadow : {5, 7})
        EXPECT_EQ(window.child(shadow)->color(), to_fl_color(palette::panel_shadow));
    for (int panel : {6, 8}) EXPECT_EQ(window.child(panel)->color(), to_fl_color(palette::panel));

    EXPECT_EQ(gui->title_box->labelfont(), FL_HELVETICA_BOLD);
    EXPECT_EQ(gui->title_box->labelsize(), 21);
    EXPECT_EQ(gui->version_box->box(), FL_RFLAT_BOX);
    EXPECT_EQ(gui->version_box->color(), to_fl_color(palette::badge));
    EXPECT_EQ(gui->version_box->labelcolor(), to_fl_color(palette::muted_text));

    const Fl_Widget& normal_caption = *window.child(9);
    const Fl_Widget& bold_caption = *window.child(29);
    EXPECT_EQ(normal_caption.labelfont(), FL_HELVETICA);
    EXPECT_EQ(normal_caption.labelcolor(), to_fl_color(palette::muted_text));
    EXPECT_EQ(bold_caption.labelfont(), FL_HELVETICA_BOLD);
    EXPECT_EQ(bold_caption.labelcolor(), to_fl_color(palette::light_text));

    const Fl_Input_* fields[] = {gui->source_input,   gui->project_input, gui->archive_root_input,
                                 gui->patterns_input, gui->status_output, gui->details_output};
    for (const Fl_Input_* field : fields) {
        EXPECT_EQ(field->box(), FL_ROUNDED_BOX);
        EXPECT_EQ(field->color(), to_fl_color(palette::field));
        EXPECT_EQ(field->selection_color(), to_fl_color(palette::accent));
        EXPECT_EQ(field->textsize(), 13);
        EXPECT_EQ(field->cursor_color(), to_fl_color(palette::light_text));
    }
    EXPECT_EQ(gui->status_output->type(), FL_MULTILINE_OUTPUT_WRAP);
    EXPECT_EQ(gui->details_output->type(), FL_MULTILINE_OUTPUT_WRAP);
    EXPECT_EQ(gui->project_browser->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(gui->project_browser->color(), to_fl_color(palette::field));

    EXPECT_TRUE(
        same_colors(*gui->pack_button, palette::button_primary, palette::button_primary_hover));
    EXPECT_EQ(gui->pack_button->labelfont(), FL_HELVETICA_BOLD);
    EXPECT_TRUE(
        same_colors(*gui->quit_button, palette::button_danger, palette::button_danger_hover));
    for (const AnimatedButton* button :
         {gui->choose_source_button, gui->choose_root_button, gui->refresh_button,
          gui->open_archive_button, gui->open_project_button, gui->open_zip_button}) {
        EXPECT_TRUE(same_colors(*button, palette::button_standard, palette::button_standard_hover))
            << button->label();
        EXPECT_EQ(button->labelfont(), FL_HELVETICA);
    }
}

TEST_F(WindowTest, FieldsCarryTheirTooltips) {
    EXPECT_STREQ(gui->source_input->tooltip(), "Ordner, der verpackt werden soll");
    EXPECT_STREQ(gui->project_input->tooltip(),
                 "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                 "Addon-Ordner führend für den ZIP-Wurzelordner");
    EXPECT_EQ(gui->archive_root_input->tooltip(), nullptr);
    EXPECT_STREQ(gui->patterns_input->tooltip(),
                 "Komma, Semikolon oder zeilengetrennt; * und ? sind erlaubt");
}

TEST_F(WindowTest, StartsReadyWithSwitchesOnAndTheDefaultArchiveRoot) {
    for (const Fl_Check_Button* check :
         {gui->exclude_vcs_check, gui->exclude_editor_check, gui->exclude_caches_check}) {
        EXPECT_EQ(check->value(), 1);
        EXPECT_EQ(check->selection_color(), to_fl_color(palette::accent));
    }
    EXPECT_EQ(gui->keywords_check->value(), 0);  // the archive takes the TOC files as they are
    EXPECT_EQ(gui->keywords_check->selection_color(), to_fl_color(palette::accent));
    EXPECT_EQ(std::string(gui->archive_root_input->value()), path_to_utf8(default_archive_root()));
    EXPECT_EQ(std::string(gui->archive_root_input->value()),
              path_to_utf8(home.path() / "Kistel-Archiv"));
    EXPECT_STREQ(gui->source_input->value(), "");
    EXPECT_STREQ(gui->project_input->value(), "");
    EXPECT_STREQ(gui->patterns_input->value(), "");
    EXPECT_EQ(std::string(gui->status_output->value()).rfind("Bereit.\n\nWähle links", 0), 0u);
    EXPECT_EQ(gui->status_output->textcolor(), to_fl_color(palette::light_text));
    EXPECT_FALSE(gui->busy);
    for (Fl_Widget* control : gui->form_controls()) EXPECT_TRUE(control->active());
}

TEST_F(WindowTest, CloseWhileIdleHidesTheWindow) {
    gui->window->show();
    ASSERT_TRUE(test::run_until([&] { return gui->window->shown() != 0; }));
    close_window(gui->quit_button, gui.get());
    EXPECT_FALSE(gui->window->shown());
}

TEST_F(WindowTest, CloseWhileBusyIsRefusedWithAHint) {
    gui->window->show();
    gui->busy = true;  // as during a run
    close_window(gui->window, gui.get());
    EXPECT_TRUE(gui->window->shown());
    EXPECT_STREQ(gui->status_output->value(),
                 "Bitte warten, bis das aktuelle Archiv fertig erstellt wurde.");
    EXPECT_EQ(gui->status_output->textcolor(), to_fl_color(palette::error_text));
    gui->busy = false;
}

TEST_F(WindowTest, ButtonsAndListReachTheirOperations) {
    // The window's own callback and the quit button's are the close request.
    EXPECT_EQ(gui->window->callback(), close_window);
    EXPECT_EQ(gui->quit_button->callback(), close_window);
    EXPECT_EQ(gui->choose_source_button->callback(), choose_source_folder);
    EXPECT_EQ(gui->choose_root_button->callback(), choose_archive_root);
    EXPECT_EQ(gui->open_project_button->callback(), open_project_folder);
    EXPECT_EQ(gui->open_zip_button->callback(), open_latest_zip);
    for (Fl_Widget* control : gui->form_controls()) {
        if (dynamic_cast<AnimatedButton*>(control) == nullptr) continue;
        EXPECT_EQ(control->user_data(), gui.get()) << label_of(*control);
    }

    // "Aktualisieren" reads the archive root again.
    const TempDir root;
    std::filesystem::create_directories(root.path() / "Neu");
    gui->archive_root_input->value(path_to_utf8(root.path()).c_str());
    gui->refresh_button->do_callback();
    ASSERT_EQ(gui->projects.size(), 1u);
    EXPECT_EQ(gui->projects[0].name, "Neu");

    // "Jetzt verpacken" with empty fields only refuses.
    test::AlertCatcher alerts(gui->window);
    gui->pack_button->do_callback();
    EXPECT_STREQ(gui->status_output->value(), "Fehler: Bitte einen Quellordner angeben.");
    EXPECT_FALSE(gui->busy);
}

}  // namespace
}  // namespace kistel
