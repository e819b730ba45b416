#pragma once

// The system's own folder dialog, where the toolkit does not bring it.

#include <string>

namespace kistel {

// What the system's own folder dialog came back with.
enum class FolderDialogResult {
    chosen,
    cancelled,
    unavailable,  // the system has none the toolkit lacks, or it could not be shown
};

// On Windows the dialog of IFileDialog (FLTK 1.3 offers only the older folder tree). Modal
// to the program's active window, titled `title`, opened in `start` when that names a
// folder; `chosen` is the folder's path as UTF-8. Always `unavailable` elsewhere, where the
// toolkit's own chooser asks the desktop (GTK's dialog).
FolderDialogResult choose_folder_in_system_dialog(const std::string& title,
                                                  const std::string& start, std::string& chosen);

}  // namespace kistel
