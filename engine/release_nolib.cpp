#include "engine/release_nolib.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "base/project_names.h"
#include "engine/pack_project.h"
#include "findings/finding_text.h"
#include "findings/messages.h"
#include "platform/error_text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

void note(PackRun& run, const std::filesystem::path& path, std::string reason) {
    run.findings.add({.kind = FindingKind::nolib_note,
                      .path = path_to_utf8(path.filename()),
                      .reason = std::move(reason)});
}

}  // namespace

std::filesystem::path nolib_zip_path(const std::filesystem::path& zip_path) {
    std::filesystem::path nolib = zip_path;
    std::string name = path_to_utf8(zip_path.stem());
    nolib.replace_filename(
        path_from_utf8(name + std::string(nolib_marker) + path_to_utf8(zip_path.extension())));
    return nolib;
}

namespace {

// Whether `names` (sorted) holds a name below folder `folder` ("A/B/").
bool holds_below(const std::set<std::string>& names, const std::string& folder) {
    const auto next = names.upper_bound(folder);
    return next != names.end() && next->starts_with(folder);
}

}  // namespace

ArchivePlan nolib_plan(const ArchivePlan& plan) {
    std::vector<std::string> names(plan.entries.size());
    std::set<std::string> all;
    std::set<std::string> kept;
    std::vector<bool> keep(plan.entries.size(), true);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        plan.name_of(i).write_into(names[i]);
        all.insert(names[i]);
        keep[i] = entry.item == PlannedEntry::top_folder_itself || plan.file_of(entry).root() == 0;
        if (keep[i]) kept.insert(names[i]);
    }
    // A folder that held nothing but libraries goes with them, deepest first, so that
    // "Libs/" goes after "Libs/LibStub/"; one that was empty in the source stays.
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (keep[i] && plan.entries[i].item != PlannedEntry::top_folder_itself &&
            plan.is_dir(plan.entries[i])) {
            folders.push_back(i);
        }
    }
    std::sort(folders.begin(), folders.end(),
              [&](std::size_t a, std::size_t b) { return names[a].size() > names[b].size(); });
    for (const std::size_t i : folders) {
        if (holds_below(all, names[i]) && !holds_below(kept, names[i])) {
            keep[i] = false;
            kept.erase(names[i]);
        }
    }
    // The top folders keep only the items kept, so that the load checks find no more.
    ArchivePlan nolib = plan;
    nolib.entries.clear();
    std::vector<std::vector<std::uint32_t>> moved(plan.folders.size());
    for (std::size_t f = 0; f < plan.folders.size(); ++f) {
        moved[f].assign(plan.folders[f].items.size(), PlannedEntry::top_folder_itself);
        nolib.folders[f].items.clear();
    }
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (!keep[i] || entry.item == PlannedEntry::top_folder_itself) continue;
        std::vector<ArchiveItem>& items = nolib.folders[entry.folder].items;
        moved[entry.folder][entry.item] = static_cast<std::uint32_t>(items.size());
        items.push_back(plan.folders[entry.folder].items[entry.item]);
    }
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (!keep[i]) continue;
        PlannedEntry entry = plan.entries[i];
        if (entry.item != PlannedEntry::top_folder_itself) {
            entry.item = moved[entry.folder][entry.item];
        }
        nolib.entries.push_back(entry);
    }
    nolib.externals.clear();
    return nolib;
}

void write_nolib_archive(PackRun& run) {
    if (!run.options.apply_keywords || !run.plan.nolib_creation) return;
    const std::filesystem::path zip = nolib_zip_path(run.zip_path);
    const ArchivePlan plan = nolib_plan(run.plan);
    addon::ReleaseValues values = run.release_values;
    values.nolib = true;

    PreparedFiles prepared;
    std::vector<std::string> rewritten;
    Findings findings;
    LoadChecks checks;
    const LoadCheckOptions options{
        .apply_keywords = true,
        .version_text = values.version,
        .release = values,
        .split_tocs = plan.toc_creation,
        .plain_copy = plan.plain_copy,
    };
    // The file commits are the run's own, asked of git once for both archives.
    ReleaseOrigins origins = run.release_origins;
    for (addon::ReleaseValues& library : origins.libraries) library.nolib = true;
    ReleaseFileValues toc_values(values, origins);
    checks.begin(plan, options, run.files, prepared, rewritten, &toc_values);
    ReleaseRewriter rewriter(plan, values, std::move(origins), prepared);
    if (run.changelog && run.changelog->made) {
        ReleaseChangelog changelog = *run.changelog;
        add_changelog(plan, changelog, prepared);
    }

    std::filesystem::path part_path = zip;
    part_path += path_from_utf8(".part");
    PartFile part(run.files);
    std::error_code error;
    if (!part.create(part_path, error)) {
        note(run, zip, zip_failure_text({ZipFailureKind::create, error, path_to_utf8(part_path)}));
        return;
    }
    std::vector<EntryListener> listeners{checks.listener()};
    // A stop asked for now leaves the archive beside it as it is, finished, and this one
    // unwritten.
    const auto& cancelled = run.options.observer.cancelled;
    const std::function<bool()> stop_requested = [&cancelled] { return cancelled && cancelled(); };
    const std::function<void(const PackProgress&)> no_progress;
    const ArchiveWrite write{
        .files = run.files,
        .part = part.handle(),
        .prepared = prepared,
        .listeners = listeners,
        .progress = no_progress,
        .stop_requested = stop_requested,
        .rewrites = [&rewriter](std::size_t entry) { return rewriter.rewrites(entry); },
        .rewrite = [&rewriter](std::size_t entry,
                               std::string_view bytes) { return rewriter.rewrite(entry, bytes); },
        // Compressed as the archive beside it is.
        .compress = run.options.compress,
    };
    WrittenArchive written;
    std::string message;
    if (!write_archive(plan, write, written, message)) {
        checks.abandon();
        note(run, zip,
             message.empty() ? "nicht geschrieben, das Verpacken wurde abgebrochen" : message);
        return;
    }
    if (!part.sync(error) || !part.close(error)) {
        note(run, zip, "ZIP-Datei kann nicht dauerhaft gespeichert werden: " + error_text(error));
        return;
    }
    if (!part.still_ours() || !run.files.rename_no_replace(part.path(), zip, error)) {
        note(run, zip, "Fertige ZIP-Datei kann nicht abgelegt werden: " + error_text(error));
        return;
    }
    part.keep();
    run.nolib_zip_path = zip;

    // The archive's own findings are said once; what only this one has is a note.
    std::vector<TocInterface> interfaces;
    rewriter.finish(rewritten, findings);
    checks.finish(plan, findings, interfaces);
    std::set<std::string> known;
    for (const ReportedFinding& finding : reported_findings(run.findings.all())) {
        known.insert(finding.text);
    }
    for (const ReportedFinding& finding : reported_findings(findings.all())) {
        if (known.insert(finding.text).second) note(run, zip, finding.text);
    }
}

}  // namespace kistel
