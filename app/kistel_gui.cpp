#include "app/kistel_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <cstring>

#include "app/icon.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/spinner.h"
#include "browser/archive_root.h"
#include "kistel_version.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr int window_width = 1040;
constexpr int window_height = 760;

// Outlives every window: the badge keeps a pointer to it.
constexpr const char* version_label = "v" KISTEL_VERSION;

const char* const ready_text =
    "Bereit.\n\nWähle links einen Projekt- oder WoW-Addon-Ordner aus. Das ZIP enthält genau "
    "einen obersten Addon-/Projektordner. Bei WoW-Addons prüft Kistel zusätzlich die "
    "CurseForge-Struktur und den TOC-Bezug.";

Fl_RGB_Image* icon_image = nullptr;

void destroy_icon() {
    delete icon_image;
    icon_image = nullptr;
}

// Created on first use and kept until the process exits; the windows copy what they need.
const Fl_RGB_Image* window_icon() {
    if (icon_image == nullptr) {
        const std::vector<std::uint8_t> pixels = icon_pixels();
        auto* copy = new uchar[pixels.size()];
        std::memcpy(copy, pixels.data(), pixels.size());
        icon_image = new Fl_RGB_Image(copy, icon_size, icon_size, 4, 0);
        icon_image->alloc_array = 1;
        std::atexit(destroy_icon);
    }
    return icon_image;
}

void pack_clicked(Fl_Widget*, void* data) {
    gui_of(data).pack();
}
void refresh_clicked(Fl_Widget*, void* data) {
    gui_of(data).refresh_project_list();
}
void open_archive_clicked(Fl_Widget*, void* data) {
    gui_of(data).open_archive_folder();
}
void project_selected(Fl_Widget*, void* data) {
    gui_of(data).show_project_details();
}

void add_section_label(int x, int y, int w, const char* text, bool bold) {
    auto* box = new Fl_Box(x, y, w, 20, text);
    box->box(FL_NO_BOX);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    box->labelsize(13);
    box->labelfont(bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    box->labelcolor(to_fl_color(bold ? palette::light_text : palette::muted_text));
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

Fl_Input* add_input(int x, int y, int w, int h, const char* tooltip) {
    auto* input = new Fl_Input(x, y, w, h);
    style_field(*input);
    if (tooltip != nullptr) input->tooltip(tooltip);
    return input;
}

Fl_Multiline_Output* add_output(int x, int y, int w, int h) {
    auto* output = new Fl_Multiline_Output(x, y, w, h);
    output->type(FL_MULTILINE_OUTPUT_WRAP);
    style_field(*output);
    return output;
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
                           const Rgb& hover, Fl_Callback* callback, KistelGui* gui) {
    auto* button = new AnimatedButton(x, y, w, h, label, base, hover);
    button->callback(callback, gui);
    return button;
}

AnimatedButton* add_standard_button(int x, int y, int w, int h, const char* label,
                                    Fl_Callback* callback, KistelGui* gui) {
    return add_button(x, y, w, h, label, palette::button_standard, palette::button_standard_hover,
                      callback, gui);
}

}  // namespace

KistelGui::~KistelGui() {
    if (worker.joinable()) worker.join();
}

void KistelGui::build_window() {
    Fl_Window::default_icon(window_icon());
    Fl_Window::default_xclass("Kistel");

    window = new Fl_Window(window_width, window_height, "Kistel");
    window->xclass("Kistel");
    window->icon(window_icon());
    window->color(to_fl_color(palette::window_background));
    window->size_range(window_width, window_height, window_width, window_height);
    window->callback(close_window, this);

    auto* header = new Fl_Box(0, 0, window_width, 64);
    header->box(FL_FLAT_BOX);
    header->color(to_fl_color(palette::header));

    title_box = new Fl_Box(24, 12, 140, 26, "Kistel");
    title_box->box(FL_NO_BOX);
    title_box->labelfont(FL_HELVETICA_BOLD);
    title_box->labelsize(21);
    title_box->labelcolor(to_fl_color(palette::light_text));
    title_box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    auto* subtitle =
        new Fl_Box(170, 17, 500, 22, "Versionierte Projektarchive ohne Git- und Cache-Dateien");
    subtitle->box(FL_NO_BOX);
    subtitle->labelsize(12);
    subtitle->labelcolor(to_fl_color(palette::muted_text));
    subtitle->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    spinner = new Spinner(910, 17, 30, 30);

    version_box = new Fl_Box(950, 17, 66, 30, version_label);
    version_box->box(FL_RFLAT_BOX);
    version_box->color(to_fl_color(palette::badge));
    version_box->labelsize(12);
    version_box->labelcolor(to_fl_color(palette::muted_text));
    version_box->align(FL_ALIGN_CENTER);

    add_panel(25, 91, 640, 654, palette::panel_shadow);
    add_panel(20, 84, 640, 654, palette::panel);
    add_panel(681, 91, 344, 654, palette::panel_shadow);
    add_panel(676, 84, 344, 654, palette::panel);

    add_section_label(44, 104, 300, "Quellordner", false);
    source_input = add_input(44, 126, 476, 32, "Ordner, der verpackt werden soll");
    choose_source_button =
        add_standard_button(532, 126, 108, 32, "Wählen …", kistel::choose_source_folder, this);

    add_section_label(44, 170, 420, "Projektname / ZIP-Dateiname", false);
    project_input = add_input(44, 192, 596, 32,
                              "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                              "Addon-Ordner führend für den ZIP-Wurzelordner");

    add_section_label(44, 238, 300, "Archiv-Stammordner", false);
    archive_root_input = add_input(44, 260, 476, 32, nullptr);
    archive_root_input->value(path_to_utf8(default_archive_root()).c_str());
    choose_root_button =
        add_standard_button(532, 260, 108, 32, "Wählen …", kistel::choose_archive_root, this);

    exclude_vcs_check = add_check(44, 310, 190, 24, "Git/VCS ausschließen");
    exclude_editor_check = add_check(236, 310, 205, 24, "Editor/Temp ausschließen");
    exclude_caches_check = add_check(448, 310, 190, 24, "Caches ausschließen");
    keywords_check = add_check(44, 336, 290, 24, "Packager-Schlüsselwörter anwenden");
    keywords_check->value(0);
    keywords_check->tooltip(
        "TOC-Dateien kommen wie bei einem Release ins Archiv: @project-version@ wird zur "
        "Version, #@do-not-package@-Blöcke entfallen, #@debug@-Blöcke werden auskommentiert, "
        "#@non-debug@-Blöcke aktiviert. Die Quelldateien bleiben unverändert.");

    add_section_label(44, 368, 320, "Zusätzliche Ausschlussmuster", false);
    patterns_input = new Fl_Multiline_Input(44, 390, 596, 50);
    style_field(*patterns_input);
    patterns_input->tooltip("Komma, Semikolon oder zeilengetrennt; * und ? sind erlaubt");

    pack_button = add_button(44, 456, 150, 36, "Jetzt verpacken", palette::button_primary,
                             palette::button_primary_hover, pack_clicked, this);
    pack_button->labelfont(FL_HELVETICA_BOLD);
    refresh_button = add_standard_button(204, 456, 140, 36, "Aktualisieren", refresh_clicked, this);
    open_archive_button =
        add_standard_button(354, 456, 140, 36, "Archiv öffnen", open_archive_clicked, this);
    quit_button = add_button(504, 456, 136, 36, "Beenden", palette::button_danger,
                             palette::button_danger_hover, close_window, this);

    add_section_label(44, 510, 200, "Status", false);
    status_output = add_output(44, 532, 596, 174);
    status_output->value(ready_text);

    add_section_label(700, 104, 300, "Gespeicherte Projektarchive", true);
    project_browser = new Fl_Hold_Browser(700, 126, 296, 400);
    project_browser->box(FL_ROUNDED_BOX);
    project_browser->color(to_fl_color(palette::field));
    project_browser->selection_color(to_fl_color(palette::accent));
    project_browser->textsize(13);
    project_browser->textcolor(to_fl_color(palette::light_text));
    project_browser->when(FL_WHEN_CHANGED);
    project_browser->callback(project_selected, this);

    add_section_label(700, 540, 200, "Projektdetails", false);
    details_output = add_output(700, 562, 296, 116);

    open_project_button =
        add_standard_button(700, 698, 142, 32, "Projektarchiv", kistel::open_project_folder, this);
    open_zip_button =
        add_standard_button(854, 698, 142, 32, "ZIP öffnen", kistel::open_latest_zip, this);

    window->end();
}

void KistelGui::close_request() {
    if (!busy) {
        window->hide();
        return;
    }
    status_output->textcolor(to_fl_color(palette::error_text));
    status_output->value("Bitte warten, bis das aktuelle Archiv fertig erstellt wurde.");
    status_output->redraw();
}

std::vector<Fl_Widget*> KistelGui::form_controls() const {
    return {source_input,         project_input,        archive_root_input,   patterns_input,
            exclude_vcs_check,    exclude_editor_check, exclude_caches_check, keywords_check,
            choose_source_button, choose_root_button,   pack_button,          refresh_button,
            open_archive_button,  quit_button,          open_project_button,  open_zip_button};
}

void close_window(Fl_Widget*, void* data) {
    gui_of(data).close_request();
}

}  // namespace kistel
