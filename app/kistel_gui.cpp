#include "app/kistel_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/icon.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/drop_input.h"
#include "app/widgets/layout_window.h"
#include "app/widgets/spinner.h"
#include "browser/archive_root.h"
#include "engine/pack_project.h"
#include "kistel_version.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr int window_width = 1040;
constexpr int window_height = 760;

// What the window manager's frame and title bar add around the window, roughly.
constexpr int frame_width = 16;
constexpr int frame_height = 48;

// The smallest window that still shows every control: the project list and the status
// area give up height (the status area keeps three lines), the right half width.
constexpr int min_window_width = 960;
constexpr int min_window_height = 646;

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

// The button, and Return in the source and project fields.
void pack_clicked(Fl_Widget*, void* data) {
    gui_of(data).pack();
}
// Return in the archive-root field or leaving it, each after a change.
void archive_root_confirmed(Fl_Widget*, void* data) {
    gui_of(data).refresh_project_list();
}
void refresh_clicked(Fl_Widget*, void* data) {
    gui_of(data).refresh_project_list();
}
void open_archive_clicked(Fl_Widget*, void* data) {
    gui_of(data).open_archive_folder();
}
void cancel_clicked(Fl_Widget*, void* data) {
    gui_of(data).cancel();
}
void project_selected(Fl_Widget*, void* data) {
    gui_of(data).show_project_details();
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

template <typename Input = Fl_Input>
Input* add_input(int x, int y, int w, int h, const char* tooltip) {
    auto* input = new Input(x, y, w, h);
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

// Read-only and scrollable by wheel and bar; long lines wrap at the widget's width.
Fl_Text_Display* add_status_display(int x, int y, int w, int h, Fl_Text_Buffer& buffer) {
    auto* display = new Fl_Text_Display(x, y, w, h);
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

KistelGui::KistelGui()
    : run_pack([](PackOptions options) { return pack_project_guarded(std::move(options)); }) {}

KistelGui::~KistelGui() {
    if (worker.joinable()) worker.join();
    // The display outlives us (widgets are left to the window) and must not keep a
    // pointer to the buffer deleted with us.
    if (status_output != nullptr) status_output->buffer(nullptr);
}

void KistelGui::build_window() {
    Fl_Window::default_icon(window_icon());
    Fl_Window::default_xclass("Kistel");

    auto* layout = new LayoutWindow(window_width, window_height, "Kistel");
    window = layout;
    window->xclass("Kistel");
    window->icon(window_icon());
    window->color(to_fl_color(palette::window_background));
    window->callback(close_window, this);

    auto* header = new Fl_Box(0, 0, window_width, 64);
    header->box(FL_FLAT_BOX);
    header->color(to_fl_color(palette::header));
    layout->follow(header, Follow::stretch, Follow::stay);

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
    layout->follow(spinner, Follow::move, Follow::stay);

    version_box = new Fl_Box(950, 17, 66, 30, version_label);
    version_box->box(FL_RFLAT_BOX);
    version_box->color(to_fl_color(palette::badge));
    version_box->labelsize(12);
    version_box->labelcolor(to_fl_color(palette::muted_text));
    version_box->align(FL_ALIGN_CENTER);
    layout->follow(version_box, Follow::move, Follow::stay);

    // The left half keeps its width; the right half takes what the window gains or loses.
    // Downwards the status area and the project list do.
    layout->follow(add_panel(25, 91, 640, 654, palette::panel_shadow), Follow::stay,
                   Follow::stretch);
    layout->follow(add_panel(20, 84, 640, 654, palette::panel), Follow::stay, Follow::stretch);
    layout->follow(add_panel(681, 91, 344, 654, palette::panel_shadow), Follow::stretch,
                   Follow::stretch);
    layout->follow(add_panel(676, 84, 344, 654, palette::panel), Follow::stretch, Follow::stretch);

    add_section_label(44, 104, 300, "Quellordner", false);
    auto* source_field = add_input<DropInput>(44, 126, 476, 32, "Ordner, der verpackt werden soll");
    source_field->on_drop = [this](const std::string& text) { source_dropped(text); };
    source_input = source_field;
    source_input->when(FL_WHEN_ENTER_KEY_ALWAYS);
    source_input->callback(pack_clicked, this);
    choose_source_button =
        add_standard_button(532, 126, 108, 32, "Wählen …", kistel::choose_source_folder, this);

    add_section_label(44, 170, 420, "Projektname / ZIP-Dateiname", false);
    project_input = add_input(44, 192, 596, 32,
                              "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                              "Addon-Ordner führend für den ZIP-Wurzelordner");
    project_input->when(FL_WHEN_ENTER_KEY_ALWAYS);
    project_input->callback(pack_clicked, this);

    add_section_label(44, 238, 300, "Archiv-Stammordner", false);
    archive_root_input = add_input(44, 260, 476, 32, nullptr);
    archive_root_input->value(path_to_utf8(default_archive_root()).c_str());
    archive_root_input->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
    archive_root_input->callback(archive_root_confirmed, this);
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
    package_file_check = add_check(340, 336, 300, 24, "Paketbeschreibung (.pkgmeta) beachten");
    package_file_check->tooltip(
        "pkgmeta.yaml oder .pkgmeta oben im Quellordner bestimmt den obersten Ordner "
        "(package-as), was draußen bleibt (ignore, dazu alles, was mit einem Punkt beginnt), "
        "welche Ordner eigene oberste Ordner werden (move-folders) und welche Bibliotheken "
        "vorhanden sein müssen (externals).");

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
    status_buffer = std::make_unique<Fl_Text_Buffer>();
    status_output = add_status_display(44, 532, 596, 174, *status_buffer);
    layout->follow(status_output, Follow::stay, Follow::stretch);
    show_status(palette::light_text, ready_text);

    layout->follow(add_section_label(700, 104, 300, "Gespeicherte Projektarchive", true),
                   Follow::stretch, Follow::stay);
    project_browser = new Fl_Hold_Browser(700, 126, 296, 400);
    layout->follow(project_browser, Follow::stretch, Follow::stretch);
    project_browser->box(FL_ROUNDED_BOX);
    project_browser->color(to_fl_color(palette::field));
    project_browser->selection_color(to_fl_color(palette::accent));
    project_browser->textsize(13);
    project_browser->textcolor(to_fl_color(palette::light_text));
    project_browser->when(FL_WHEN_CHANGED);
    project_browser->callback(project_selected, this);

    layout->follow(add_section_label(700, 540, 200, "Projektdetails", false), Follow::stretch,
                   Follow::move);
    details_output = add_output(700, 562, 296, 116);
    layout->follow(details_output, Follow::stretch, Follow::move);

    open_project_button =
        add_standard_button(700, 698, 142, 32, "Projektarchiv", kistel::open_project_folder, this);
    layout->follow(open_project_button, Follow::first_half, Follow::move);
    open_zip_button =
        add_standard_button(854, 698, 142, 32, "ZIP öffnen", kistel::open_latest_zip, this);
    layout->follow(open_zip_button, Follow::second_half, Follow::move);

    // Right of the status caption, above the status area; made last, so the table's places
    // above stay as they are. Not one of the form controls, which are inactive while it
    // shows.
    cancel_button = add_standard_button(540, 502, 100, 26, "Abbrechen", cancel_clicked, this);
    cancel_button->tooltip(
        "Bricht das Verpacken vor der nächsten Datei ab; es wird kein Archiv "
        "gespeichert.");
    cancel_button->hide();

    window->end();

    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_work_area(x, y, w, h);
    fit_to_work_area(w, h);
}

void KistelGui::fit_to_work_area(int w, int h) {
    if (w >= window_width + frame_width && h >= window_height + frame_height) {
        window->size_range(window_width, window_height, window_width, window_height);
        window->size(window_width, window_height);
        return;
    }
    window->size_range(min_window_width, min_window_height);
    window->size(std::clamp(w - frame_width, min_window_width, window_width),
                 std::clamp(h - frame_height, min_window_height, window_height));
}

void KistelGui::close_request() {
    if (!busy) {
        window->hide();
        return;
    }
    close_refused = true;
    show_busy_status();
}

std::vector<Fl_Widget*> KistelGui::form_controls() const {
    return {source_input,       project_input,        archive_root_input,   patterns_input,
            exclude_vcs_check,  exclude_editor_check, exclude_caches_check, keywords_check,
            package_file_check, choose_source_button, choose_root_button,   pack_button,
            refresh_button,     open_archive_button,  quit_button,          open_project_button,
            open_zip_button};
}

void close_window(Fl_Widget*, void* data) {
    gui_of(data).close_request();
}

}  // namespace kistel
