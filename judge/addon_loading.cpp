#include "judge/addon_loading.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "judge/top_folder_files.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// One top folder's entries as the load checks take them: paths inside it, and where each
// is read below the source folder. Views into the plan's list; a fetched library's file
// lies elsewhere, and its whole path (which a join with the source folder keeps as it is)
// goes into `elsewhere`.
std::vector<FolderEntry> folder_entries(const FileList& files, const TopFolder& top,
                                        std::deque<std::string>& elsewhere) {
    std::vector<FolderEntry> folder;
    folder.reserve(top.items.size());
    for (const ArchiveItem& item : top.items) {
        const FileEntry entry = files[item.entry];
        std::string_view source_name = entry.relative_name();
        if (entry.root() != 0 && !entry.is_dir()) {
            source_name = elsewhere.emplace_back(generic_utf8(entry.source_path()));
        }
        folder.push_back({inside_name(files, top, item), entry.is_dir(), source_name});
    }
    return folder;
}

// Where each top folder's own entry stands among the planned entries.
std::vector<std::size_t> folder_starts(const ArchivePlan& plan) {
    std::vector<std::size_t> starts;
    starts.reserve(plan.folders.size());
    std::size_t at = 0;
    for (const TopFolder& folder : plan.folders) {
        starts.push_back(at);
        at += folder.items.size() + 1;
    }
    return starts;
}

// The planned entry of each file directly in the top folder, by its name there.
std::unordered_map<std::string_view, std::size_t> top_files(const ArchivePlan& plan,
                                                            std::size_t folder, std::size_t start) {
    std::unordered_map<std::string_view, std::size_t> files;
    const TopFolder& top = plan.folders[folder];
    for (std::size_t i = 0; i < top.items.size(); ++i) {
        const std::string_view inside = inside_name(plan.files, top, top.items[i]);
        if (inside.find('/') == std::string_view::npos) files.emplace(inside, start + 1 + i);
    }
    return files;
}

}  // namespace

void LoadChecks::begin(const ArchivePlan& plan, const LoadCheckOptions& options,
                       const FileOps& files, PreparedFiles& prepared,
                       std::vector<std::string>& rewritten, ReleaseFileValues* toc_values) {
    checks_.clear();
    elsewhere_.clear();
    archive_tocs_.assign(plan.folders.size(), {});
    checks_.resize(plan.folders.size());
    const std::vector<std::size_t> starts = folder_starts(plan);
    for (std::size_t f = 0; f < plan.folders.size(); ++f) {
        const TopFolder& folder = plan.folders[f];
        if (toc_files_of(plan.files, folder).empty()) continue;
        LoadCheckOptions folder_options = options;
        if (toc_values) {
            folder_options.toc_values = [&plan, &folder, toc_values](std::size_t index,
                                                                     std::string_view bytes) {
                return toc_values->of(plan.files[folder.items[index].entry], bytes);
            };
        }
        auto check = std::make_unique<AddonLoadCheck>(
            folder.name, plan.files.source_folder(), folder_entries(plan.files, folder, elsewhere_),
            std::move(folder_options), files);
        const auto entry_of = top_files(plan, f, starts[f]);
        const std::size_t first = prepared.size();
        std::vector<std::string> held;
        bool split = false;
        for (ReadFile& file : check->toc_files()) {
            if (!file.omitted) held.push_back(file.path);
            split = split || file.omitted || !file.split_from.empty();
            if (file.rewritten && !file.omitted) rewritten.push_back(folder.name + "/" + file.path);
            if (!file.split_from.empty()) {
                // A flavour TOC is written right after the TOC it was split from.
                const auto from = entry_of.find(file.split_from);
                const auto made =
                    std::find_if(prepared.begin() + static_cast<std::ptrdiff_t>(first),
                                 prepared.end(), [&](const PreparedFile& p) {
                                     return from != entry_of.end() && p.entry == from->second;
                                 });
                if (made != prepared.end())
                    made->after.emplace_back(file.path, std::move(file.bytes));
                continue;
            }
            const auto entry = entry_of.find(file.path);
            if (entry != entry_of.end()) {
                prepared.push_back(
                    PreparedFile{entry->second, std::move(file.bytes), file.omitted});
            }
        }
        if (split) {
            std::sort(held.begin(), held.end());
            archive_tocs_[f] = std::move(held);
        }
        check->follow_given_bytes();
        checks_[f] = std::move(check);
    }
    std::sort(prepared.begin(), prepared.end(),
              [](const PreparedFile& a, const PreparedFile& b) { return a.entry < b.entry; });
}

EntryListener LoadChecks::listener() {
    return EntryListener{
        .wants =
            [this](const PlannedEntry& entry) {
                if (entry.folder >= checks_.size()) return false;
                const AddonLoadCheck* check = checks_[entry.folder].get();
                return check != nullptr && check->wants_bytes(entry.item);
            },
        .take =
            [this](const PlannedEntry& entry, std::string_view bytes) {
                checks_[entry.folder]->give_bytes(entry.item, bytes);
            },
        // The checks judge while the archive is made durable.
        .done =
            [this]() {
                for (std::unique_ptr<AddonLoadCheck>& check : checks_) {
                    if (check) check->no_more_bytes();
                }
            },
    };
}

void LoadChecks::finish(const ArchivePlan& plan, Findings& findings,
                        std::vector<TocInterface>& interfaces) {
    bool checked = false;
    for (std::size_t f = 0; f < checks_.size(); ++f) {
        std::unique_ptr<AddonLoadCheck>& check = checks_[f];
        if (!check) continue;
        checked = true;
        LoadCheckResult result = check->finish();
        check.reset();
        for (addon::LoadFinding& found : result.findings) {
            findings.add(load_check_finding(plan.folders[f].name, std::move(found)));
        }
        if (!result.ready) findings.mark_not_ready();
        std::move(result.interfaces.begin(), result.interfaces.end(),
                  std::back_inserter(interfaces));
    }
    checks_.clear();
    if (checked || !plan.package_file.empty()) return;
    const std::vector<std::string> addons = addon_subfolders(plan.files);
    if (addons.size() > 1) {
        findings.add({.kind = FindingKind::several_addons, .names = addons});
    }
}

}  // namespace kistel
