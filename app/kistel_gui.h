#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/palette.h"
#include "browser/project_scan.h"
#include "engine/pack_types.h"

class Fl_Box;
class Fl_Check_Button;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Multiline_Input;
class Fl_Multiline_Output;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;
class Fl_Window;

namespace kistel {

class AnimatedButton;
class Spinner;

// The one controller object: non-owning pointers to the window's widgets and the state
// shared with the packing worker.
class KistelGui {
  public:
    KistelGui();
    ~KistelGui();
    KistelGui(const KistelGui&) = delete;
    KistelGui& operator=(const KistelGui&) = delete;

    // Creates the icon, the window and all its widgets (not shown yet), sized for the
    // screen's work area.
    void build_window();

    // The window's start size for a screen work area of w x h pixels: the nominal size
    // when it fits with room for the window frame, else as much as fits (never below the
    // smallest useful size), and then the user may resize it.
    void fit_to_work_area(int w, int h);

    // Close request of the window, Escape and "Beenden": refused while a run is under way.
    void close_request();

    // Pack controller.
    void pack();
    void show_result();
    // "Abbrechen": asks the running worker to stop before its next entry.
    void cancel();
    // On the window thread, woken by the worker: the latest progress into the status area.
    void show_progress();

    // Archive browser.
    void refresh_project_list();
    void show_project_details();
    void open_archive_folder();
    void choose_archive_root();
    void choose_source_folder();
    // A folder picked, dropped or given on the command line: into the source field, and
    // its name into an empty project field.
    void use_source_folder(const std::string& folder);
    // Text dropped onto the source field; only a folder is taken.
    void source_dropped(const std::string& text);
    void open_project_folder();
    void open_latest_zip();

    // Replaces the status area's text and colour and shows it from its first line.
    void show_status(const Rgb& color, const std::string& text);
    std::string status_text() const;
    // The busy state's text: the working or the refusal text, then the progress line.
    void show_busy_status();

    Fl_Window* window = nullptr;
    Fl_Box* title_box = nullptr;
    Fl_Box* version_box = nullptr;
    Spinner* spinner = nullptr;
    Fl_Input* source_input = nullptr;
    Fl_Input* project_input = nullptr;
    Fl_Input* archive_root_input = nullptr;
    Fl_Multiline_Input* patterns_input = nullptr;
    Fl_Check_Button* exclude_vcs_check = nullptr;
    Fl_Check_Button* exclude_editor_check = nullptr;
    Fl_Check_Button* exclude_caches_check = nullptr;
    Fl_Check_Button* keywords_check = nullptr;      // apply the packager keywords; off at start
    Fl_Check_Button* package_file_check = nullptr;  // follow the package description; on
    AnimatedButton* choose_source_button = nullptr;
    AnimatedButton* choose_root_button = nullptr;
    AnimatedButton* pack_button = nullptr;
    AnimatedButton* refresh_button = nullptr;
    AnimatedButton* open_archive_button = nullptr;
    AnimatedButton* quit_button = nullptr;
    AnimatedButton* open_project_button = nullptr;
    AnimatedButton* open_zip_button = nullptr;
    AnimatedButton* cancel_button = nullptr;  // "Abbrechen", shown only while busy
    Fl_Text_Display* status_output = nullptr;
    Fl_Multiline_Output* details_output = nullptr;
    Fl_Hold_Browser* project_browser = nullptr;
    std::vector<ProjectArchiveInfo> projects;
    std::string last_zip_path;
    std::string last_project_dir;
    std::thread worker;
    std::mutex result_mutex;
    PackResult pending_result;
    bool busy = false;
    // The packing run the worker calls; a test may hand in one that it can slow down.
    std::function<PackResult(PackOptions)> run_pack;
    // Set by "Abbrechen", read by the worker between entries.
    std::atomic<bool> cancel_requested{false};
    // The worker's latest progress and whether a wake-up for it is still on its way, both
    // under result_mutex.
    PackProgress pending_progress;
    bool progress_posted = false;
    // Window thread only: the progress line on show and whether a close was refused
    // during this run, so that the refusal stays above the progress.
    std::string progress_line;
    bool close_refused = false;
    // The status area's text; the display only refers to it.
    std::unique_ptr<Fl_Text_Buffer> status_buffer;

    // The seventeen controls from source_input to open_zip_button, in declared order.
    std::vector<Fl_Widget*> form_controls() const;
};

// The KistelGui behind a callback's user data.
inline KistelGui& gui_of(void* data) {
    return *static_cast<KistelGui*>(data);
}

// FLTK callbacks; the user data is always the KistelGui.
void close_window(Fl_Widget* widget, void* data);
void choose_source_folder(Fl_Widget* widget, void* data);
void choose_archive_root(Fl_Widget* widget, void* data);
void open_project_folder(Fl_Widget* widget, void* data);
void open_latest_zip(Fl_Widget* widget, void* data);

}  // namespace kistel
