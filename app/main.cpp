#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/source_folder.h"
#include "app/window_style.h"
#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/folder_handoff.h"
#include "platform/single_instance.h"
#include "platform/stop_signals.h"
#include "platform/window.h"

namespace {

// What the second copy ends with when it finds no display at all: there is nobody to tell.
int quiet_exit_code = 0;

[[noreturn]] void exit_quietly(const char*, ...) {
    std::exit(quiet_exit_code);
}

// The toolkit's own dialog buttons speak English unless told otherwise.
void use_german_dialog_labels() {
    fl_close = "Schließen";
    fl_ok = "OK";
    fl_cancel = "Abbrechen";
    fl_yes = "Ja";
    fl_no = "Nein";

    Fl_File_Chooser::add_favorites_label = "Zu Favoriten hinzufügen";
    Fl_File_Chooser::all_files_label = "Alle Dateien (*)";
    Fl_File_Chooser::custom_filter_label = "Eigener Filter";
    Fl_File_Chooser::existing_file_label = "Bitte eine vorhandene Datei wählen!";
    Fl_File_Chooser::favorites_label = "Favoriten";
    Fl_File_Chooser::filename_label = "Ordner:";
    Fl_File_Chooser::filesystems_label = "Dateisysteme";
    Fl_File_Chooser::manage_favorites_label = "Favoriten verwalten";
    Fl_File_Chooser::new_directory_label = "Name des neuen Ordners?";
    Fl_File_Chooser::new_directory_tooltip = "Neuen Ordner anlegen";
    Fl_File_Chooser::preview_label = "Vorschau";
    Fl_File_Chooser::save_label = "Speichern";
    Fl_File_Chooser::show_label = "Filter:";
    Fl_File_Chooser::hidden_label = "Versteckte Dateien zeigen";
}

// Said where the user looks: on the terminal the copy was started from, if any, and in an
// alert for a start from the desktop.
void tell(const std::string& text) {
    std::fprintf(stderr, "kistel: %s\n", text.c_str());
    fl_alert("%s", kistel::as_label_text(text).c_str());
}

// Without arguments: raises the running copy's window, or says that one is running when
// its window is not there yet, and ends normally. With folders: hands them to that window,
// and ends normally only when it took them. With arguments of which none names a folder:
// says why and ends with 1.
int hand_over_to_running_copy(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& folders) {
    Fl::fatal = exit_quietly;
    if (!arguments.empty() && folders.empty()) {
        quiet_exit_code = 1;
        tell(kistel::unusable_arguments_text(arguments));
        return 1;
    }
    if (folders.empty()) {
        if (!kistel::raise_window_titled("Kistel")) {
            fl_alert("Kistel läuft bereits. Es kann nur eine Instanz geöffnet sein.");
        }
        return 0;
    }
    quiet_exit_code = 1;
    switch (kistel::hand_folders_to_window("Kistel", folders)) {
        case kistel::HandoffResult::taken:
            return 0;
        case kistel::HandoffResult::refused:
            tell(kistel::handoff_refused_text);
            return 1;
        case kistel::HandoffResult::no_window:
            break;
    }
    fl_alert("Kistel läuft bereits. Es kann nur eine Instanz geöffnet sein.");
    return 1;
}

// Every event from the display passes here first; a folder handoff ends here.
int on_native_event(void* event, void*) {
    return kistel::handle_folder_handoff(event) ? 1 : 0;
}

// All arguments that name folders, made absolute: a second copy's working directory is
// not the running copy's.
std::vector<std::string> folder_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> folders;
    for (const std::string& argument : arguments) {
        const std::string folder = kistel::first_folder({argument});
        if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
}

}  // namespace

int main(int argc, char** argv) {
    // The system's reasons for a failure in the user's language: "Keine Berechtigung".
    kistel::use_system_message_language();
    // A write beyond the file-size limit fails the run instead of ending the program.
    kistel::let_oversized_writes_fail();
    kistel::reserve_open_file_slots();
    Fl::scheme("gtk+");
    Fl::lock();
    use_german_dialog_labels();
    // A second copy's alerts, too, look like the window and carry its name.
    kistel::use_window_colours();

    // The desktop entry hands over the folders opened with the program; the first one is
    // packed next, as if it had been chosen.
    std::vector<std::string> arguments = kistel::command_line_arguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());

    kistel::SingleInstanceGuard guard("KistelSingleInstance");
    if (guard.status() == kistel::InstanceStatus::already_running) {
        return hand_over_to_running_copy(arguments, folder_arguments(arguments));
    }

    // Ended from outside (the terminal it was started from closed, a log-out, kill), the
    // window goes at once and takes the part file of a run under way with it.
    kistel::end_at_stop_signals();

    int exit_code = 0;
    {
        kistel::KistelGui gui;
        gui.build_window();
        gui.archive.refresh_project_list();
        const std::string folder = kistel::first_folder(arguments);
        if (!folder.empty()) {
            gui.use_source_folder(folder);
        } else if (!arguments.empty()) {
            gui.status.show(
                kistel::palette::error_text,
                "Kein Ordner übernommen:\n" + kistel::unusable_arguments_text(arguments));
        }
        gui.widgets.window->show();
        Fl::add_system_handler(on_native_event, nullptr);
        kistel::listen_for_folders("Kistel", [&gui](const std::vector<std::string>& folders) {
            return gui.take_handed_folders(folders);
        });
        exit_code = Fl::run();
        Fl::remove_system_handler(on_native_event);
    }
    return exit_code;
}
