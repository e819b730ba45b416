#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "findings/pack_types.h"
#include "history/history_line.h"

namespace kistel {

class StatusArea;
struct WindowWidgets;

// The switches and patterns a project's last run used, back into the form as a start for
// its next run; each one the run did not record keeps what the form shows.
void fill_form_switches(const WindowWidgets& widgets, const RunSwitches& switches);

// "Lokale Bibliotheken erlauben" and the offline switch can be changed only while "Externe
// Bibliotheken holen" is on and active; else they are greyed out and keep their values.
void follow_externals_switch(const WindowWidgets& widgets);

// One packing run at a time on a worker thread, started from the form's values. The window
// thread only hands the options over and shows what comes back; the worker only posts
// copies of its news and its result to the window thread (Fl::awake), so no widget is
// touched off the window thread.
class PackController {
  public:
    using Run = std::function<PackResult(PackOptions)>;
    // Called on the window thread after a run that wrote an archive.
    using PackedHandler = std::function<void(const PackResult&)>;

    PackController(WindowWidgets& widgets, StatusArea& status, PackedHandler on_packed);
    // Waits for a running worker.
    ~PackController();
    PackController(const PackController&) = delete;
    PackController& operator=(const PackController&) = delete;

    // "Jetzt verpacken": refuses a form without source or usable name, else starts the run
    // and shows the busy state. Does nothing while a run is under way.
    void pack();
    // "Abbrechen": asks the running worker to stop before its next entry.
    void cancel();
    // A close request: false when idle; during a run true, and the refusal is shown above
    // the progress for the rest of the run.
    bool refuse_close();

    bool busy() const { return busy_; }
    // True from the start of a run until its result has been taken over.
    bool worker_started() const { return worker_.joinable(); }
    // The packing run the worker calls; a test may hand in one that it can slow down.
    void set_run(Run run) { run_ = std::move(run); }

    // How the end of a long run is told to the desktop when the window is not in front;
    // a test hands in its own, and a shorter time for a long run.
    using Announce = std::function<void(const std::string& summary, const std::string& body)>;
    void set_announcement(Announce announce, std::function<bool()> window_in_front,
                          std::chrono::steady_clock::duration long_run);

  private:
    struct WorkerNews;
    static void result_arrived(void* data);
    static void progress_arrived(void* data);
    static void news_arrived(void* data);

    PackObserver window_observer();
    void run_worker(PackOptions options);
    void enter_busy_state();
    void leave_busy_state();
    // Ends a run that never reached the worker the way every failed run ends.
    void hand_over_failure(const std::string& message);
    // On the window thread, woken by the worker.
    void show_result();
    void show_progress();
    // The bar's fill and its "42 %".
    void show_progress_bar(int percent);
    // The working or the refusal text, then the progress line.
    void show_busy_status();

    WindowWidgets& widgets_;
    StatusArea& status_;
    PackedHandler on_packed_;
    Run run_;

    Announce announce_;
    std::function<bool()> window_in_front_;
    std::chrono::steady_clock::duration long_run_;
    std::chrono::steady_clock::time_point run_started_;

    std::thread worker_;
    // Set by "Abbrechen", read by the worker between entries.
    std::atomic<bool> cancel_requested_{false};
    // Under mutex_: the finished run's result, the worker's latest progress and whether a
    // wake-up for it is still on its way.
    std::mutex mutex_;
    PackResult pending_result_;
    PackProgress pending_progress_;
    std::chrono::steady_clock::duration pending_elapsed_{};  // since the first report
    bool progress_posted_ = false;

    // Window thread only: whether a run is under way, the progress lines on show and
    // whether a close was refused during this run, so that the refusal stays above the
    // progress.
    bool busy_ = false;
    std::string progress_line_;
    std::string time_left_;  // "Noch etwa …", below the progress line; empty: no estimate
    bool close_refused_ = false;
    // Says which name the run uses when the typed one was changed; empty otherwise.
    std::string renamed_note_;
};

}  // namespace kistel
