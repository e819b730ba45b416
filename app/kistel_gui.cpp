#include "app/kistel_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>

#include "app/folder_dialog.h"
#include "app/palette.h"
#include "app/source_folder.h"
#include "app/widgets/focus_widgets.h"
#include "app/widgets/layout_window.h"
#include "app/window_layout.h"
#include "app/window_style.h"
#include "platform/window.h"

namespace kistel {

namespace {

// What the window manager's frame and title bar add around the window, roughly.
constexpr int frame_width = 16;
constexpr int frame_height = 48;

// The smallest window that still shows every control: the project list and the status
// area give up height (the status area keeps three lines), the right half width.
constexpr int min_window_width = 960;
const int min_window_height = form_column().smallest_window_height();

const char* const ready_text =
    "Bereit.\n\nWähle links einen Projekt- oder WoW-Addon-Ordner aus. Das ZIP enthält genau "
    "einen obersten Addon-/Projektordner. Bei WoW-Addons prüft Kistel zusätzlich die "
    "CurseForge-Struktur und den TOC-Bezug.";

}  // namespace

KistelGui::KistelGui()
    : archive(widgets, status, name_origin),
      packing(widgets, status,
              [this](const PackResult& result) {
                  // The name a run used belongs to its folder now: a new folder does not
                  // join it.
                  name_origin.filled(widgets.project_input->value());
                  archive.take_new_archive(result);
                  last_project_dir_ = result.project_dir;
                  last_version_ = result.version;
              }),
      uploading([this] { archive.show_project_details(); }) {}

void KistelGui::upload_version() {
    if (packing.busy()) {
        status.show(palette::error_text, "Während des Verpackens wird nichts hochgeladen.");
        return;
    }
    std::filesystem::path folder = last_project_dir_;
    std::int32_t version = last_version_;
    if (const ProjectArchiveInfo* info = archive.selection();
        info != nullptr && info->latest_zip_version > 0) {
        folder = info->folder;
        version = info->latest_zip_version;
    }
    if (folder.empty() || version <= 0) {
        status.show(palette::error_text,
                    "Hochladen: bitte zuerst ein Projekt mit Archiv wählen oder verpacken.");
        return;
    }
    std::string error;
    if (!uploading.open(folder, version, error)) {
        status.show(palette::error_text, "Nicht hochgeladen: " + error);
    }
}

void KistelGui::build_window() {
    // The desktop's own setting wins; the screen's size in millimetres is the fallback.
    double dpi = desktop_dpi_setting();
    if (dpi <= 0) {
        float h = 0, v = 0;
        Fl::screen_dpi(h, v);
        dpi = v;
    }
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_work_area(x, y, w, h);
    build_window(dpi, w, h);
}

void KistelGui::build_window(double dpi, int w, int h) {
    // No larger than lets the smallest useful window fit the screen: a 2x setting on a
    // small screen would put the controls out of reach.
    const double room = std::min(static_cast<double>(w - frame_width) / min_window_width,
                                 static_cast<double>(h - frame_height) / min_window_height);
    const double factor = std::max(
        1.0, std::min(ui_scale_for_dpi(dpi, smallest_desktop_scale()), std::floor(room * 4) / 4));
    use_window_colours();
    build_window_widgets(widgets, status.buffer(), *this);
    scale_ = factor;
    static_cast<LayoutWindow*>(widgets.window)->scale(factor);
    Fl::scrollbar_size(static_cast<int>(std::lround(16 * factor)));
    Fl_Tooltip::size(static_cast<Fl_Fontsize>(std::lround(12 * factor)));
    status.attach(static_cast<StatusDisplay*>(widgets.status_output));
    status.show(palette::light_text, ready_text);
    fit_to_work_area(w, h);
}

void KistelGui::fit_to_work_area(int w, int h) {
    auto& window = static_cast<LayoutWindow&>(*widgets.window);
    const int nominal_w = window.nominal_w();
    const int nominal_h = window.nominal_h();
    const auto scaled = [&](int value) { return static_cast<int>(std::lround(value * scale_)); };
    const int min_w = std::min(scaled(min_window_width), nominal_w);
    const int min_h = std::min(scaled(min_window_height), nominal_h);
    window.size_range(min_w, min_h);
    if (w >= nominal_w + frame_width && h >= nominal_h + frame_height) {
        window.size(std::clamp(w * 7 / 10, nominal_w, w - frame_width),
                    std::clamp(h * 8 / 10, nominal_h, h - frame_height));
        return;
    }
    window.size(std::clamp(w - frame_width, min_w, nominal_w),
                std::clamp(h - frame_height, min_h, nominal_h));
}

void KistelGui::close_request() {
    if (!packing.refuse_close()) widgets.window->hide();
}

void KistelGui::choose_source_folder() {
    const std::string start = widgets.source_input->value();
    if (const auto chosen = choose_folder("Quellordner wählen", start)) use_source_folder(*chosen);
}

void KistelGui::use_source_folder(const std::string& folder) {
    widgets.source_input->value(folder.c_str());
    const std::string field = widgets.project_input->value();
    const bool keep = name_origin.typed(field);  // a typed name, even blanks, is kept
    const std::string name = keep ? field : project_name_from_folder(folder);
    if (!keep) {
        widgets.project_input->value(name.c_str());
        name_origin.filled(name);
    }
    const ProjectDestination destination = project_destination(archive.archive_root(), name);
    if (!keep) fill_form_switches(widgets, destination.switches);
    status.show_destination(destination_text(folder, destination, keep));
}

void KistelGui::source_dropped(const std::string& text) {
    // A file, a link to a web page or words dragged from an editor leave the field as it is.
    const std::string folder = dropped_path(text);
    if (names_folder(folder)) use_source_folder(folder);
}

bool KistelGui::take_handed_folders(const std::vector<std::string>& folders) {
    if (packing.busy()) return false;
    for (const std::string& folder : folders) {
        if (!names_folder(folder)) continue;
        use_source_folder(folder);
        widgets.window->show();  // raises a shown window; a minimised one is restored
        return true;
    }
    return false;
}

void KistelGui::copy_status_text() {
    const std::string text = status.text();
    // 1: the clipboard that Ctrl+V pastes from, not the selection a middle click pastes.
    Fl::copy(text.data(), static_cast<int>(text.size()), 1);
}

void on_close_requested(Fl_Widget*, void* data) {
    gui_of(data).close_request();
}
void on_pack_pressed(Fl_Widget*, void* data) {
    gui_of(data).packing.pack();
}
void on_choose_source_pressed(Fl_Widget*, void* data) {
    gui_of(data).choose_source_folder();
}
void on_choose_root_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.choose_archive_root();
}
void on_archive_root_confirmed(Fl_Widget*, void* data) {
    gui_of(data).archive.refresh_project_list();
}
void on_refresh_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.refresh_project_list();
}
void on_open_archive_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.open_archive_folder();
}
void on_cancel_pressed(Fl_Widget*, void* data) {
    gui_of(data).packing.cancel();
}
void on_externals_toggled(Fl_Widget*, void* data) {
    follow_externals_switch(gui_of(data).widgets);
}
void on_copy_pressed(Fl_Widget*, void* data) {
    gui_of(data).copy_status_text();
}
void on_project_selected(Fl_Widget*, void* data) {
    gui_of(data).archive.show_project_details();
}
void on_project_folder_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.open_project_folder();
}
void on_zip_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.open_latest_zip();
}
void on_trash_pressed(Fl_Widget*, void* data) {
    gui_of(data).archive.trash_chosen_version();
}
void on_versions_chosen(Fl_Widget*, void* data) {
    gui_of(data).archive.compare_chosen_versions();
}
void on_upload_pressed(Fl_Widget*, void* data) {
    gui_of(data).upload_version();
}

}  // namespace kistel
