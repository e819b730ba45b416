#include "app/upload_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <cstdlib>

#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/window_style.h"
#include "base/project_names.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "upload/archive_facts.h"
#include "upload/upload_record.h"

namespace kistel {

namespace {

using upload::Service;

constexpr int dialog_w = 620;
constexpr int dialog_h = 470;

std::size_t index_of(Service service) {
    return static_cast<std::size_t>(service);
}

}  // namespace

UploadDialog::UploadDialog(UploadedHandler on_uploaded)
    : on_uploaded_(std::move(on_uploaded)), buffer_(std::make_unique<Fl_Text_Buffer>()) {
    const std::filesystem::path cache = program_cache_folder();
    if (!cache.empty()) settings_.cache_folder = cache / "upload";
    if (const char* server = std::getenv("KISTEL_UPLOAD_TEST_SERVER")) {
        settings_.test_server = server;
    }
}

UploadDialog::~UploadDialog() {
    cancel_requested_ = true;
    if (worker_.joinable()) worker_.join();
    if (window_) {
        window_->hide();
        delete window_;
    }
}

void UploadDialog::build() {
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);
    window_ = new Fl_Double_Window(dialog_w, dialog_h, "Hochladen");
    window_->color(to_fl_color(palette::window_background));
    window_->set_modal();
    heading_ = add_section_label(20, 14, 580, "", true);
    heading_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    const char* labels[] = {"CurseForge-Token", "Wago-Token", "WoWInterface-Token"};
    for (std::size_t i = 0; i < 3; ++i) {
        const int y = 44 + static_cast<int>(i) * 36;
        rows_[i].label = add_section_label(20, y + 6, 160, labels[i], false);
        rows_[i].input = add_input<Fl_Secret_Input>(
            190, y, 410, 28,
            "Das Token wird nur an den Dienst gesendet und im Schlüsselbund des "
            "Desktops gespeichert, wenn es einen gibt.");
    }
    display_ = add_status_display(20, 158, 580, 220, *buffer_);
    progress_ = add_progress_bar(20, 388, 580, 18);
    progress_->hide();
    preview_button_ = add_standard_button(20, 418, 140, 34, "Vorschau", on_preview, this);
    upload_button_ = add_button(170, 418, 140, 34, "Hochladen", palette::button_primary,
                                palette::button_primary_hover, on_upload, this);
    cancel_button_ = add_standard_button(460, 418, 140, 34, "Abbrechen", on_cancel, this);
    window_->end();
    window_->callback(on_cancel, this);
    Fl_Group::current(current);
}

Fl_Secret_Input* UploadDialog::token_input(Service service) const {
    return rows_[index_of(service)].input;
}

std::string UploadDialog::report_text() const {
    char* text = buffer_->text();
    std::string copy(text ? text : "");
    std::free(text);
    return copy;
}

void UploadDialog::show_text(const std::string& text) {
    buffer_->text(text.c_str());
    if (display_) display_->scroll(0, 0);
}

bool UploadDialog::open(const std::filesystem::path& project_dir, std::int32_t version,
                        std::string& error) {
    if (busy()) return window_ != nullptr;
    project_dir_ = project_dir;
    version_ = version;
    // The archive's IDs, so that only its services' tokens are asked for; a version that
    // is not ready says why here already.
    upload::Release release;
    if (!upload::read_stored_release(project_dir, version, release, error)) return false;
    const upload::ArchiveFacts& facts = release.facts;
    const std::vector<upload::UploadEntry> done = upload::read_uploads(project_dir);
    if (!window_) build();
    std::string heading =
        path_to_utf8(project_dir.filename()) + " v" + format_version(version) + " →";
    bool any = false;
    for (Service service : upload::all_services) {
        Row& row = rows_[index_of(service)];
        row.project_id = upload::project_id_for(service, facts);
        row.stored_token.clear();
        row.input->value("");
        row.store_answered = false;
        const bool named = !row.project_id.empty();
        const bool uploaded = upload::already_uploaded(done, version, service);
        if (named) {
            heading += std::string(any ? ", " : " ") + std::string(upload::service_title(service)) +
                       " " + row.project_id + (uploaded ? " (schon hochgeladen)" : "");
            any = true;
        }
        SecretLookup found = SecretLookup::unavailable;
        if (named && !uploaded) {
            found = read_secret(upload::service_key(service), row.stored_token);
        }
        row.store_answered = found != SecretLookup::unavailable;
        const bool ask = named && !uploaded && found != SecretLookup::found;
        if (ask) {
            row.label->show();
            row.input->show();
        } else {
            row.label->hide();
            row.input->hide();
        }
    }
    if (!any) heading += " kein Dienst (die TOC-Dateien nennen keine Projekt-ID)";
    heading_->copy_label(heading.c_str());
    bool store_missing = false;
    for (const Row& row : rows_)
        store_missing = store_missing || (row.input->visible() && !row.store_answered);
    show_text(store_missing
                  ? "Kein Schlüsselbund des Desktops erreichbar: die Tokens werden jedes Mal "
                    "abgefragt und nirgends gespeichert."
                  : "„Vorschau“ zeigt, was gesendet würde; „Hochladen“ sendet es.");
    progress_->hide();
    preview_button_->activate();
    upload_button_->activate();
    cancel_button_->copy_label("Schließen");
    window_->show();
    return true;
}

void UploadDialog::start(bool check_only) {
    if (busy() || !window_) return;
    check_only_ = check_only;
    // The tokens of this press: typed ones, or those the store gave at opening. A typed
    // one goes into the store where there is one.
    std::optional<std::string> tokens[3];
    std::string notes;
    for (Service service : upload::all_services) {
        Row& row = rows_[index_of(service)];
        if (row.project_id.empty()) continue;
        const std::string typed = row.input->visible() ? row.input->value() : "";
        if (!typed.empty()) {
            tokens[index_of(service)] = typed;
            std::string error;
            if (!check_only && row.store_answered &&
                !store_secret(upload::service_key(service), typed, error)) {
                notes += "Token für " + std::string(upload::service_title(service)) +
                         " nicht im Schlüsselbund gespeichert: " + error + "\n";
            }
        } else if (!row.stored_token.empty()) {
            tokens[index_of(service)] = row.stored_token;
        }
    }
    upload::UploadSettings settings = settings_;
    settings.check_only = check_only;
    settings.token = [tokens](Service service) { return tokens[index_of(service)]; };
    cancel_requested_ = false;
    settings.cancelled = [this] { return cancel_requested_.load(); };
    settings.progress = [this](Service, std::uint64_t sent, std::uint64_t total) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_sent_ = sent;
        pending_total_ = total;
        if (!progress_posted_) {
            progress_posted_ = true;
            Fl::awake(progress_arrived, this);
        }
    };
    show_text(notes + (check_only ? "Vorschau wird erstellt …" : "Wird hochgeladen …"));
    preview_button_->deactivate();
    upload_button_->deactivate();
    for (Row& row : rows_) row.input->deactivate();
    cancel_button_->copy_label("Abbrechen");
    progress_->value(0);
    if (!check_only) progress_->show();
    worker_ = std::thread([this, settings = std::move(settings)] {
        upload::UploadReport report = upload::upload_version(project_dir_, version_, settings);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_report_ = std::move(report);
        }
        Fl::awake(result_arrived, this);
    });
}

void UploadDialog::progress_arrived(void* data) {
    auto& dialog = *static_cast<UploadDialog*>(data);
    std::lock_guard<std::mutex> lock(dialog.mutex_);
    dialog.progress_posted_ = false;
    if (dialog.pending_total_ == 0) return;
    const float percent = static_cast<float>(100.0 * static_cast<double>(dialog.pending_sent_) /
                                             static_cast<double>(dialog.pending_total_));
    dialog.progress_->value(percent);
    const std::string label = std::to_string((dialog.pending_sent_ + 1023) / 1024) + " / " +
                              std::to_string((dialog.pending_total_ + 1023) / 1024) + " KB";
    dialog.progress_->copy_label(label.c_str());
}

void UploadDialog::result_arrived(void* data) {
    static_cast<UploadDialog*>(data)->finish();
}

void UploadDialog::finish() {
    if (worker_.joinable()) worker_.join();
    upload::UploadReport report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        report = std::move(pending_report_);
    }
    show_text(upload::upload_report_text(report));
    progress_->hide();
    preview_button_->activate();
    upload_button_->activate();
    for (Row& row : rows_) row.input->activate();
    cancel_button_->copy_label("Schließen");
    bool uploaded = false;
    for (const upload::UploadOutcome& outcome : report.outcomes) {
        uploaded = uploaded || outcome.state == upload::UploadOutcome::State::uploaded;
    }
    if (uploaded && on_uploaded_) on_uploaded_();
}

void UploadDialog::cancel_or_close() {
    if (busy()) {
        cancel_requested_ = true;
        return;
    }
    if (window_) window_->hide();
    // The typed tokens go with the dialog.
    for (Row& row : rows_) {
        if (row.input) row.input->value("");
        row.stored_token.clear();
    }
}

void UploadDialog::on_preview(Fl_Widget*, void* data) {
    static_cast<UploadDialog*>(data)->start(true);
}
void UploadDialog::on_upload(Fl_Widget*, void* data) {
    static_cast<UploadDialog*>(data)->start(false);
}
void UploadDialog::on_cancel(Fl_Widget*, void* data) {
    static_cast<UploadDialog*>(data)->cancel_or_close();
}

}  // namespace kistel
