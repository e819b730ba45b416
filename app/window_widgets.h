#pragma once

#include <vector>

class Fl_Box;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Multiline_Input;
class Fl_Multiline_Output;
class Fl_Progress;
class Fl_Text_Display;
class Fl_Widget;
class Fl_Window;

namespace kistel {

class AnimatedButton;
class Spinner;

// The widgets the program talks to after building the window. None is owned here: the
// window owns its children, and every pointer stays null until the window is built.
struct WindowWidgets {
    Fl_Window* window = nullptr;

    // The header.
    Fl_Box* title_box = nullptr;
    Fl_Box* version_box = nullptr;
    Spinner* spinner = nullptr;

    // The form on the left.
    Fl_Input* source_input = nullptr;
    Fl_Input* project_input = nullptr;
    Fl_Input* archive_root_input = nullptr;
    Fl_Multiline_Input* patterns_input = nullptr;
    Fl_Check_Button* exclude_vcs_check = nullptr;
    Fl_Check_Button* exclude_editor_check = nullptr;
    Fl_Check_Button* exclude_caches_check = nullptr;
    Fl_Check_Button* keywords_check = nullptr;      // apply the packager keywords; off at start
    Fl_Check_Button* package_file_check = nullptr;  // follow the package description; on
    Fl_Check_Button* externals_check = nullptr;     // fetch the package file's externals; on
    // Also fetch externals with a file:// address; off at every start, never filled in
    // from a history line, and inactive while externals_check is off.
    Fl_Check_Button* local_externals_check = nullptr;
    // Externals from the per-user cache only, no network asked; like local_externals_check
    // about this machine, not the project: off at start, never from a history line, and
    // inactive while externals_check is off.
    Fl_Check_Button* offline_check = nullptr;
    Fl_Check_Button* compress_check = nullptr;  // deflate the archive's files; off at start
    AnimatedButton* choose_source_button = nullptr;
    AnimatedButton* choose_root_button = nullptr;
    AnimatedButton* pack_button = nullptr;
    AnimatedButton* refresh_button = nullptr;
    AnimatedButton* open_archive_button = nullptr;
    AnimatedButton* quit_button = nullptr;
    AnimatedButton* cancel_button = nullptr;  // "Abbrechen", shown only while busy
    Fl_Text_Display* status_output = nullptr;
    AnimatedButton* copy_button = nullptr;  // "Kopieren": the status text to the clipboard
    Fl_Progress* progress_bar = nullptr;    // below the status area, shown only while busy

    // The archive panel on the right.
    Fl_Hold_Browser* project_browser = nullptr;
    Fl_Text_Display* details_output = nullptr;  // scrolls, by wheel and bar
    AnimatedButton* open_project_button = nullptr;
    AnimatedButton* open_zip_button = nullptr;
    // "Papierkorb": the version chosen in older_choice into the desktop's trash.
    AnimatedButton* trash_button = nullptr;
    // The two versions of the selected project the details compare; inactive until a
    // project with an archive is selected.
    Fl_Choice* older_choice = nullptr;
    Fl_Choice* newer_choice = nullptr;
    // "Hochladen": the selected project's newest version, or the last run's, to the
    // services; not a form control, since the upload refuses itself during a run.
    AnimatedButton* upload_button = nullptr;

    // The controls that a run makes inactive: the fields and switches from
    // source_input on, then the buttons from choose_source_button to trash_button.
    std::vector<Fl_Widget*> form_controls() const;
};

}  // namespace kistel
