#include "app/window_layout.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/icon.h"
#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/drop_input.h"
#include "app/widgets/focus_widgets.h"
#include "app/widgets/layout_window.h"
#include "app/widgets/spinner.h"
#include "app/window_style.h"
#include "app/window_widgets.h"
#include "browser/archive_root.h"
#include "kistel_version.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// Outlives every window: the badge keeps a pointer to it.
constexpr const char* version_label = "v" KISTEL_VERSION;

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

LayoutWindow& build_frame(WindowWidgets& widgets, KistelGui& gui) {
    Fl_Window::default_icon(window_icon());
    Fl_Window::default_xclass("Kistel");

    auto* layout = new LayoutWindow(window_width, window_height, "Kistel");
    widgets.window = layout;
    layout->xclass("Kistel");
    layout->icon(window_icon());
    layout->color(to_fl_color(palette::window_background));
    layout->callback(on_close_requested, &gui);
    return *layout;
}

void build_header(LayoutWindow& layout, WindowWidgets& widgets) {
    auto* header = new Fl_Box(0, 0, window_width, 64);
    header->box(FL_FLAT_BOX);
    header->color(to_fl_color(palette::header));
    layout.follow(header, Follow::stretch, Follow::stay);

    Fl_Box* title = widgets.title_box = new Fl_Box(24, 12, 140, 26, "Kistel");
    title->box(FL_NO_BOX);
    title->labelfont(FL_HELVETICA_BOLD);
    title->labelsize(21);
    title->labelcolor(to_fl_color(palette::light_text));
    title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    auto* subtitle =
        new Fl_Box(170, 17, 500, 22, "Versionierte Projektarchive ohne Git- und Cache-Dateien");
    subtitle->box(FL_NO_BOX);
    subtitle->labelsize(12);
    subtitle->labelcolor(to_fl_color(palette::muted_text));
    subtitle->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    widgets.spinner = new Spinner(910, 17, 30, 30);
    layout.follow(widgets.spinner, Follow::move, Follow::stay);

    Fl_Box* badge = widgets.version_box = new Fl_Box(950, 17, 66, 30, version_label);
    badge->box(FL_RFLAT_BOX);
    badge->color(to_fl_color(palette::badge));
    badge->labelsize(12);
    badge->labelcolor(to_fl_color(palette::muted_text));
    badge->align(FL_ALIGN_CENTER);
    layout.follow(badge, Follow::move, Follow::stay);
}

// The left half keeps its width; the right half takes what the window gains or loses.
// Downwards the status area and the project list do.
void build_panels(LayoutWindow& layout) {
    layout.follow(add_panel(25, 91, 640, 654, palette::panel_shadow), Follow::stay,
                  Follow::stretch);
    layout.follow(add_panel(20, 84, 640, 654, palette::panel), Follow::stay, Follow::stretch);
    layout.follow(add_panel(681, 91, 344, 654, palette::panel_shadow), Follow::stretch,
                  Follow::stretch);
    layout.follow(add_panel(676, 84, 344, 654, palette::panel), Follow::stretch, Follow::stretch);
}

// The source folder, the project name and the archive root, each with its caption.
void build_folder_fields(WindowWidgets& widgets, KistelGui& gui) {
    add_section_label(44, 104, 300, "Quellordner", false);
    auto* source = add_input<DropInput>(44, 126, 476, 32, "Ordner, der verpackt werden soll");
    source->on_drop = [&gui](const std::string& text) { gui.source_dropped(text); };
    source->when(FL_WHEN_ENTER_KEY_ALWAYS);
    source->callback(on_pack_pressed, &gui);
    widgets.source_input = source;
    widgets.choose_source_button =
        add_standard_button(532, 126, 108, 32, "Wählen …", on_choose_source_pressed, &gui);

    add_section_label(44, 170, 420, "Projektname / ZIP-Dateiname", false);
    Fl_Input* project = widgets.project_input =
        add_input<Fl_Input>(44, 192, 596, 32,
                            "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                            "Addon-Ordner führend für den ZIP-Wurzelordner");
    project->when(FL_WHEN_ENTER_KEY_ALWAYS);
    project->callback(on_pack_pressed, &gui);

    add_section_label(44, 238, 300, "Archiv-Stammordner", false);
    Fl_Input* root = widgets.archive_root_input = add_input<Fl_Input>(44, 260, 476, 32, nullptr);
    root->value(path_to_utf8(default_archive_root()).c_str());
    root->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
    root->callback(on_archive_root_confirmed, &gui);
    widgets.choose_root_button =
        add_standard_button(532, 260, 108, 32, "Wählen …", on_choose_root_pressed, &gui);
}

// The seven switches and the extra exclusion patterns.
void build_selection_fields(WindowWidgets& widgets, KistelGui& gui) {
    widgets.exclude_vcs_check = add_check(44, 310, 190, 24, "Git/VCS ausschließen");
    widgets.exclude_editor_check = add_check(236, 310, 205, 24, "Editor/Temp ausschließen");
    widgets.exclude_caches_check = add_check(448, 310, 190, 24, "Caches ausschließen");
    Fl_Check_Button* keywords = widgets.keywords_check =
        add_check(44, 336, 290, 24, "Packager-Schlüsselwörter anwenden");
    keywords->value(0);
    keywords->tooltip(
        "TOC-Dateien kommen wie bei einem Release ins Archiv: @project-version@ wird zur "
        "Version, #@do-not-package@-Blöcke entfallen, #@debug@-Blöcke werden auskommentiert, "
        "#@non-debug@-Blöcke aktiviert. Die Quelldateien bleiben unverändert.");
    Fl_Check_Button* package_file = widgets.package_file_check =
        add_check(340, 336, 300, 24, "Paketbeschreibung (.pkgmeta) beachten");
    package_file->tooltip(
        "pkgmeta.yaml oder .pkgmeta oben im Quellordner bestimmt den obersten Ordner "
        "(package-as), was draußen bleibt (ignore, dazu alles, was mit einem Punkt beginnt), "
        "welche Ordner eigene oberste Ordner werden (move-folders) und welche Bibliotheken "
        "vorhanden sein müssen (externals).");
    Fl_Check_Button* externals = widgets.externals_check =
        add_check(340, 364, 300, 24, "Externe Bibliotheken holen");
    externals->tooltip(
        "Die Bibliotheken, die externals in der Paketbeschreibung nennt, mit git, svn oder hg "
        "holen und an ihren Pfad ins Archiv packen; sie bleiben im Zwischenspeicher des "
        "Benutzers für den nächsten Lauf.");
    externals->callback(on_externals_toggled, &gui);
    // Made right after the switch it depends on, so that the focus goes from one to the
    // other.
    Fl_Check_Button* local = widgets.local_externals_check =
        add_check(44, 364, 290, 24, "Lokale Bibliotheken erlauben");
    local->value(0);
    local->tooltip(
        "Auch Bibliotheken mit einer file://-Adresse holen, also Repositorys auf diesem "
        "Rechner. Aus, damit eine fremde Paketbeschreibung keine eigenen Repositorys des "
        "Benutzers ins Archiv packt. Steht bei jedem Start auf aus und wird nicht aus dem "
        "Verlauf eines Projekts übernommen.");

    add_section_label(44, 390, 290, "Zusätzliche Ausschlussmuster", false);
    widgets.patterns_input = add_input<Fl_Multiline_Input>(
        44, 410, 596, 40, "Komma, Semikolon oder zeilengetrennt; * und ? sind erlaubt");
}

void build_action_row(WindowWidgets& widgets, KistelGui& gui) {
    widgets.pack_button = add_button(44, 456, 150, 36, "Jetzt verpacken", palette::button_primary,
                                     palette::button_primary_hover, on_pack_pressed, &gui);
    widgets.pack_button->labelfont(FL_HELVETICA_BOLD);
    widgets.refresh_button =
        add_standard_button(204, 456, 140, 36, "Aktualisieren", on_refresh_pressed, &gui);
    widgets.open_archive_button =
        add_standard_button(354, 456, 140, 36, "Archiv öffnen", on_open_archive_pressed, &gui);
    widgets.quit_button = add_button(504, 456, 136, 36, "Beenden", palette::button_danger,
                                     palette::button_danger_hover, on_close_requested, &gui);
}

void build_status_section(LayoutWindow& layout, WindowWidgets& widgets,
                          Fl_Text_Buffer& status_buffer) {
    add_section_label(44, 510, 200, "Status", false);
    widgets.status_output = add_status_display(44, 532, 596, 174, status_buffer);
    layout.follow(widgets.status_output, Follow::stay, Follow::stretch);
}

// The right half: the stored projects, the selected one's details and its open buttons.
void build_archive_panel(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    layout.follow(add_section_label(700, 104, 300, "Gespeicherte Projektarchive", true),
                  Follow::stretch, Follow::stay);
    Fl_Hold_Browser* browser = widgets.project_browser = new ProjectList(700, 126, 296, 400);
    layout.follow(browser, Follow::stretch, Follow::stretch);
    browser->box(FL_ROUNDED_BOX);
    browser->color(to_fl_color(palette::field));
    browser->selection_color(to_fl_color(palette::accent));
    browser->textsize(13);
    browser->textcolor(to_fl_color(palette::light_text));
    browser->when(FL_WHEN_CHANGED);
    browser->callback(on_project_selected, &gui);

    layout.follow(add_section_label(700, 540, 200, "Projektdetails", false), Follow::stretch,
                  Follow::move);
    widgets.details_output = add_status_display(700, 562, 296, 116, gui.archive.details_buffer());
    layout.follow(widgets.details_output, Follow::stretch, Follow::move);

    widgets.open_project_button =
        add_standard_button(700, 698, 142, 32, "Projektarchiv", on_project_folder_pressed, &gui);
    layout.follow(widgets.open_project_button, Follow::first_half, Follow::move);
    widgets.open_zip_button =
        add_standard_button(854, 698, 142, 32, "ZIP öffnen", on_zip_pressed, &gui);
    layout.follow(widgets.open_zip_button, Follow::second_half, Follow::move);
}

// Right of the status caption, above the status area; made last, so that the other
// widgets keep their places in the window's child list. Not one of the form controls,
// which are inactive while it shows.
void build_cancel_button(WindowWidgets& widgets, KistelGui& gui) {
    AnimatedButton* cancel = widgets.cancel_button =
        add_standard_button(540, 502, 100, 26, "Abbrechen", on_cancel_pressed, &gui);
    cancel->tooltip(
        "Bricht das Verpacken vor der nächsten Datei ab; es wird kein Archiv "
        "gespeichert.");
    cancel->hide();
}

// Left of "Abbrechen", and like it not a form control: the text can be copied during a
// run as well as after it.
void build_copy_button(WindowWidgets& widgets, KistelGui& gui) {
    AnimatedButton* copy = widgets.copy_button =
        add_standard_button(430, 502, 100, 26, "Kopieren", on_copy_pressed, &gui);
    copy->tooltip("Kopiert den ganzen Text des Statusbereichs in die Zwischenablage.");
}

// Right of the details caption, made after the others so that they keep their places in
// the window's child list.
void build_upload_button(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    AnimatedButton* upload = widgets.upload_button =
        add_standard_button(900, 536, 96, 24, "Hochladen", on_upload_pressed, &gui);
    upload->tooltip(
        "Lädt die neueste Version des gewählten Projekts (oder die des letzten Laufs) zu "
        "CurseForge, Wago und WoWInterface hoch, wie ihre TOC-Dateien es nennen.");
    layout.follow(upload, Follow::move, Follow::move);
}

// Below the status area, where it stays when the window grows.
void build_progress_bar(LayoutWindow& layout, WindowWidgets& widgets) {
    widgets.progress_bar = add_progress_bar(44, 712, 596, 20);
    layout.follow(widgets.progress_bar, Follow::stay, Follow::move);
    widgets.progress_bar->hide();
}

}  // namespace

double ui_scale_for_dpi(double dpi, double smallest) {
    constexpr double base = 96;
    if (!(dpi >= smallest * base)) return 1.0;  // also for no DPI known (0 or NaN)
    return std::min(std::floor(dpi / base * 4) / 4, 4.0);
}

void build_window_widgets(WindowWidgets& widgets, Fl_Text_Buffer& status_buffer, KistelGui& gui) {
    LayoutWindow& layout = build_frame(widgets, gui);
    build_header(layout, widgets);
    build_panels(layout);
    build_folder_fields(widgets, gui);
    build_selection_fields(widgets, gui);
    build_action_row(widgets, gui);
    build_status_section(layout, widgets, status_buffer);
    build_archive_panel(layout, widgets, gui);
    build_cancel_button(widgets, gui);
    build_copy_button(widgets, gui);
    build_progress_bar(layout, widgets);
    build_upload_button(layout, widgets, gui);
    layout.end();
}

}  // namespace kistel
