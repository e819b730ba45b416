#include "engine/pack_project.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "base/project_names.h"
#include "engine/release_nolib.h"
#include "findings/finding_text.h"
#include "findings/messages.h"
#include "history/versions.h"
#include "judge/addon_checks.h"
#include "judge/finding_groups.h"
#include "judge/keyword_groups.h"
#include "platform/error_text.h"
#include "platform/utf8.h"
#include "report/history.h"
#include "report/recovered_history.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// Lies in the project folder beside the archives; the browser counts only ".zip" names and
// the version rule only archive names, so neither sees it.
constexpr std::string_view lock_file_name = ".kistel.lock";

constexpr char waiting_message[] = "Warte auf einen anderen Lauf dieses Projekts …";

bool stop(PackRun& run, std::string message) {
    run.message = std::move(message);
    return false;
}

// A project folder this run made for an archive it then could not even begin leaves
// nothing behind: not the folder, not its lock file. The lock file's name goes while the
// lock is held, so a run waiting for it finds the name gone and takes the lock anew; the
// lock goes next, since Windows removes an open file only once it is closed.
void remove_new_project_dir(PackRun& run) {
    if (!run.made_project_dir) return;
    std::error_code ignored;
    fs::remove(run.plan.project_dir / path_from_utf8(lock_file_name), ignored);
    run.lock.release();
    fs::remove(run.plan.project_dir, ignored);  // only while it is empty
}

}  // namespace

bool cancel_requested(PackRun& run) {
    const auto& cancelled = run.options.observer.cancelled;
    if (!cancelled || !cancelled()) return false;
    run.cancelled = true;
    run.message = "Verpacken abgebrochen.";
    return true;
}

bool check_input(PackRun& run) {
    return check_pack_input(run.options, run.plan, run.message);
}

bool collect_files(PackRun& run) {
    if (collect_source_files(run.options, run.plan, run.findings, run.message, run.files))
        return true;
    // A cancel during a fetch of the externals ends the run as any cancel does.
    cancel_requested(run);
    return false;
}

bool check_names(PackRun& run) {
    return check_archive_names(run.plan, run.findings, run.message);
}

bool lock_project_folder(PackRun& run) {
    std::error_code error;
    fs::create_directories(run.plan.archive_root, error);
    if (error) {
        return stop(run, "Archiv-Stammordner kann nicht erstellt werden: " + error_text(error));
    }
    const fs::file_status before = fs::symlink_status(run.plan.project_dir, error);
    run.made_project_dir = !fs::exists(before);
    fs::create_directories(run.plan.project_dir, error);
    if (error) return stop(run, "Projektarchiv kann nicht erstellt werden: " + error_text(error));
    // A link in the project's place would put its archives, lock and history wherever it
    // leads, outside the archive root.
    if (!fs::is_directory(fs::symlink_status(run.plan.project_dir, error))) {
        return stop(run, "Der Projektordner ist eine Verknüpfung oder kein Ordner: " +
                             shortened_for_message(path_to_utf8(run.plan.project_dir)));
    }

    const PackObserver& observer = run.options.observer;
    auto tell_waiting = [&observer]() {
        if (observer.waiting) observer.waiting(waiting_message);
    };
    // A caller that can cancel can do so while the run waits as well.
    std::function<bool()> give_up;
    if (observer.cancelled) give_up = [&run]() { return cancel_requested(run); };
    if (!run.lock.acquire(run.plan.project_dir / path_from_utf8(lock_file_name), tell_waiting,
                          error, give_up)) {
        if (run.cancelled) return false;
        return stop(run, "Projektarchiv kann nicht gesperrt werden: " + error_text(error));
    }
    return true;
}

bool number_archive(PackRun& run) {
    std::vector<SkippedVersion> skipped;
    run.version = next_version(run.plan.project_dir, run.plan.name, &skipped);
    for (const SkippedVersion& version : skipped) {
        // Filled in by name: GCC 12 at -O3 takes the temporary of a designated initializer
        // here for one whose strings may be left uninitialized.
        Finding finding;
        finding.kind = FindingKind::skipped_version;
        finding.skipped = version;
        run.findings.add(std::move(finding));
    }
    run.zip_path =
        run.plan.project_dir / path_from_utf8(archive_file_name(run.plan.name, run.version));
    // The numbering skips an archive whose number has no successor, and would come back to
    // the last number on every run once an archive holds it.
    std::error_code error;
    if (run.version == std::numeric_limits<std::int32_t>::max() &&
        fs::exists(fs::symlink_status(run.zip_path, error))) {
        return stop(run,
                    "Die Versionsnummern dieses Projekts sind aufgebraucht; die nächste "
                    "ist schon vergeben: " +
                        shortened_for_message(path_to_utf8(run.zip_path)));
    }
    return true;
}

bool prepare_contents(PackRun& run) {
    const bool apply = run.options.apply_keywords;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    addon::ReleaseValues values = release_values("v" + format_version(run.version), now);
    const fs::path& source = run.plan.files.source_folder();
    const bool git_tree = is_git_work_tree(source);
    const std::function<bool()>& cancelled = run.options.observer.cancelled;
    // Only a release build asks git; the check of a plain archive needs to know no more
    // than that a release would. Outside a work tree it is a release of the archive's
    // version.
    std::optional<GitVersion> git;
    if (apply && git_tree && read_git_values(source, cancelled, values)) {
        GitVersion described;
        if (read_git_version(source, cancelled, described)) git = std::move(described);
    }
    if (git) {
        values.version = git->version;
        values.alpha = git->type == ReleaseType::alpha;
    }
    if (apply) {
        run.release_version = values.version;
        run.release_type = git ? std::string(release_type_name(git->type)) : "release";
        // One look at git for the file keywords of every file the release writes, TOC
        // files included, shared with the archive without libraries.
        if (git) {
            run.release_origins.file_commits = std::make_shared<SharedFileCommits>(
                source, release_source_names(run.plan), cancelled);
        }
        for (const PackedExternal& library : run.plan.externals) {
            run.release_origins.libraries.push_back(library_values(library, values));
        }
    }
    const LoadCheckOptions options{
        .apply_keywords = apply,
        .version_text = values.version,
        .release = values,
        .split_tocs = run.plan.toc_creation,
        .plain_copy = run.plan.plain_copy,
    };
    std::optional<ReleaseFileValues> toc_values;
    if (apply) toc_values.emplace(values, run.release_origins);
    run.load_checks.begin(run.plan, options, run.files, run.prepared, run.rewritten_files,
                          toc_values ? &*toc_values : nullptr);
    if (apply) {
        run.rewriter.emplace(run.plan, values, run.release_origins, run.prepared);
        run.changelog =
            release_changelog(run.plan, values, git ? &*git : nullptr, cancelled, run.files);
        if (run.changelog && run.changelog->made) {
            add_changelog(run.plan, *run.changelog, run.prepared);
        }
        run.release_values = values;
    }
    run.keyword_scan.emplace(apply ? !values.revision.empty() : git_tree, apply);
    return true;
}

bool write_part_file(PackRun& run) {
    fs::path part_path = run.zip_path;
    part_path += path_from_utf8(".part");
    std::error_code error;
    if (!run.part.create(part_path, error)) {
        remove_new_project_dir(run);
        return stop(run,
                    zip_failure_text({ZipFailureKind::create, error, path_to_utf8(part_path)}));
    }
    return write_entries(run, run.part.handle());
}

namespace {

// The writer's hooks into a release build's rewriter; empty without one.
std::function<bool(std::size_t)> rewrites(std::optional<ReleaseRewriter>& rewriter) {
    if (!rewriter) return {};
    return [&rewriter](std::size_t entry) { return rewriter->rewrites(entry); };
}

std::function<std::optional<std::string>(std::size_t, std::string_view)> rewrite(
    std::optional<ReleaseRewriter>& rewriter) {
    if (!rewriter) return {};
    return [&rewriter](std::size_t entry, std::string_view bytes) {
        return rewriter->rewrite(entry, bytes);
    };
}

}  // namespace

bool write_entries(PackRun& run, FileHandle part, const EntryAdded& entry_added) {
    std::vector<EntryListener> listeners{run.load_checks.listener()};
    if (run.keyword_scan) listeners.push_back(run.keyword_scan->listener(run.plan));
    const std::function<bool()> stop_requested = [&run]() { return cancel_requested(run); };
    const ArchiveWrite write{
        .files = run.files,
        .part = part,
        .prepared = run.prepared,
        .listeners = listeners,
        .progress = run.options.observer.progress,
        .stop_requested = stop_requested,
        .entry_added = entry_added,
        .rewrites = rewrites(run.rewriter),
        .rewrite = rewrite(run.rewriter),
        // A check writes nowhere: nothing to deflate.
        .compress = run.options.compress && !run.options.dry_run,
    };
    std::string message;
    if (write_archive(run.plan, write, run.written, message)) return true;
    run.load_checks.abandon();
    return run.cancelled ? false : stop(run, std::move(message));
}

bool make_durable(PackRun& run) {
    std::error_code error;
    if (!run.part.sync(error)) {
        return stop(run, "ZIP-Datei kann nicht dauerhaft gespeichert werden: " + error_text(error));
    }
    if (!run.part.close(error)) {
        return stop(run, zip_failure_text({ZipFailureKind::write_directory, error, {}}));
    }
    return true;
}

bool judge(PackRun& run) {
    const ArchivePlan& plan = run.plan;
    run.structure = check_top_folders(plan.files, plan.folders, plan.name, plan.package_name);
    for (Finding& finding : run.structure.findings) {
        run.findings.add(std::move(finding));
    }
    if (!run.structure.ready) run.findings.mark_not_ready();
    if (run.rewriter) run.rewriter->finish(run.rewritten_files, run.findings);
    run.load_checks.finish(plan, run.findings, run.toc_interfaces);
    if (run.keyword_scan) run.keyword_scan->finish(run.findings);
    group_missing_files(plan, run.findings);
    group_keywords_left(run.findings);
    for (const std::string& path : run.written.changed_while_read) {
        run.findings.add({.kind = FindingKind::changed_while_read, .path = path});
    }
    return true;
}

// The final name never replaces a file that is already there. Once the archive stands
// under it, the folder entry is synced too; that sync failing changes nothing about the
// finished archive, so it is not reported.
bool move_into_place(PackRun& run) {
    std::error_code error;
    // Someone may have put another file under the part file's name: that one is not
    // what this run wrote, checked and describes.
    if (!run.part.still_ours()) {
        return stop(
            run, "Die Teildatei wurde während des Laufs ersetzt: " + path_to_utf8(run.part.path()));
    }
    if (!run.files.rename_no_replace(run.part.path(), run.zip_path, error)) {
        return stop(run, "Fertige ZIP-Datei kann nicht abgelegt werden: " + error_text(error));
    }
    run.part.keep();
    std::error_code ignored;
    run.files.sync_folder(run.plan.project_dir, ignored);
    return true;
}

// A release that split TOC files names those the archive holds.
void name_archive_tocs(const LoadChecks& checks, std::vector<TopFolderInfo>& folders,
                       std::vector<std::string>& toc_files) {
    bool split = false;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        if (const std::vector<std::string>* tocs = checks.archive_tocs(f)) {
            folders[f].toc_files = *tocs;
            split = true;
        }
    }
    if (!split) return;
    toc_files.clear();
    const bool several = folders.size() > 1;
    for (const TopFolderInfo& folder : folders) {
        for (const std::string& toc : folder.toc_files) {
            toc_files.push_back(several ? folder.name + "/" + toc : toc);
        }
    }
}

PackResult make_result(PackRun& run) {
    PackResult result;
    const ArchivePlan& plan = run.plan;
    result.zip_path = run.zip_path;
    result.project_dir = plan.project_dir;
    result.version = run.version;
    result.file_count = run.written.file_count;
    result.total_bytes = run.written.total_bytes;
    for (const TopFolder& folder : plan.folders) result.zip_roots.push_back(folder.name);
    result.zip_root = result.zip_roots.empty() ? plan.package_name : result.zip_roots.front();
    result.top_folders = std::move(run.structure.top_folders);
    result.toc_files = std::move(run.structure.toc_files);
    name_archive_tocs(run.load_checks, result.top_folders, result.toc_files);
    result.package_file = plan.package_file;
    result.unread_keys = plan.unread_keys;
    result.wow_addon = !result.toc_files.empty();
    result.curseforge_ready = run.findings.ready();
    result.findings = reported_findings(run.findings.all());
    for (const ReportedFinding& finding : result.findings) result.warnings.push_back(finding.text);
    result.toc_interfaces = std::move(run.toc_interfaces);
    result.rewritten_files = std::move(run.rewritten_files);
    result.externals = plan.externals;
    result.release_version = run.release_version;
    result.release_type = run.release_type;
    if (run.changelog) {
        result.changelog_text = run.changelog->text;
        result.changelog_markup = run.changelog->markup;
        result.changelog_file = run.changelog->archive_path;
    }
    result.nolib_zip_path = run.nolib_zip_path;
    return result;
}

namespace {

// What a run that stopped had got to: where it was writing and how far.
PackResult failed_result(PackRun& run) {
    PackResult result;
    result.cancelled = run.cancelled;
    result.message = std::move(run.message);
    result.project_dir = run.plan.project_dir;
    result.zip_path = run.zip_path;
    result.version = run.version;
    result.file_count = run.written.file_count;
    result.total_bytes = run.written.total_bytes;
    return result;
}

}  // namespace

void log_run(PackRun& run, PackResult& result) {
    // The history names the project as its folder and archives do.
    run.options.project_name = run.plan.name;
    // The window fills its form from the line: a relative source would mean another folder
    // for every working directory.
    run.options.source_dir = logged_source(run.options.source_dir);
    // Archives of earlier runs that ended before their lines get theirs first.
    recover_history(run.options, result, run.files);
    std::string warning = append_history(result.project_dir, run.options, result, run.files);
    if (!warning.empty()) add_history_warning(result, std::move(warning));
    result.ok = true;
    result.message = "Version v" + format_version(result.version) + " wurde erstellt.";
}

PackResult pack_project(PackOptions options, const FileOps& files) {
    PackRun run(std::move(options), files);
    // A cancel request is honoured up to the move into place: after it the archive is
    // finished and the history line belongs to it.
    using Step = bool (*)(PackRun&);
    for (Step step : {check_input, collect_files, check_names, lock_project_folder, number_archive,
                      prepare_contents, write_part_file, make_durable, judge, move_into_place}) {
        if (cancel_requested(run) || !step(run)) {
            return failed_result(run);
        }
    }
    write_nolib_archive(run);
    PackResult result = make_result(run);
    log_run(run, result);
    return result;
}

PackResult pack_project_guarded(PackOptions options, const FileOps& files) {
    try {
        return pack_project(std::move(options), files);
    } catch (const std::exception& failure) {
        PackResult result;
        result.message = std::string("Interner Fehler: ") + failure.what();
        return result;
    } catch (...) {
        PackResult result;
        result.message = "Unbekannter interner Fehler.";
        return result;
    }
}

}  // namespace kistel
