#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/spinner.h"
#include "base/project_names.h"
#include "browser/archive_root.h"
#include "engine/pack_project.h"
#include "engine/progress.h"
#include "engine/summary.h"
#include "platform/utf8.h"
#include "selection/patterns.h"

namespace kistel {

namespace {

// An unset input reads as empty text.
std::string text_of(const Fl_Input_* input) {
    const char* text = input->value();
    return text != nullptr ? text : "";
}

void refuse(KistelGui& gui, const char* reason) {
    gui.show_status(palette::error_text, std::string("Fehler: ") + reason);
    fl_alert("%s", reason);
}

void set_controls_active(KistelGui& gui, bool active) {
    for (Fl_Widget* control : gui.form_controls()) {
        if (control == nullptr) continue;
        if (active) {
            control->activate();
        } else {
            control->deactivate();
        }
    }
    gui.window->redraw();
}

// The alert draws its text as a label, where an "@" starts a symbol name that swallows
// the rest of the word, so a path such as ".../@Arbeit/..." would lose its end. A doubled
// "@" is drawn as one.
std::string as_label_text(const std::string& text) {
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        label += c;
        if (c == '@') label += '@';
    }
    return label;
}

// Ends a run that never reached the worker the way every failed run ends.
void hand_over_failure(KistelGui& gui, const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(gui.result_mutex);
        gui.pending_result = PackResult{};
        gui.pending_result.message = message;
    }
    gui.show_result();
}

void result_arrived(void* data) {
    static_cast<KistelGui*>(data)->show_result();
}

// A status text from the worker, carried to the window thread by Fl::awake.
struct WorkerNews {
    KistelGui* gui;
    std::string text;
};

void news_arrived(void* data) {
    const std::unique_ptr<WorkerNews> news(static_cast<WorkerNews*>(data));
    if (news->gui->busy) news->gui->show_status(palette::light_text, news->text);
}

void progress_arrived(void* data) {
    static_cast<KistelGui*>(data)->show_progress();
}

// The worker's side of a run: its progress goes to the window thread at most ten times a
// second, with at most one wake-up on its way (a slow window thread then reads the latest
// progress when it gets to it), and it asks the window's cancel flag.
PackObserver window_observer(KistelGui* gui) {
    PackObserver observer;
    observer.progress = [gui, throttle = ProgressThrottle()](const PackProgress& progress) mutable {
        if (!throttle.due()) return;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(gui->result_mutex);
            gui->pending_progress = progress;
            post = !gui->progress_posted;
            gui->progress_posted = true;
        }
        // A full wake-up queue drops this one; the next report that passes tries again.
        if (post && Fl::awake(progress_arrived, gui) != 0) {
            std::lock_guard<std::mutex> lock(gui->result_mutex);
            gui->progress_posted = false;
        }
    };
    observer.cancelled = [gui] { return gui->cancel_requested.load(); };
    return observer;
}

void run_worker(KistelGui* gui, PackOptions options) {
    // Widgets belong to the window thread; the worker only posts a copy of the text.
    options.observer.waiting = [gui](const std::string& text) {
        auto news = std::make_unique<WorkerNews>(WorkerNews{gui, text});
        if (Fl::awake(news_arrived, news.get()) == 0) news.release();
    };
    PackResult result = gui->run_pack(std::move(options));
    {
        std::lock_guard<std::mutex> lock(gui->result_mutex);
        gui->pending_result = result;
    }
    // Posted after the mutex is released, so the window thread never waits on us.
    Fl::awake(result_arrived, gui);
}

}  // namespace

void KistelGui::show_status(const Rgb& color, const std::string& text) {
    status_output->textcolor(to_fl_color(color));
    status_buffer->text(text.c_str());
    // A new text is read from its start, whatever part of the old one was scrolled to.
    status_output->insert_position(0);
    status_output->scroll(1, 0);
    status_output->redraw();
}

void KistelGui::show_busy_status() {
    std::string text = close_refused
                           ? "Bitte warten, bis das aktuelle Archiv fertig erstellt wurde."
                           : "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig.";
    if (!progress_line.empty()) text += "\n\n" + progress_line;
    show_status(close_refused ? palette::error_text : palette::light_text, text);
}

void KistelGui::show_progress() {
    PackProgress progress;
    {
        std::lock_guard<std::mutex> lock(result_mutex);
        progress = pending_progress;
        progress_posted = false;
    }
    // The result's wake-up is posted after the last progress one, so this never comes
    // after show_result; the check only keeps a stray one from touching an idle window.
    if (!busy) return;
    progress_line = progress_text(progress);
    show_busy_status();
}

void KistelGui::cancel() {
    if (!busy) return;
    cancel_requested = true;
    cancel_button->deactivate();
}

std::string KistelGui::status_text() const {
    char* copy = status_buffer->text();  // allocated with malloc, ours to free
    std::string text = copy;
    std::free(copy);
    return text;
}

void KistelGui::pack() {
    if (busy) return;

    const std::string source = text_of(source_input);
    const std::string project = sanitize_project_name(text_of(project_input));
    const std::string archive_root = text_of(archive_root_input);

    if (source.empty()) {
        refuse(*this, "Bitte einen Quellordner angeben.");
        return;
    }
    if (project.empty()) {
        refuse(*this, "Bitte einen Projektname angeben.");
        return;
    }

    PackOptions options;
    try {
        options.source_dir = path_from_utf8(source);
        options.archive_root =
            archive_root.empty() ? default_archive_root() : path_from_utf8(archive_root);
    } catch (const std::exception& error) {
        // Text that is no valid UTF-8 (a hand-edited history, say) cannot become a path
        // where paths are UTF-16; report it like a run that failed.
        hand_over_failure(*this, std::string("Interner Fehler: ") + error.what());
        return;
    }
    options.project_name = project;
    options.exclude_vcs = exclude_vcs_check->value() != 0;
    options.exclude_editor_temp = exclude_editor_check->value() != 0;
    options.exclude_caches = exclude_caches_check->value() != 0;
    options.apply_keywords = keywords_check->value() != 0;
    options.use_package_file = package_file_check->value() != 0;
    options.extra_patterns = parse_patterns(text_of(patterns_input));
    options.observer = window_observer(this);

    busy = true;
    cancel_requested = false;
    {
        std::lock_guard<std::mutex> lock(result_mutex);
        progress_posted = false;
    }
    progress_line.clear();
    close_refused = false;
    spinner->start();
    pack_button->label("Arbeite …");
    set_controls_active(*this, false);
    cancel_button->activate();
    cancel_button->show();
    cancel_button->take_focus();  // Space stops the run, as in a progress dialog
    show_busy_status();

    try {
        worker = std::thread(run_worker, this, std::move(options));
    } catch (const std::exception& error) {
        // No thread, so no wake-up will come: hand the failure over ourselves, which also
        // leaves the busy state.
        hand_over_failure(*this, std::string("Interner Fehler: ") + error.what());
    }
}

void KistelGui::show_result() {
    if (worker.joinable()) worker.join();
    PackResult result;
    {
        std::lock_guard<std::mutex> lock(result_mutex);
        result = pending_result;
    }

    busy = false;
    spinner->stop();
    pack_button->label("Jetzt verpacken");
    cancel_button->hide();
    set_controls_active(*this, true);

    // Stopped on the user's own request: no alert, nothing to remember, the list as it was.
    if (result.cancelled) {
        show_status(palette::light_text, result.message + "\n\nEs wurde kein Archiv gespeichert.");
        return;
    }
    if (result.ok) {
        last_zip_path = path_to_utf8(result.zip_path);
        last_project_dir = path_to_utf8(result.project_dir);
        show_status(result.warnings.empty() ? palette::success_text : palette::warning_text,
                    success_summary(result));
        refresh_project_list();
        return;
    }
    show_status(palette::error_text, failure_text(result.message));
    fl_alert("Verpacken fehlgeschlagen:\n%s", as_label_text(result.message).c_str());
}

}  // namespace kistel
