#include "app/pack_controller.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/palette.h"
#include "app/run_notice.h"
#include "app/status_area.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/spinner.h"
#include "app/window_style.h"
#include "app/window_widgets.h"
#include "base/project_names.h"
#include "browser/archive_root.h"
#include "engine/pack_project.h"
#include "findings/messages.h"
#include "platform/desktop_notice.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "report/progress.h"
#include "report/summary.h"
#include "selection/patterns.h"

namespace kistel {

namespace {

// An unset input reads as empty text.
std::string text_of(const Fl_Input_* input) {
    const char* text = input->value();
    return text != nullptr ? text : "";
}

void refuse(StatusArea& status, const char* reason) {
    status.show(palette::error_text, std::string("Fehler: ") + reason);
    fl_alert("%s", reason);
}

void set_controls_active(const WindowWidgets& widgets, bool active) {
    for (Fl_Widget* control : widgets.form_controls()) {
        if (control == nullptr) continue;
        if (active) {
            control->activate();
        } else {
            control->deactivate();
        }
    }
    if (active) follow_externals_switch(widgets);
    widgets.window->redraw();
}

// The switches and the extra patterns; the folders and the name are read by the caller.
PackOptions selection_options(const WindowWidgets& widgets) {
    PackOptions options;
    options.exclude_vcs = widgets.exclude_vcs_check->value() != 0;
    options.exclude_editor_temp = widgets.exclude_editor_check->value() != 0;
    options.exclude_caches = widgets.exclude_caches_check->value() != 0;
    options.apply_keywords = widgets.keywords_check->value() != 0;
    options.use_package_file = widgets.package_file_check->value() != 0;
    options.fetch_externals = widgets.externals_check->value() != 0;
    options.allow_local_externals = widgets.local_externals_check->value() != 0;
    options.offline = widgets.offline_check->value() != 0;
    // The findings name the switch as this window shows it.
    options.offline_way = std::string("\u201e") + widgets.offline_check->label() + "\u201c";
    options.compress = widgets.compress_check->value() != 0;
    options.extra_patterns = parse_patterns(text_of(widgets.patterns_input));
    return options;
}

void set_check(Fl_Check_Button* check, const std::optional<bool>& value) {
    if (check != nullptr && value) check->value(*value ? 1 : 0);
}

}  // namespace

void follow_externals_switch(const WindowWidgets& widgets) {
    if (widgets.externals_check == nullptr) return;
    // During a run the form is inactive, these switches with it.
    const bool fetching =
        widgets.externals_check->active() && widgets.externals_check->value() != 0;
    for (Fl_Check_Button* check : {widgets.local_externals_check, widgets.offline_check}) {
        if (check == nullptr) continue;
        if (fetching) {
            check->activate();
        } else {
            check->deactivate();
        }
    }
}

void fill_form_switches(const WindowWidgets& widgets, const RunSwitches& switches) {
    // "Lokale Bibliotheken erlauben" is left as the user set it in this window: a history
    // line records nothing of it and never turns it on, or a stored line (written by
    // anyone) could let a package file pack the user's own repositories. The offline
    // switch, too, says what this machine can reach, not what the project wants.
    set_check(widgets.exclude_vcs_check, switches.exclude_vcs);
    set_check(widgets.exclude_editor_check, switches.exclude_editor_temp);
    set_check(widgets.exclude_caches_check, switches.exclude_caches);
    set_check(widgets.keywords_check, switches.apply_keywords);
    set_check(widgets.package_file_check, switches.use_package_file);
    set_check(widgets.externals_check, switches.fetch_externals);
    set_check(widgets.compress_check, switches.compress);
    follow_externals_switch(widgets);
    if (switches.extra_patterns) {
        // One a line: the field splits at line feeds, and a pattern holding a comma or a
        // semicolon could not have come out of it.
        std::string text;
        for (const std::string& pattern : *switches.extra_patterns) {
            if (!text.empty()) text += "\n";
            text += pattern;
        }
        widgets.patterns_input->value(text.c_str());
    }
    widgets.window->redraw();
}

// A status text from the worker, carried to the window thread by Fl::awake.
struct PackController::WorkerNews {
    PackController* controller;
    std::string text;
    bool progress_line = false;  // the run's progress line (a fetch), not a text of its own
};

PackController::PackController(WindowWidgets& widgets, StatusArea& status, PackedHandler on_packed)
    : widgets_(widgets),
      status_(status),
      on_packed_(std::move(on_packed)),
      run_([](PackOptions options) { return pack_project_guarded(std::move(options)); }),
      announce_([](const std::string& summary, const std::string& body) {
          announce_to_desktop("Kistel", summary, body);
      }),
      window_in_front_([] { return window_in_front("Kistel"); }),
      long_run_(long_run_time) {}

void PackController::set_announcement(Announce announce, std::function<bool()> window_in_front,
                                      std::chrono::steady_clock::duration long_run) {
    announce_ = std::move(announce);
    window_in_front_ = std::move(window_in_front);
    long_run_ = long_run;
}

PackController::~PackController() {
    if (worker_.joinable()) worker_.join();
}

void PackController::result_arrived(void* data) {
    static_cast<PackController*>(data)->show_result();
}

void PackController::progress_arrived(void* data) {
    static_cast<PackController*>(data)->show_progress();
}

void PackController::news_arrived(void* data) {
    const std::unique_ptr<WorkerNews> news(static_cast<WorkerNews*>(data));
    PackController& controller = *news->controller;
    if (!controller.busy_) return;
    if (news->progress_line) {
        controller.progress_line_ = news->text;
        controller.show_busy_status();
    } else {
        controller.status_.show(palette::light_text, news->text);
    }
}

// The worker's side of a run: its progress goes to the window thread at most ten times a
// second, with at most one wake-up on its way (a slow window thread then reads the latest
// progress when it gets to it), and it asks the window's cancel flag.
PackObserver PackController::window_observer() {
    PackObserver observer;
    // The pace for the time left is counted from the first report, when the copying
    // begins: planning and the lock wait before it say nothing about it.
    observer.progress = [this, throttle = ProgressThrottle(),
                         started = std::optional<ProgressThrottle::Clock::time_point>()](
                            const PackProgress& progress) mutable {
        const auto now = ProgressThrottle::Clock::now();
        if (!started) started = now;
        if (!throttle.due(now)) return;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_progress_ = progress;
            pending_elapsed_ = now - *started;
            post = !progress_posted_;
            progress_posted_ = true;
        }
        // A full wake-up queue drops this one; the next report that passes tries again.
        if (post && Fl::awake(progress_arrived, this) != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_posted_ = false;
        }
    };
    observer.cancelled = [this] { return cancel_requested_.load(); };
    return observer;
}

void PackController::run_worker(PackOptions options) {
    // Widgets belong to the window thread; the worker only posts a copy of the text.
    options.observer.waiting = [this](const std::string& text) {
        auto news = std::make_unique<WorkerNews>(WorkerNews{this, text});
        if (Fl::awake(news_arrived, news.get()) == 0) news.release();
    };
    options.observer.fetching = [this](const std::string& line) {
        auto news = std::make_unique<WorkerNews>(WorkerNews{this, line, true});
        if (Fl::awake(news_arrived, news.get()) == 0) news.release();
    };
    PackResult result = run_(std::move(options));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_result_ = result;
    }
    // Posted after the mutex is released, so the window thread never waits on us.
    Fl::awake(result_arrived, this);
}

void PackController::pack() {
    if (busy_) return;
    run_started_ = std::chrono::steady_clock::now();

    const std::string source = text_of(widgets_.source_input);
    // Sanitised here so that a name with nothing usable in it is refused like an empty one;
    // the run hands the same name to the project folder, its archives and the history.
    const std::string typed_project = text_of(widgets_.project_input);
    const std::string project = sanitize_project_name(typed_project);
    const std::string archive_root = text_of(widgets_.archive_root_input);
    if (source.empty()) return refuse(status_, "Bitte einen Quellordner angeben.");
    if (project.empty()) return refuse(status_, "Bitte einen Projektname angeben.");

    PackOptions options = selection_options(widgets_);
    try {
        options.source_dir = path_from_utf8(source);
        options.archive_root =
            archive_root.empty() ? default_archive_root() : path_from_utf8(archive_root);
    } catch (const std::exception& error) {
        // Text that is no valid UTF-8 (a hand-edited history, say) cannot become a path
        // where paths are UTF-16; report it like a run that failed.
        return hand_over_failure(std::string("Interner Fehler: ") + error.what());
    }
    options.project_name = project;
    options.observer = window_observer();
    renamed_note_ = renamed_project_text(typed_project);

    enter_busy_state();
    try {
        worker_ = std::thread(&PackController::run_worker, this, std::move(options));
    } catch (const std::exception& error) {
        // No thread, so no wake-up will come: hand the failure over ourselves, which also
        // leaves the busy state.
        hand_over_failure(std::string("Interner Fehler: ") + error.what());
    }
}

void PackController::enter_busy_state() {
    busy_ = true;
    cancel_requested_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_posted_ = false;
    }
    progress_line_.clear();
    time_left_.clear();
    close_refused_ = false;
    show_progress_bar(0);
    widgets_.progress_bar->show();
    widgets_.spinner->start();
    widgets_.pack_button->label("Arbeite …");
    set_controls_active(widgets_, false);
    widgets_.cancel_button->activate();
    widgets_.cancel_button->show();
    widgets_.cancel_button->take_focus();  // Space stops the run, as in a progress dialog
    show_busy_status();
}

void PackController::leave_busy_state() {
    busy_ = false;
    widgets_.spinner->stop();
    widgets_.pack_button->label("Jetzt verpacken");
    widgets_.cancel_button->hide();
    widgets_.progress_bar->hide();
    set_controls_active(widgets_, true);
}

void PackController::hand_over_failure(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_result_ = PackResult{};
        pending_result_.message = message;
    }
    show_result();
}

void PackController::show_result() {
    if (worker_.joinable()) worker_.join();
    PackResult result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = pending_result_;
    }
    // Asked before the window changes: leaving the busy state moves the focus about.
    if (announce_run_end(std::chrono::steady_clock::now() - run_started_, window_in_front_(),
                         long_run_)) {
        const RunEndNotice notice = run_end_notice(result);
        announce_(notice.summary, notice.body);
    }
    leave_busy_state();

    // Stopped on the user's own request: no alert, nothing to remember, the list as it was.
    if (result.cancelled) {
        status_.show(palette::light_text, result.message + "\n\nEs wurde kein Archiv gespeichert.");
        return;
    }
    if (result.ok) {
        const std::string note = renamed_note_.empty() ? "" : renamed_note_ + "\n\n";
        status_.show_result(result.warnings.empty() ? palette::success_text : palette::warning_text,
                            note + success_summary(result));
        on_packed_(result);
        return;
    }
    status_.show(palette::error_text, failure_text(result.message));
    fl_alert("Verpacken fehlgeschlagen:\n%s", as_label_text(result.message).c_str());
}

void PackController::show_progress() {
    PackProgress progress;
    ProgressThrottle::Clock::duration elapsed{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress = pending_progress_;
        elapsed = pending_elapsed_;
        progress_posted_ = false;
    }
    // The result's wake-up is posted after the last progress one, so this never comes
    // after show_result; the check only keeps a stray one from touching an idle window.
    if (!busy_) return;
    progress_line_ = progress_text(progress);
    time_left_ = time_left_text(progress, elapsed);
    show_progress_bar(progress_percent(progress));
    show_busy_status();
}

void PackController::show_progress_bar(int percent) {
    widgets_.progress_bar->value(static_cast<float>(percent));
    widgets_.progress_bar->copy_label((std::to_string(percent) + " %").c_str());
}

void PackController::show_busy_status() {
    // From the press of "Abbrechen" on, the run is only ending: no time left to wait for.
    if (cancel_requested_) {
        std::string text = "Wird abgebrochen …";
        if (!progress_line_.empty()) text += "\n\n" + progress_line_;
        status_.show(palette::light_text, text);
        return;
    }
    std::string text = close_refused_
                           ? "Bitte warten, bis das aktuelle Archiv fertig erstellt wurde."
                           : "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig.";
    if (!progress_line_.empty()) text += "\n\n" + progress_line_;
    if (!time_left_.empty()) text += "\n" + time_left_;
    status_.show(close_refused_ ? palette::error_text : palette::light_text, text);
}

void PackController::cancel() {
    if (!busy_) return;
    cancel_requested_ = true;
    widgets_.cancel_button->deactivate();
    show_busy_status();  // at once, not with the next progress report
}

bool PackController::refuse_close() {
    if (!busy_) return false;
    close_refused_ = true;
    show_busy_status();
    return true;
}

}  // namespace kistel
