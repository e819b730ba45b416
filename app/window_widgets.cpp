#include "app/window_widgets.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>

#include "app/widgets/animated_button.h"

namespace kistel {

std::vector<Fl_Widget*> WindowWidgets::form_controls() const {
    return {source_input,       project_input,        archive_root_input,    patterns_input,
            exclude_vcs_check,  exclude_editor_check, exclude_caches_check,  keywords_check,
            package_file_check, externals_check,      local_externals_check, offline_check,
            compress_check,     choose_source_button, choose_root_button,    pack_button,
            refresh_button,     open_archive_button,  quit_button,           open_project_button,
            open_zip_button,    trash_button};
}

}  // namespace kistel
