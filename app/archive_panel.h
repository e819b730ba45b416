#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/open_failure.h"
#include "browser/project_scan.h"
#include "browser/project_versions.h"
#include "findings/pack_types.h"
#include "platform/shell_open.h"

class Fl_Choice;
class Fl_Text_Buffer;

namespace kistel {

class ProjectNameOrigin;
class StatusArea;
struct WindowWidgets;

// The right half of the window and the folder actions: the stored projects below the
// archive root, the selected one's details, and opening folders and archives in the
// desktop's file manager.
class ArchivePanel {
  public:
    // `name_origin` learns the names a selection puts into the project field.
    ArchivePanel(WindowWidgets& widgets, StatusArea& status, ProjectNameOrigin& name_origin);
    ~ArchivePanel();
    ArchivePanel(const ArchivePanel&) = delete;
    ArchivePanel& operator=(const ArchivePanel&) = delete;

    // What the details display shows; handed to it when the window is built.
    Fl_Text_Buffer& details_buffer() { return *details_buffer_; }
    std::string details_text() const;

    // Reads the archive root named in its field (the default root when it is empty) again.
    // The reading runs on a thread of its own while the window goes on handling its events
    // (a root of many projects, or one with huge history files, would freeze it otherwise);
    // the call returns when the list shows the result. A refresh asked for meanwhile runs
    // right after.
    void refresh_project_list();
    // How the root is read; the tests hand in one they control.
    using RootScan = std::vector<ProjectArchiveInfo> (*)(const std::filesystem::path& root);
    void set_root_scan(RootScan scan) { root_scan_ = scan; }
    // The selected project into the details and, as a start for its next run, the form.
    // With two versions or more, what changed to the newest follows once a worker has
    // read the two archives' directories.
    void show_project_details();
    void choose_archive_root();
    // The root the field names, the default one when it is empty; an empty path when the
    // text cannot become one.
    std::filesystem::path archive_root() const;
    void open_archive_folder();
    void open_project_folder();
    void open_latest_zip();
    // The two versions chosen above the details: what changed from one to the other.
    void compare_chosen_versions();
    // "Papierkorb": the version chosen on the left into the desktop's trash, once the user
    // has agreed (with a warning for the newest). The list and the details follow.
    void trash_chosen_version();
    // How the user is asked; a test answers for them.
    using Confirm = std::function<bool(const std::string& question)>;
    void set_confirm(Confirm confirm) { confirm_ = std::move(confirm); }
    // The selected project's versions, newest first; empty without a selection.
    const std::vector<StoredVersion>& versions() const { return versions_; }

    // A run that wrote an archive: the open buttons turn to it, and the list shows it.
    void take_new_archive(const PackResult& result);

    const std::vector<ProjectArchiveInfo>& projects() const { return projects_; }
    // The selected project's record; null without one.
    const ProjectArchiveInfo* selection() const { return selected_project(); }
    const std::string& last_zip_path() const { return last_zip_path_; }
    const std::string& last_project_dir() const { return last_project_dir_; }
    // True while a comparison of the selected project's versions is on its way.
    bool comparison_pending() const { return comparison_pending_; }
    // True while an opener handed a path has not yet said how it went.
    bool opener_pending() const { return !open_requests_.empty(); }

  private:
    struct Mailbox;
    struct OpenRequest {
        ShellOpenRequest request;
        std::string failure_heading;  // what the status says when the opener fails
        OpenedKind kind = OpenedKind::folder;
    };

    // The record of the selected list line; null for no selection and for the placeholder
    // line, which belongs to no record.
    const ProjectArchiveInfo* selected_project() const;
    void show_details(const std::string& text);
    void start_comparison(const std::filesystem::path& folder, const StoredVersion& older,
                          const StoredVersion& newer);
    // The versions with an archive into both choices, `older` and `newer` chosen.
    void fill_version_choices(std::int32_t older, std::int32_t newer);
    // The version a choice shows; null when it shows none.
    const StoredVersion* chosen_version(const Fl_Choice* choice) const;
    static void compare_in_turn(std::shared_ptr<Mailbox> mailbox);
    static void comparison_arrived(void* data);
    void take_comparison();
    // Opens `target`; on failure adds a line saying why to `failures`. An opener that
    // fails later reports under `heading`.
    bool open(const std::string& target, const std::string& heading,
              std::vector<std::string>& failures, OpenedKind kind = OpenedKind::folder);
    static void poll_openers(void* data);
    // "Archiv öffnen" after the failures of earlier tries; false, with all of them shown,
    // when nothing could be opened.
    bool open_archive_folder(std::vector<std::string>& failures);

    std::vector<ProjectArchiveInfo> scan_off_this_thread(const std::filesystem::path& root);

    WindowWidgets& widgets_;
    StatusArea& status_;
    ProjectNameOrigin& name_origin_;
    RootScan root_scan_ = scan_archive_root;
    bool scanning_ = false;    // a refresh waits for its scan
    bool scan_again_ = false;  // and another was asked for meanwhile
    std::unique_ptr<Fl_Text_Buffer> details_buffer_;
    std::vector<ProjectArchiveInfo> projects_;
    std::string last_zip_path_;
    std::string last_project_dir_;

    // The details shown before the version comparison, and which selection they belong
    // to: a comparison that arrives for an earlier one is dropped.
    std::string details_head_;
    std::uint64_t selection_ = 0;
    bool comparison_pending_ = false;
    std::shared_ptr<Mailbox> mailbox_;

    std::vector<StoredVersion> versions_;
    Confirm confirm_;

    std::vector<OpenRequest> open_requests_;
    int opener_polls_left_ = 0;
};

}  // namespace kistel
