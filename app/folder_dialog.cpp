#include "app/folder_dialog.h"

#include <FL/Fl_File_Chooser.H>  // fl_dir_chooser
#include <FL/Fl_Native_File_Chooser.H>

#include "platform/folder_dialog.h"

namespace kistel {

std::optional<std::string> choose_folder(const char* title, const std::string& start) {
    std::string picked;
    switch (choose_folder_in_system_dialog(title, start, picked)) {
        case FolderDialogResult::chosen:
            return picked;
        case FolderDialogResult::cancelled:
            return std::nullopt;
        case FolderDialogResult::unavailable:
            break;
    }
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    chooser.title(title);
    if (!start.empty()) chooser.directory(start.c_str());
    switch (chooser.show()) {
        case 0:
            // Taken as a copy: the chooser's buffer goes with it.
            if (chooser.filename() != nullptr) return std::string(chooser.filename());
            return std::nullopt;
        case 1:
            return std::nullopt;
        default:
            break;
    }
    // The desktop's dialog failed to come up: the toolkit's own always does.
    const char* chosen = fl_dir_chooser(title, start.c_str(), 0);
    if (chosen == nullptr) return std::nullopt;
    return std::string(chosen);
}

}  // namespace kistel
