// The right half of the window and the folder actions: thin glue between the widgets and
// the GUI-free scan in browser/.

#include <FL/Fl_File_Chooser.H>  // fl_dir_chooser
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Widget.H>

#include <exception>
#include <string>
#include <vector>

#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/source_folder.h"
#include "browser/archive_root.h"
#include "browser/project_scan.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

const char* const no_projects_line = "Keine Projektarchive gefunden";

// The record of the selected browser line; null for no selection and for the placeholder
// line, which belongs to no record.
const ProjectArchiveInfo* selected_project(const Fl_Hold_Browser* browser,
                                           const std::vector<ProjectArchiveInfo>& projects) {
    const int line = browser->value();
    if (line < 1 || static_cast<std::size_t>(line) > projects.size()) return nullptr;
    return &projects[static_cast<std::size_t>(line) - 1];
}

}  // namespace

void KistelGui::refresh_project_list() {
    const std::string typed = archive_root_input->value();
    try {
        const std::filesystem::path root =
            typed.empty() ? default_archive_root() : path_from_utf8(typed);
        projects = scan_archive_root(root);
    } catch (const std::exception&) {
        // A root text that cannot become a path names no folder.
        projects.clear();
    }

    // Folder names are shown as they are: a leading "@" must not be read as a format code
    // that changes or hides the rest of the name.
    project_browser->format_char(0);
    project_browser->clear();
    details_output->value("");
    if (projects.empty()) {
        project_browser->add(no_projects_line);
        project_browser->deactivate();
        return;
    }
    project_browser->activate();
    for (const ProjectArchiveInfo& info : projects) {
        project_browser->add(project_list_line(info).c_str());
    }
}

void KistelGui::show_project_details() {
    const ProjectArchiveInfo* info = selected_project(project_browser, projects);
    if (info == nullptr) return;
    project_input->value(info->name.c_str());
    if (!info->source.empty()) source_input->value(info->source.c_str());
    details_output->textcolor(to_fl_color(palette::light_text));
    details_output->value(project_details_text(*info).c_str());
}

void KistelGui::open_archive_folder() {
    if (!last_project_dir.empty() && open_in_shell(last_project_dir)) return;
    // The field exactly as typed: an empty field is reported, not replaced by the default.
    const std::string target = archive_root_input->value();
    if (open_in_shell(target)) return;
    show_status(palette::error_text, "Archivordner konnte nicht geöffnet werden:\n" + target);
}

void KistelGui::choose_archive_root() {
    const std::string start = archive_root_input->value();
    const char* chosen = fl_dir_chooser("Archiv-Stammordner wählen", start.c_str(), 0);
    if (chosen == nullptr) return;
    archive_root_input->value(chosen);
    refresh_project_list();
}

void KistelGui::choose_source_folder() {
    const std::string start = source_input->value();
    const char* chosen = fl_dir_chooser("Quellordner wählen", start.c_str(), 0);
    if (chosen == nullptr) return;
    // Taken as a copy: the chooser's buffer is reused by the next dialog.
    use_source_folder(std::string(chosen));
}

void KistelGui::use_source_folder(const std::string& folder) {
    source_input->value(folder.c_str());
    if (project_input->size() > 0) return;  // a typed name, even blanks, is kept
    project_input->value(project_name_from_folder(folder).c_str());
}

void KistelGui::source_dropped(const std::string& text) {
    // A file, a link to a web page or words dragged from an editor leave the field as it is.
    const std::string folder = dropped_path(text);
    if (names_folder(folder)) use_source_folder(folder);
}

void KistelGui::open_project_folder() {
    const ProjectArchiveInfo* info = selected_project(project_browser, projects);
    if (info != nullptr && open_in_shell(path_to_utf8(info->folder))) return;
    open_archive_folder();
}

void KistelGui::open_latest_zip() {
    if (!last_zip_path.empty() && open_in_shell(last_zip_path)) return;
    const ProjectArchiveInfo* info = selected_project(project_browser, projects);
    if (info != nullptr && !info->latest_zip.empty() &&
        open_in_shell(path_to_utf8(info->folder / path_from_utf8(info->latest_zip)))) {
        return;
    }
    show_status(palette::error_text, "Es ist noch keine ZIP-Datei ausgewählt oder vorhanden.");
}

void choose_source_folder(Fl_Widget*, void* data) {
    gui_of(data).choose_source_folder();
}
void choose_archive_root(Fl_Widget*, void* data) {
    gui_of(data).choose_archive_root();
}
void open_project_folder(Fl_Widget*, void* data) {
    gui_of(data).open_project_folder();
}
void open_latest_zip(Fl_Widget*, void* data) {
    gui_of(data).open_latest_zip();
}

}  // namespace kistel
