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

void run_worker(KistelGui* gui, PackOptions options) {
    // Widgets belong to the window thread; the worker only posts a copy of the text.
    options.observer.waiting = [gui](const std::string& text) {
        auto news = std::make_unique<WorkerNews>(WorkerNews{gui, text});
        if (Fl::awake(news_arrived, news.get()) == 0) news.release();
    };
    PackResult result = pack_project_guarded(std::move(options));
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

    busy = true;
    spinner->start();
    pack_button->label("Arbeite …");
    set_controls_active(*this, false);
    show_status(palette::light_text,
                "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig.");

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
    set_controls_active(*this, true);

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
