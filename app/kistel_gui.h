#pragma once

#include <string>
#include <vector>

#include "app/archive_panel.h"
#include "app/form_rules.h"
#include "app/pack_controller.h"
#include "app/status_area.h"
#include "app/upload_dialog.h"
#include "app/window_widgets.h"

class Fl_Widget;

namespace kistel {

// The one object main creates: the window's widgets, the status area, the archive panel on
// the right and the packing controller, tied together.
class KistelGui {
  public:
    KistelGui();
    KistelGui(const KistelGui&) = delete;
    KistelGui& operator=(const KistelGui&) = delete;

    // Creates the icon, the window and all its widgets (not shown yet), scaled for the
    // screen's DPI and sized for its work area.
    void build_window();
    // The same for a screen of `dpi` dots per inch with a work area of w x h pixels.
    void build_window(double dpi, int w, int h);

    // The window's start size for a screen work area of w x h pixels: where the screen has
    // room, a good part of it (70 % of its width, 80 % of its height) but never less than
    // the nominal size; else as much as fits, never below the smallest useful size. The
    // user may resize it from there.
    void fit_to_work_area(int w, int h);

    // Close request of the window, Escape and "Beenden": refused while a run is under way.
    void close_request();

    void choose_source_folder();
    // A folder picked, dropped or given on the command line: into the source field. Its
    // name goes into the project field unless the user typed the name there, and then the
    // switches of the project it names, from its last history line (the start switches
    // when the archive root does not know it). The status area says where it will go.
    void use_source_folder(const std::string& folder);
    // Text dropped onto the source field; only a folder is taken.
    void source_dropped(const std::string& text);
    // Folders a second copy of the program handed over: the first that names a folder goes
    // into the form as a dropped one does, and the window comes to the front. Refused
    // (false) during a run, whose form is locked, and when none names a folder.
    bool take_handed_folders(const std::vector<std::string>& folders);
    // "Kopieren": the whole status text onto the clipboard, whatever part is scrolled to.
    void copy_status_text();
    // "Hochladen": the dialog for the selected project's newest version, else for the last
    // run's; refused during a run and for a version that is not ready, with the reason.
    void upload_version();

    // How many times the nominal layout the window is drawn: 1, or the DPI's share of 96.
    double scale() const { return scale_; }

    // Declared in the order they are made and, backwards, torn down: the controller
    // waits for its worker before anything it shows goes.
    WindowWidgets widgets;
    StatusArea status;
    ProjectNameOrigin name_origin;
    ArchivePanel archive;
    PackController packing;
    UploadDialog uploading;

  private:
    double scale_ = 1.0;
    // The last run's archive, for "Hochladen" without a selection.
    std::filesystem::path last_project_dir_;
    std::int32_t last_version_ = 0;
};

// The KistelGui behind a callback's user data.
inline KistelGui& gui_of(void* data) {
    return *static_cast<KistelGui*>(data);
}

// The widgets' callbacks, named after what they react to; the user data is always the
// KistelGui.
void on_close_requested(Fl_Widget* widget, void* data);  // the window's, Escape, "Beenden"
void on_pack_pressed(Fl_Widget* widget, void* data);     // also Return in source and name
void on_choose_source_pressed(Fl_Widget* widget, void* data);
void on_choose_root_pressed(Fl_Widget* widget, void* data);
// Return in the archive-root field or leaving it, each after a change.
void on_archive_root_confirmed(Fl_Widget* widget, void* data);
void on_refresh_pressed(Fl_Widget* widget, void* data);
void on_open_archive_pressed(Fl_Widget* widget, void* data);
void on_cancel_pressed(Fl_Widget* widget, void* data);
// "Externe Bibliotheken holen" switched on or off.
void on_externals_toggled(Fl_Widget* widget, void* data);
void on_copy_pressed(Fl_Widget* widget, void* data);
void on_project_selected(Fl_Widget* widget, void* data);
void on_project_folder_pressed(Fl_Widget* widget, void* data);
void on_zip_pressed(Fl_Widget* widget, void* data);
void on_trash_pressed(Fl_Widget* widget, void* data);
void on_versions_chosen(Fl_Widget* widget, void* data);
void on_upload_pressed(Fl_Widget* widget, void* data);

}  // namespace kistel
