// Thin glue between the right half's widgets and the GUI-free scan, comparison and texts
// in browser/.

#include "app/archive_panel.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/folder_dialog.h"
#include "app/form_rules.h"
#include "app/pack_controller.h"
#include "app/palette.h"
#include "app/status_area.h"
#include "app/window_widgets.h"
#include "base/project_names.h"
#include "browser/archive_root.h"
#include "browser/open_failure.h"
#include "browser/version_changes.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "upload/upload_record.h"

namespace kistel {

namespace {

const char* const no_projects_line = "Keine Projektarchive gefunden";

// How often, and for how long, openers that have not ended yet are asked how it went:
// xdg-open reports a missing handler within moments, while one that has started a
// program in the foreground may run for as long as that program does.
constexpr double opener_poll_seconds = 0.2;
constexpr int opener_polls = 150;

std::string failure_lines(const std::vector<std::string>& failures) {
    std::string text;
    for (const std::string& failure : failures) text += "\n" + failure;
    return text;
}

}  // namespace

// Where the comparison worker leaves its result. Shared with the wake-up it posts, so a
// wake-up handled after the panel is gone finds no panel rather than a dangling one.
struct ComparisonRequest {
    std::uint64_t selection = 0;
    std::filesystem::path folder;
    std::int32_t older_version = 0;
    std::string older_zip;
    std::int32_t newer_version = 0;
    std::string newer_zip;
};

struct ArchivePanel::Mailbox {
    std::mutex mutex;
    ArchivePanel* panel = nullptr;
    std::uint64_t selection = 0;  // the comparison the panel waits for
    std::optional<ComparisonRequest> next;
    bool worker_running = false;
    std::optional<VersionComparison> result;
};

ArchivePanel::ArchivePanel(WindowWidgets& widgets, StatusArea& status,
                           ProjectNameOrigin& name_origin)
    : widgets_(widgets),
      status_(status),
      name_origin_(name_origin),
      details_buffer_(std::make_unique<Fl_Text_Buffer>()),
      mailbox_(std::make_shared<Mailbox>()),
      confirm_([](const std::string& question) {
          return fl_choice("%s", "Abbrechen", "In den Papierkorb", nullptr, question.c_str()) == 1;
      }) {
    mailbox_->panel = this;
}

ArchivePanel::~ArchivePanel() {
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->panel = nullptr;
        mailbox_->next.reset();
    }
    Fl::remove_timeout(poll_openers, this);
    // The display outlives us (widgets are left to the window) and must not keep a
    // pointer to the buffer deleted with us.
    if (widgets_.details_output != nullptr) widgets_.details_output->buffer(nullptr);
}

std::string ArchivePanel::details_text() const {
    char* copy = details_buffer_->text();  // allocated with malloc, ours to free
    std::string text = copy;
    std::free(copy);
    return text;
}

void ArchivePanel::show_details(const std::string& text) {
    Fl_Text_Display& display = *widgets_.details_output;
    display.textcolor(to_fl_color(palette::light_text));
    details_buffer_->text(text.c_str());
    // A new project's details are read from their start.
    display.insert_position(0);
    display.scroll(1, 0);
    display.redraw();
}

const ProjectArchiveInfo* ArchivePanel::selected_project() const {
    const int line = widgets_.project_browser->value();
    if (line < 1 || static_cast<std::size_t>(line) > projects_.size()) return nullptr;
    return &projects_[static_cast<std::size_t>(line) - 1];
}

std::vector<ProjectArchiveInfo> ArchivePanel::scan_off_this_thread(
    const std::filesystem::path& root) {
    std::future<std::vector<ProjectArchiveInfo>> scan;
    try {
        scan = std::async(std::launch::async, root_scan_, root);
    } catch (const std::exception&) {
        return root_scan_(root);  // no thread to be had: read it here, as before
    }
    // The window keeps drawing and answering; what it is asked meanwhile sees the old
    // list, which stays as it is until the new one is there.
    while (scan.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        Fl::wait(0.02);
    }
    return scan.get();
}

void ArchivePanel::refresh_project_list() {
    if (scanning_) {
        scan_again_ = true;
        return;
    }
    scanning_ = true;
    do {
        scan_again_ = false;
        const std::string typed = widgets_.archive_root_input->value();
        try {
            const std::filesystem::path root =
                typed.empty() ? default_archive_root() : path_from_utf8(typed);
            projects_ = scan_off_this_thread(root);
        } catch (const std::exception&) {
            // A root text that cannot become a path names no folder.
            projects_.clear();
        }
    } while (scan_again_);
    scanning_ = false;

    Fl_Hold_Browser& browser = *widgets_.project_browser;
    // Folder names are shown as they are: a leading "@" must not be read as a format code
    // that changes or hides the rest of the name.
    browser.format_char(0);
    browser.clear();
    // A comparison still on its way belongs to a list that is gone.
    ++selection_;
    comparison_pending_ = false;
    details_head_.clear();
    details_buffer_->text("");
    versions_.clear();
    fill_version_choices(0, 0);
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
    name_origin_.filled(info->name);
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
    fill_form_switches(widgets_, info->switches);
    // What the status said of the form before is no longer true of it.
    if (status_.destination_shown()) {
        ProjectDestination destination = project_destination(archive_root(), info->name);
        destination.switches_from_history = !(info->switches == RunSwitches{});
        destination.switches_kept = !destination.switches_from_history;
        status_.show_destination(
            destination_text(widgets_.source_input->value(), destination, false));
    }

    ++selection_;
    comparison_pending_ = false;
    versions_ = project_versions(info->folder, info->name);
    details_head_ = project_details_text(*info);
    // Where the newest version went, when it went anywhere.
    const std::string uploads =
        upload::uploads_of_version(upload::read_uploads(info->folder), info->latest_zip_version);
    if (!uploads.empty()) details_head_ += "\nHochgeladen: " + uploads;
    if (const std::string missing = missing_newest_text(versions_); !missing.empty()) {
        details_head_ += "\n" + missing;
    }
    if (const std::string listed = versions_text(versions_); !listed.empty()) {
        details_head_ += "\n\n" + listed;
    }
    // The two newest archives, as a start.
    std::vector<const StoredVersion*> present;
    for (const StoredVersion& version : versions_) {
        if (version.archive_present()) present.push_back(&version);
    }
    fill_version_choices(present.size() > 1 ? present[1]->version : 0,
                         present.empty() ? 0 : present[0]->version);
    if (present.size() < 2) {
        show_details(details_head_);
        return;
    }
    show_details(details_head_ + "\n\n" +
                 version_changes_pending_text(present[1]->version, present[0]->version));
    start_comparison(info->folder, *present[1], *present[0]);
}

void ArchivePanel::fill_version_choices(std::int32_t older, std::int32_t newer) {
    for (Fl_Choice* choice : {widgets_.older_choice, widgets_.newer_choice}) {
        if (choice == nullptr) return;
        choice->clear();
        const std::int32_t chosen = choice == widgets_.older_choice ? older : newer;
        int index = 0;
        for (const StoredVersion& version : versions_) {
            if (!version.archive_present()) continue;
            // Plain digits: nothing the menu would read as a shortcut or a submenu.
            choice->add(("v" + format_version(version.version)).c_str(), 0, nullptr,
                        const_cast<StoredVersion*>(&version));
            if (version.version == chosen) choice->value(index);
            ++index;
        }
        if (index == 0) {
            choice->deactivate();
        } else {
            choice->activate();
        }
        choice->redraw();
    }
}

const StoredVersion* ArchivePanel::chosen_version(const Fl_Choice* choice) const {
    if (choice == nullptr || choice->mvalue() == nullptr) return nullptr;
    return static_cast<const StoredVersion*>(choice->mvalue()->user_data());
}

void ArchivePanel::compare_chosen_versions() {
    const ProjectArchiveInfo* info = selected_project();
    const StoredVersion* older = chosen_version(widgets_.older_choice);
    const StoredVersion* newer = chosen_version(widgets_.newer_choice);
    if (info == nullptr || older == nullptr || newer == nullptr) return;
    ++selection_;
    comparison_pending_ = false;
    if (older->version == newer->version) {
        show_details(details_head_ + "\n\nFür einen Vergleich zwei verschiedene Versionen wählen.");
        return;
    }
    if (older->version > newer->version) std::swap(older, newer);
    show_details(details_head_ + "\n\n" +
                 version_changes_pending_text(older->version, newer->version));
    start_comparison(info->folder, *older, *newer);
}

void ArchivePanel::trash_chosen_version() {
    const ProjectArchiveInfo* info = selected_project();
    const StoredVersion* chosen = chosen_version(widgets_.older_choice);
    if (info == nullptr || chosen == nullptr) {
        status_.show(palette::error_text,
                     "Bitte zuerst ein Projekt und links über den Details eine Version wählen.");
        return;
    }
    const std::string project = info->name;
    const std::string zip = chosen->zip;
    const std::filesystem::path file = info->folder / path_from_utf8(zip);
    bool newest = true;
    for (const StoredVersion& version : versions_) {
        if (version.archive_present() && version.version > chosen->version) newest = false;
    }
    std::string question =
        "v" + format_version(chosen->version) + " (" + zip + ") in den Papierkorb verschieben?";
    if (newest) {
        question +=
            "\nEs ist die neueste Version des Projekts: \"ZIP öffnen\" und der "
            "Vergleich nehmen dann die vorige.";
    }
    if (!confirm_(question)) return;
    std::string failure;
    if (!move_to_trash(file, failure)) {
        status_.report_failure(zip + " wurde nicht in den Papierkorb verschoben:\n" + failure);
        return;
    }
    if (last_zip_path_ == path_to_utf8(file)) last_zip_path_.clear();
    status_.show(palette::light_text, zip + " liegt jetzt im Papierkorb.");
    refresh_project_list();
    // The same project again, with what it has left.
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        if (projects_[i].name != project) continue;
        widgets_.project_browser->select(static_cast<int>(i) + 1);
        show_project_details();
        break;
    }
}

namespace {

VersionComparison compare(const ComparisonRequest& request) {
    try {
        return compare_versions(request.folder, request.older_version, request.older_zip,
                                request.newer_version, request.newer_zip);
    } catch (const std::exception&) {
        // A name that cannot become a path here (invalid UTF-8 on Windows).
        VersionComparison comparison;
        comparison.older_version = request.older_version;
        comparison.newer_version = request.newer_version;
        comparison.failed_zip = request.older_zip;
        comparison.error = ZipDirectoryError::unreadable;
        return comparison;
    }
}

}  // namespace

// The worker owns nothing of the panel's: it takes the requests from the mailbox until none
// is left, so at most one runs however fast the selection moves, and it is detached, so
// that neither a new selection nor the window's end waits for a slow disk.
void ArchivePanel::compare_in_turn(std::shared_ptr<Mailbox> mailbox) {
    for (;;) {
        ComparisonRequest request;
        {
            std::lock_guard<std::mutex> lock(mailbox->mutex);
            if (!mailbox->next) {
                mailbox->worker_running = false;
                return;
            }
            request = std::move(*mailbox->next);
            mailbox->next.reset();
        }
        VersionComparison comparison = compare(request);
        {
            std::lock_guard<std::mutex> lock(mailbox->mutex);
            // One asked for since is read next; this one would only be dropped.
            if (mailbox->selection != request.selection) continue;
            mailbox->result = std::move(comparison);
        }
        auto* posted = new std::shared_ptr<Mailbox>(mailbox);
        if (Fl::awake(comparison_arrived, posted) != 0) delete posted;
    }
}

void ArchivePanel::start_comparison(const std::filesystem::path& folder, const StoredVersion& older,
                                    const StoredVersion& newer) {
    bool start_worker = false;
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->selection = selection_;
        mailbox_->result.reset();
        mailbox_->next = ComparisonRequest{selection_, folder,        older.version,
                                           older.zip,  newer.version, newer.zip};
        start_worker = !mailbox_->worker_running;
        mailbox_->worker_running = true;
    }
    comparison_pending_ = true;
    if (!start_worker) return;
    try {
        std::thread(compare_in_turn, mailbox_).detach();
    } catch (const std::exception&) {
        {
            std::lock_guard<std::mutex> lock(mailbox_->mutex);
            mailbox_->worker_running = false;
            mailbox_->next.reset();
        }
        comparison_pending_ = false;
        show_details(details_head_);
    }
}

void ArchivePanel::comparison_arrived(void* data) {
    const std::unique_ptr<std::shared_ptr<Mailbox>> posted(
        static_cast<std::shared_ptr<Mailbox>*>(data));
    ArchivePanel* panel = nullptr;
    {
        std::lock_guard<std::mutex> lock((*posted)->mutex);
        panel = (*posted)->panel;
    }
    if (panel != nullptr) panel->take_comparison();
}

void ArchivePanel::take_comparison() {
    std::optional<VersionComparison> result;
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        if (mailbox_->selection != selection_) return;
        result = std::move(mailbox_->result);
        mailbox_->result.reset();
    }
    if (!result || !comparison_pending_) return;
    comparison_pending_ = false;
    show_details(details_head_ + "\n\n" + version_changes_text(*result));
}

bool ArchivePanel::open(const std::string& target, const std::string& heading,
                        std::vector<std::string>& failures, OpenedKind kind) {
    ShellOpenFailure failure;
    ShellOpenRequest request;
    if (!open_in_shell(target, failure, request)) {
        const std::string reason = shell_open_failure_text(failure, kind);
        failures.push_back(target.empty() ? reason : target + ": " + reason);
        return false;
    }
    open_requests_.push_back(OpenRequest{std::move(request), heading + "\n" + target, kind});
    opener_polls_left_ = opener_polls;
    if (!Fl::has_timeout(poll_openers, this)) {
        Fl::add_timeout(opener_poll_seconds, poll_openers, this);
    }
    return true;
}

void ArchivePanel::poll_openers(void* data) {
    auto& panel = *static_cast<ArchivePanel*>(data);
    std::vector<std::string> failures;
    for (auto it = panel.open_requests_.begin(); it != panel.open_requests_.end();) {
        ShellOpenFailure failure;
        const ShellOpenRequest::State state = it->request.poll(failure);
        if (state == ShellOpenRequest::State::running) {
            ++it;
            continue;
        }
        if (state == ShellOpenRequest::State::failed) {
            failures.push_back(it->failure_heading + "\n" +
                               shell_open_failure_text(failure, it->kind));
        }
        it = panel.open_requests_.erase(it);
    }
    if (!failures.empty()) {
        std::string text = failures.front();
        for (std::size_t i = 1; i < failures.size(); ++i) text += "\n" + failures[i];
        panel.status_.report_failure(text);
    }
    // An opener still running after the last poll has started its program: it is left
    // to it, and its report pipe is closed.
    if (panel.open_requests_.empty() || --panel.opener_polls_left_ <= 0) {
        panel.open_requests_.clear();
        return;
    }
    Fl::repeat_timeout(opener_poll_seconds, poll_openers, data);
}

std::filesystem::path ArchivePanel::archive_root() const {
    const std::string typed = widgets_.archive_root_input->value();
    try {
        return typed.empty() ? default_archive_root() : path_from_utf8(typed);
    } catch (const std::exception&) {
        return {};
    }
}

void ArchivePanel::choose_archive_root() {
    const std::string start = widgets_.archive_root_input->value();
    const auto chosen = choose_folder("Archiv-Stammordner wählen", start);
    if (!chosen) return;
    widgets_.archive_root_input->value(chosen->c_str());
    refresh_project_list();
}

bool ArchivePanel::open_archive_folder(std::vector<std::string>& failures) {
    const char* const heading = "Archivordner konnte nicht geöffnet werden:";
    if (!last_project_dir_.empty() && open(last_project_dir_, heading, failures)) return true;
    // The field exactly as typed: an empty field is reported, not replaced by the default.
    const std::string target = widgets_.archive_root_input->value();
    if (open(target, heading, failures)) return true;
    status_.report_failure(std::string(heading) + "\n" + target + failure_lines(failures));
    return false;
}

void ArchivePanel::open_archive_folder() {
    std::vector<std::string> failures;
    open_archive_folder(failures);
}

void ArchivePanel::open_project_folder() {
    const ProjectArchiveInfo* info = selected_project();
    const char* const heading = "Projektordner konnte nicht geöffnet werden:";
    std::vector<std::string> failures;
    if (info != nullptr && open(path_to_utf8(info->folder), heading, failures)) return;
    const bool project_failed = !failures.empty();
    // A project folder that failed is not passed over in silence: its reason comes with
    // the archive folder's report, or above the note that that one opens instead.
    if (open_archive_folder(failures) && project_failed) {
        status_.show(palette::warning_text, std::string(heading) + failure_lines(failures) +
                                                "\nStattdessen wird der Archivordner geöffnet.");
    }
}

void ArchivePanel::open_latest_zip() {
    std::vector<std::string> failures;
    const char* const heading = "ZIP-Datei konnte nicht geöffnet werden:";
    if (!last_zip_path_.empty() && open(last_zip_path_, heading, failures, OpenedKind::archive)) {
        return;
    }
    const ProjectArchiveInfo* info = selected_project();
    if (info != nullptr && !info->latest_zip.empty() &&
        open(path_to_utf8(info->folder / path_from_utf8(info->latest_zip)), heading, failures,
             OpenedKind::archive)) {
        return;
    }
    status_.report_failure("Es ist noch keine ZIP-Datei ausgewählt oder vorhanden." +
                           failure_lines(failures));
}

void ArchivePanel::take_new_archive(const PackResult& result) {
    last_zip_path_ = path_to_utf8(result.zip_path);
    last_project_dir_ = path_to_utf8(result.project_dir);
    refresh_project_list();
}

}  // namespace kistel
