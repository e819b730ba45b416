// Thin glue between the right half's widgets and the GUI-free scan in browser/.

#include "app/archive_panel.h"

#include <FL/Fl_File_Chooser.H>  // fl_dir_chooser
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>

#include <exception>
#include <filesystem>

#include "app/palette.h"
#include "app/status_area.h"
#include "app/window_widgets.h"
#include "browser/archive_root.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

const char* const no_projects_line = "Keine Projektarchive gefunden";

}  // namespace

ArchivePanel::ArchivePanel(WindowWidgets& widgets, StatusArea& status)
    : widgets_(widgets), status_(status) {}

const ProjectArchiveInfo* ArchivePanel::selected_project() const {
    const int line = widgets_.project_browser->value();
    if (line < 1 || static_cast<std::size_t>(line) > projects_.size()) return nullptr;
    return &projects_[static_cast<std::size_t>(line) - 1];
}

void ArchivePanel::refresh_project_list() {
    const std::string typed = widgets_.archive_root_input->value();
    try {
        const std::filesystem::path root =
            typed.empty() ? default_archive_root() : path_from_utf8(typed);
        projects_ = scan_archive_root(root);
    } catch (const std::exception&) {
        // A root text that cannot become a path names no folder.
        projects_.clear();
    }

    Fl_Hold_Browser& browser = *widgets_.project_browser;
    // Folder names are shown as they are: a leading "@" must not be read as a format code
    // that changes or hides the rest of the name.
    browser.format_char(0);
    browser.clear();
    widgets_.details_output->value("");
    if (projects_.empty()) {
        browser.add(no_projects_line);
        browser.deactivate();
        return;
    }
    browser.activate();
    for (const ProjectArchiveInfo& info : projects_) browser.add(project_list_line(info).c_str());
}

void ArchivePanel::show_project_details() {
    const ProjectArchiveInfo* info = selected_project();
    if (info == nullptr) return;
    widgets_.project_input->value(info->name.c_str());
    // A relative source names a different folder for every working directory: packing it
    // as the project's next version could pack anything.
    if (!info->source.empty() && path_from_utf8(info->source).is_absolute()) {
        widgets_.source_input->value(info->source.c_str());
    } else if (!info->source.empty()) {
        status_.show(palette::error_text,
                     "Der Verlauf nennt den Quellordner nicht als vollständigen Pfad; er wurde "
                     "nicht übernommen: " +
                         info->source);
    }
    widgets_.details_output->textcolor(to_fl_color(palette::light_text));
    widgets_.details_output->value(project_details_text(*info).c_str());
}

void ArchivePanel::choose_archive_root() {
    const std::string start = widgets_.archive_root_input->value();
    const char* chosen = fl_dir_chooser("Archiv-Stammordner wählen", start.c_str(), 0);
    if (chosen == nullptr) return;
    widgets_.archive_root_input->value(chosen);
    refresh_project_list();
}

void ArchivePanel::open_archive_folder() {
    if (!last_project_dir_.empty() && open_in_shell(last_project_dir_)) return;
    // The field exactly as typed: an empty field is reported, not replaced by the default.
    const std::string target = widgets_.archive_root_input->value();
    if (open_in_shell(target)) return;
    status_.show(palette::error_text, "Archivordner konnte nicht geöffnet werden:\n" + target);
}

void ArchivePanel::open_project_folder() {
    const ProjectArchiveInfo* info = selected_project();
    if (info != nullptr && open_in_shell(path_to_utf8(info->folder))) return;
    open_archive_folder();
}

void ArchivePanel::open_latest_zip() {
    if (!last_zip_path_.empty() && open_in_shell(last_zip_path_)) return;
    const ProjectArchiveInfo* info = selected_project();
    if (info != nullptr && !info->latest_zip.empty() &&
        open_in_shell(path_to_utf8(info->folder / path_from_utf8(info->latest_zip)))) {
        return;
    }
    status_.show(palette::error_text, "Es ist noch keine ZIP-Datei ausgewählt oder vorhanden.");
}

void ArchivePanel::take_new_archive(const PackResult& result) {
    last_zip_path_ = path_to_utf8(result.zip_path);
    last_project_dir_ = path_to_utf8(result.project_dir);
    refresh_project_list();
}

}  // namespace kistel
