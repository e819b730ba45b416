#pragma once

// "Hochladen": a stored, ready version goes to the services its archive names, from a
// dialog of its own. The dialog shows which services and IDs the archive names, asks in a
// masked field for each token the desktop's secret store does not hold (and keeps it there
// when there is one; without one it asks each time), shows what would be sent
// ("Vorschau"), and uploads on a worker thread with the bytes' progress and "Abbrechen".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "findings/pack_types.h"
#include "platform/secret_store.h"
#include "upload/upload_run.h"

class Fl_Box;
class Fl_Progress;
class Fl_Secret_Input;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;
class Fl_Window;

namespace kistel {

class AnimatedButton;

class UploadDialog {
  public:
    // Called on the window thread after an upload a service took, so the details can
    // show where the version went.
    using UploadedHandler = std::function<void()>;

    explicit UploadDialog(UploadedHandler on_uploaded);
    // Waits for a running upload, which it asks to stop first.
    ~UploadDialog();
    UploadDialog(const UploadDialog&) = delete;
    UploadDialog& operator=(const UploadDialog&) = delete;

    // Opens the dialog for the stored version `version` of the project in `project_dir`.
    // False, with `error` in German, when its archive cannot be read; nothing opens then.
    bool open(const std::filesystem::path& project_dir, std::int32_t version, std::string& error);
    // "Vorschau" and "Hochladen": a run of the upload on the worker, only checking or sending.
    void start(bool check_only);
    // "Abbrechen" while an upload runs; otherwise the dialog closes.
    void cancel_or_close();

    bool busy() const { return worker_.joinable(); }
    Fl_Window* window() const { return window_; }
    std::string report_text() const;
    // The masked field of a service, null before the dialog was first opened.
    Fl_Secret_Input* token_input(upload::Service service) const;
    AnimatedButton* preview_button() const { return preview_button_; }
    AnimatedButton* upload_button() const { return upload_button_; }
    AnimatedButton* cancel_button() const { return cancel_button_; }

    // What the tests hand in instead of the network and the desktop's store.
    upload::UploadSettings& settings() { return settings_; }
    std::function<SecretLookup(std::string_view, std::string&)> read_secret = kistel::read_secret;
    std::function<bool(std::string_view, const std::string&, std::string&)> store_secret =
        kistel::store_secret;

  private:
    struct Row {
        Fl_Box* label = nullptr;
        Fl_Secret_Input* input = nullptr;
        std::string project_id;    // empty: the archive names no ID for the service
        std::string stored_token;  // from the secret store, for this opening only
        bool store_answered = false;
    };

    void build();
    void show_text(const std::string& text);
    void finish();
    static void result_arrived(void* data);
    static void progress_arrived(void* data);
    static void on_preview(Fl_Widget*, void* data);
    static void on_upload(Fl_Widget*, void* data);
    static void on_cancel(Fl_Widget*, void* data);

    UploadedHandler on_uploaded_;
    upload::UploadSettings settings_;
    std::filesystem::path project_dir_;
    std::int32_t version_ = 0;
    bool check_only_ = false;

    Fl_Window* window_ = nullptr;
    Fl_Box* heading_ = nullptr;
    std::unique_ptr<Fl_Text_Buffer> buffer_;
    Fl_Text_Display* display_ = nullptr;
    Fl_Progress* progress_ = nullptr;
    AnimatedButton* preview_button_ = nullptr;
    AnimatedButton* upload_button_ = nullptr;
    AnimatedButton* cancel_button_ = nullptr;
    Row rows_[3];

    std::thread worker_;
    std::atomic<bool> cancel_requested_{false};
    std::mutex mutex_;  // the worker's result and progress
    upload::UploadReport pending_report_;
    std::uint64_t pending_sent_ = 0;
    std::uint64_t pending_total_ = 0;
    bool progress_posted_ = false;
};

}  // namespace kistel
