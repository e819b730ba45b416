#include "app/window_layout.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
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

// How the widgets follow a window larger than nominal: the extra width goes to the left
// half (its fields widen, what stands right of them moves along, the right half moves
// over), the extra height to the status area and the details. A window smaller than
// nominal, on a small screen, takes the width from the right half and the height from the
// status area and the project list.
void widens(LayoutWindow& layout, Fl_Widget* widget) {
    layout.follow(widget, Follow::stretch, Follow::stay, Follow::stay, Follow::stay);
}
void moves_with_left_edge(LayoutWindow& layout, Fl_Widget* widget) {
    layout.follow(widget, Follow::move, Follow::stay, Follow::stay, Follow::stay);
}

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

// Both halves grow downwards with the window. A wider window widens the left half and
// moves the right one over; a narrower one narrows the right half.
void build_panels(LayoutWindow& layout) {
    for (Fl_Box* left : {add_panel(25, 91, 640, 654, palette::panel_shadow),
                         add_panel(20, 84, 640, 654, palette::panel)}) {
        layout.follow(left, Follow::stretch, Follow::stretch, Follow::stay, Follow::stretch);
    }
    for (Fl_Box* right : {add_panel(681, 91, 344, 654, palette::panel_shadow),
                          add_panel(676, 84, 344, 654, palette::panel)}) {
        layout.follow(right, Follow::move, Follow::stretch, Follow::stretch, Follow::stretch);
    }
}

// The source folder, the project name and the archive root, each with its caption.
void build_folder_fields(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    add_section_label(44, 104, 300, "Quellordner", false);
    auto* source = add_input<DropInput>(44, 126, 476, 32, "Ordner, der verpackt werden soll");
    source->on_drop = [&gui](const std::string& text) { gui.source_dropped(text); };
    source->when(FL_WHEN_ENTER_KEY_ALWAYS);
    source->callback(on_pack_pressed, &gui);
    widgets.source_input = source;
    widens(layout, source);
    widgets.choose_source_button =
        add_standard_button(532, 126, 108, 32, "Wählen …", on_choose_source_pressed, &gui);
    moves_with_left_edge(layout, widgets.choose_source_button);

    add_section_label(44, 170, 420, "Projektname / ZIP-Dateiname", false);
    Fl_Input* project = widgets.project_input =
        add_input<Fl_Input>(44, 192, 596, 32,
                            "Steuert Archivordner und ZIP-Dateiname; bei WoW-Addons bleibt der "
                            "Addon-Ordner führend für den ZIP-Wurzelordner");
    project->when(FL_WHEN_ENTER_KEY_ALWAYS);
    project->callback(on_pack_pressed, &gui);
    widens(layout, project);

    add_section_label(44, 238, 300, "Archiv-Stammordner", false);
    Fl_Input* root = widgets.archive_root_input = add_input<Fl_Input>(44, 260, 476, 32, nullptr);
    root->value(path_to_utf8(default_archive_root()).c_str());
    root->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
    root->callback(on_archive_root_confirmed, &gui);
    widens(layout, root);
    widgets.choose_root_button =
        add_standard_button(532, 260, 108, 32, "Wählen …", on_choose_root_pressed, &gui);
    moves_with_left_edge(layout, widgets.choose_root_button);
}

// The switches in the order the focus goes through them, each in its row and column: the
// first row holds three, the others two. One more switch is one more line here; the rows
// below move down by themselves.
struct SwitchPlace {
    Fl_Check_Button* WindowWidgets::*member;
    const char* label;
    bool on;
    int row;
    int column;
    const char* tooltip;
};

constexpr SwitchPlace form_switches[] = {
    {&WindowWidgets::exclude_vcs_check, "Git/VCS ausschließen", true, 0, 0, nullptr},
    {&WindowWidgets::exclude_editor_check, "Editor/Temp ausschließen", true, 0, 1, nullptr},
    {&WindowWidgets::exclude_caches_check, "Caches ausschließen", true, 0, 2, nullptr},
    // The toolkit reads a lone "@" as the start of a symbol and draws no more of the text;
    // "@@" draws one "@".
    {&WindowWidgets::keywords_check, "Release-Build (wie der Build-Dienst)", false, 1, 0,
     "Baut das Archiv, wie der Build-Dienst ein Release baut. In .lua- und .xml-Dateien "
     "werden @@project-version@@ und die anderen Schlüsselwörter eingesetzt, "
     "--@@debug@@- und <!--@@debug@@-->-Blöcke auskommentiert und "
     "@@do-not-package@@-Blöcke entfernt. In .toc-Dateien werden Platzhalter wie "
     "## Version: @@project-version@@ eingesetzt, Zeilen in #@@debug@@-Blöcken "
     "auskommentiert, #@@do-not-package@@-Blöcke entfernt und mit enable-toc-creation "
     "eine TOC-Datei je Spielversion angelegt. Die Quelldateien bleiben unverändert."},
    {&WindowWidgets::package_file_check, "Paketbeschreibung (.pkgmeta) beachten", true, 1, 1,
     "pkgmeta.yaml oder .pkgmeta oben im Quellordner bestimmt den obersten Ordner "
     "(package-as), was draußen bleibt (ignore, dazu alles, was mit einem Punkt beginnt), "
     "welche Ordner eigene oberste Ordner werden (move-folders) und welche Bibliotheken "
     "vorhanden sein müssen (externals)."},
    {&WindowWidgets::externals_check, "Externe Bibliotheken holen", true, 2, 1,
     "Die Bibliotheken, die externals in der Paketbeschreibung nennt, mit git, svn oder hg "
     "holen und an ihren Pfad ins Archiv packen; sie bleiben im Zwischenspeicher des "
     "Benutzers für den nächsten Lauf."},
    // Right after the switch it depends on, so that the focus goes from one to the other.
    {&WindowWidgets::local_externals_check, "Lokale Bibliotheken erlauben", false, 2, 0,
     "Auch Bibliotheken mit einer file://-Adresse holen, also Repositorys auf diesem "
     "Rechner. Aus, damit eine fremde Paketbeschreibung keine eigenen Repositorys des "
     "Benutzers ins Archiv packt. Steht bei jedem Start auf aus und wird nicht aus dem "
     "Verlauf eines Projekts übernommen."},
    {&WindowWidgets::offline_check, "Nur aus dem Zwischenspeicher (offline)", false, 3, 0,
     "Externe Bibliotheken nur aus dem Zwischenspeicher des Benutzers nehmen, ohne das Netz "
     "zu fragen; eine Bibliothek, die er nicht hat, fehlt im Archiv. Steht bei jedem Start "
     "auf aus und wird nicht aus dem Verlauf eines Projekts übernommen."},
    {&WindowWidgets::compress_check, "ZIP komprimieren", false, 3, 1,
     "Die Dateien im Archiv mit Deflate packen, wo es sie kleiner macht (das Hochladen "
     "geht schneller); aus: alle Dateien bleiben unkomprimiert gespeichert."},
};

constexpr FormColumn column_of_switches() {
    int rows = 0;
    for (const SwitchPlace& place : form_switches) rows = std::max(rows, place.row + 1);
    return FormColumn{rows};
}

// The switches and the extra exclusion patterns.
void build_selection_fields(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    constexpr FormColumn column = column_of_switches();
    struct Cell {
        int x, w;
    };
    constexpr Cell first_row[] = {{44, 190}, {236, 205}, {448, 190}};
    constexpr Cell other_rows[] = {{44, 290}, {340, 300}};
    for (const SwitchPlace& place : form_switches) {
        const Cell cell = place.row == 0 ? first_row[place.column] : other_rows[place.column];
        Fl_Check_Button* check = widgets.*place.member = add_check(
                                     cell.x, column.switch_y(place.row), cell.w, 24, place.label);
        check->value(place.on ? 1 : 0);
        if (place.tooltip != nullptr) check->tooltip(place.tooltip);
    }
    widgets.externals_check->callback(on_externals_toggled, &gui);

    add_section_label(44, column.patterns_caption_y(), 290, "Zusätzliche Ausschlussmuster", false);
    widgets.patterns_input =
        add_input<Fl_Multiline_Input>(44, column.patterns_y(), 596, 40,
                                      "Komma, Semikolon oder zeilengetrennt; * und ? sind erlaubt");
    widens(layout, widgets.patterns_input);
}

void build_action_row(WindowWidgets& widgets, KistelGui& gui) {
    const int y = column_of_switches().actions_y();
    widgets.pack_button = add_button(44, y, 150, 36, "Jetzt verpacken", palette::button_primary,
                                     palette::button_primary_hover, on_pack_pressed, &gui);
    widgets.pack_button->labelfont(FL_HELVETICA_BOLD);
    widgets.refresh_button =
        add_standard_button(204, y, 140, 36, "Aktualisieren", on_refresh_pressed, &gui);
    widgets.open_archive_button =
        add_standard_button(354, y, 140, 36, "Archiv öffnen", on_open_archive_pressed, &gui);
    widgets.quit_button = add_button(504, y, 136, 36, "Beenden", palette::button_danger,
                                     palette::button_danger_hover, on_close_requested, &gui);
}

void build_status_section(LayoutWindow& layout, WindowWidgets& widgets,
                          Fl_Text_Buffer& status_buffer, KistelGui& gui) {
    constexpr FormColumn column = column_of_switches();
    add_section_label(44, column.status_caption_y(), 200, "Status", false);
    widgets.status_output =
        add_status_display(44, column.status_y(), 596, column.status_h(), status_buffer);
    layout.follow(widgets.status_output, Follow::stretch, Follow::stretch, Follow::stay,
                  Follow::stretch);
    // Above the status area, left of "Abbrechen", and made right after the area, so that
    // Tab goes from the text to it. Not a form control: the text can be copied during a
    // run as well as after it.
    AnimatedButton* copy = widgets.copy_button = add_standard_button(
        430, column.status_buttons_y(), 100, 26, "Kopieren", on_copy_pressed, &gui);
    copy->tooltip("Kopiert den ganzen Text des Statusbereichs in die Zwischenablage.");
    moves_with_left_edge(layout, copy);
}

// The right half: the stored projects, the selected one's details and its open buttons.
void build_archive_panel(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    layout.follow(add_section_label(700, 104, 300, "Gespeicherte Projektarchive", true),
                  Follow::move, Follow::stay, Follow::stretch, Follow::stay);
    // A few lines for most users: a taller window gives its height to the details.
    auto* list = new ProjectList(700, 126, 296, 368);
    list->placeholder_color = to_fl_color(palette::muted_text);
    Fl_Hold_Browser* browser = widgets.project_browser = list;
    layout.follow(browser, Follow::move, Follow::stay, Follow::stretch, Follow::stretch);
    browser->box(FL_ROUNDED_BOX);
    browser->color(to_fl_color(palette::field));
    browser->selection_color(to_fl_color(palette::accent));
    browser->textsize(13);
    browser->textcolor(to_fl_color(palette::light_text));
    browser->when(FL_WHEN_CHANGED);
    browser->callback(on_project_selected, &gui);

    layout.follow(add_section_label(700, 540, 104, "Projektdetails", false), Follow::move,
                  Follow::stay, Follow::stay, Follow::move);
    // Right of the caption: which two versions the details compare.
    widgets.older_choice = add_version_choice(812, 538, 88, 24,
                                              "Ältere Version des Vergleichs; "
                                              "auch die, die \"Papierkorb\" verschiebt");
    widgets.newer_choice = add_version_choice(908, 538, 88, 24, "Neuere Version des Vergleichs");
    for (Fl_Choice* choice : {widgets.older_choice, widgets.newer_choice}) {
        choice->callback(on_versions_chosen, &gui);
        layout.follow(choice, Follow::move, Follow::stay, Follow::move, Follow::move);
    }
    widgets.details_output = add_status_display(700, 562, 296, 116, gui.archive.details_buffer());
    layout.follow(widgets.details_output, Follow::move, Follow::stretch, Follow::stretch,
                  Follow::move);

    widgets.open_project_button =
        add_standard_button(700, 698, 94, 32, "Projektarchiv", on_project_folder_pressed, &gui);
    layout.follow(widgets.open_project_button, Follow::move, Follow::move, Follow::first_third,
                  Follow::move);
    widgets.open_zip_button =
        add_standard_button(801, 698, 94, 32, "ZIP öffnen", on_zip_pressed, &gui);
    layout.follow(widgets.open_zip_button, Follow::move, Follow::move, Follow::second_third,
                  Follow::move);
    widgets.trash_button =
        add_standard_button(902, 698, 94, 32, "Papierkorb", on_trash_pressed, &gui);
    widgets.trash_button->tooltip(
        "Verschiebt die links oben gewählte Version in den Papierkorb des Desktops, von wo sie "
        "sich zurückholen lässt; vorher wird gefragt.");
    layout.follow(widgets.trash_button, Follow::move, Follow::move, Follow::last_third,
                  Follow::move);
}

// Right of the status caption, above the status area; made last, so that the other
// widgets keep their places in the window's child list. Not one of the form controls,
// which are inactive while it shows.
void build_cancel_button(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    AnimatedButton* cancel = widgets.cancel_button =
        add_standard_button(540, column_of_switches().status_buttons_y(), 100, 26, "Abbrechen",
                            on_cancel_pressed, &gui);
    cancel->tooltip(
        "Bricht das Verpacken sofort ab, auch mitten in einer großen Datei; es wird kein "
        "Archiv gespeichert.");
    cancel->hide();
    moves_with_left_edge(layout, cancel);
}

// Below the list, at its right, for the project selected there; made after the others so
// that they keep their places in the window's child list.
void build_upload_button(LayoutWindow& layout, WindowWidgets& widgets, KistelGui& gui) {
    AnimatedButton* upload = widgets.upload_button =
        add_standard_button(900, 502, 96, 26, "Hochladen", on_upload_pressed, &gui);
    upload->tooltip(
        "Lädt die neueste Version des gewählten Projekts (oder die des letzten Laufs) zu "
        "CurseForge, Wago und WoWInterface hoch, wie ihre TOC-Dateien es nennen.");
    // With the list's right and lower edge.
    layout.follow(upload, Follow::move, Follow::stay, Follow::move, Follow::move);
}

// Below the status area, where it stays when the window grows.
void build_progress_bar(LayoutWindow& layout, WindowWidgets& widgets) {
    widgets.progress_bar = add_progress_bar(44, 712, 596, 20);
    layout.follow(widgets.progress_bar, Follow::stretch, Follow::move, Follow::stay, Follow::move);
    widgets.progress_bar->hide();
}

}  // namespace

FormColumn form_column() {
    return column_of_switches();
}

double ui_scale_for_dpi(double dpi, double smallest) {
    constexpr double base = 96;
    if (!(dpi >= smallest * base)) return 1.0;  // also for no DPI known (0 or NaN)
    return std::min(std::floor(dpi / base * 4) / 4, 4.0);
}

void build_window_widgets(WindowWidgets& widgets, Fl_Text_Buffer& status_buffer, KistelGui& gui) {
    LayoutWindow& layout = build_frame(widgets, gui);
    build_header(layout, widgets);
    build_panels(layout);
    build_folder_fields(layout, widgets, gui);
    build_selection_fields(layout, widgets, gui);
    build_action_row(widgets, gui);
    build_status_section(layout, widgets, status_buffer, gui);
    build_archive_panel(layout, widgets, gui);
    build_cancel_button(layout, widgets, gui);
    build_progress_bar(layout, widgets);
    build_upload_button(layout, widgets, gui);
    layout.end();
}

}  // namespace kistel
