#include "plan/external_libraries.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "base/paths.h"
#include "externals/fetch_externals.h"
#include "findings/messages.h"

namespace kistel {

namespace {

// The folders from the top down to `path` itself ("Libs", "Libs/AceDB-3.0").
void add_folder_chain(FileList& files, std::set<std::string>& folders, std::string_view path,
                      std::uint16_t root) {
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = path.find('/', from);
        const std::string folder(path.substr(0, slash));
        // The folders that lead to the library are the source's own, as they would be
        // with a library the author had copied in.
        if (folders.insert(folder).second)
            files.add(folder, true, {}, slash == std::string_view::npos ? root : 0);
        if (slash == std::string_view::npos) return;
        from = slash + 1;
    }
}

// `name`, or a folder it lies in below the library's place (the first `place_length`
// bytes), is one `ignored` names.
bool left_out(const std::function<bool(std::string_view)>& ignored, std::string_view name,
              std::size_t place_length) {
    for (std::size_t slash = name.find('/', place_length + 1); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
        if (ignored(name.substr(0, slash))) return true;
    }
    return ignored(name);
}

// Why a library is not in the archive, as a finding: not fetched, refused for its local
// address, or (in a run that fetches nothing) not found in the cache.
Finding unfetched_finding(const FetchedExternal& library) {
    if (library.not_checked) {
        return {.kind = FindingKind::external_not_checked,
                .path = library.path,
                .reason = library.error};
    }
    std::string why = library.error;
    if (library.walk_failed) why += ": " + walk_failure_text(library.walk_failure);
    return {.kind = library.local_refused ? FindingKind::external_local
                                          : FindingKind::external_not_fetched,
            .path = library.path,
            .reason = std::move(why)};
}

std::vector<FetchedExternal> fetch_requests(const PackOptions& options,
                                            const std::vector<ExternalRequest>& requests) {
    FetchOptions fetch;
    fetch.cache_root = options.externals_cache;
    fetch.offline = options.offline;
    fetch.allow_local = options.allow_local_externals;
    fetch.dry_run = options.dry_run;
    fetch.cancelled = options.observer.cancelled;
    FetchProgress progress;
    const auto& fetching = options.observer.fetching;
    if (fetching) {
        progress.starting = [&fetching](std::size_t number, std::size_t count,
                                        const std::string& path) {
            fetching(fetch_progress_line(number, count, path));
        };
    }
    return fetch_externals(requests, fetch, progress);
}

// What the source holds at a fetched library's place gives way to the library.
void clear_place(const std::string& place, FileList& files, std::set<std::string>& folders) {
    files.remove_if([&place](const FileEntry& entry) {
        return entry.relative_name().size() > place.size() &&
               is_at_or_below(entry.relative_name(), place);
    });
    for (auto it = folders.begin(); it != folders.end();) {
        it = it->size() > place.size() && is_at_or_below(*it, place) ? folders.erase(it)
                                                                     : std::next(it);
    }
}

// The fetched library's files, as entries of the root `root` at the library's place.
void add_library_files(const FetchedExternal& library, std::uint16_t root,
                       const std::function<bool(std::string_view)>& ignored, FileList& files,
                       std::set<std::string>& folders) {
    const std::string& place = library.path;
    add_folder_chain(files, folders, place, root);
    // Each file with the identity the walk of the library saw: the writer reads only
    // that file, as it does for the source's own.
    for (const FileEntry& file : library.files) {
        if (file.is_dir()) continue;
        const std::string name = place + "/" + std::string(file.relative_name());
        if (ignored && left_out(ignored, name, place.size())) continue;
        const std::size_t last = name.rfind('/');
        add_folder_chain(files, folders, std::string_view(name).substr(0, last), root);
        files.add(name, false, file.identity(), root);
    }
    for (const FileList::LeftOut& skipped : library.files.left_out()) {
        files.add_left_out(place + "/" + skipped.relative_name, skipped.kind);
    }
}

// The hosts that did not answer at all, each once, in the order of their libraries, when
// they left a library out: said once, as the cause, before the libraries' own lines.
std::string unanswered_hosts(const std::vector<FetchedExternal>& fetched) {
    if (std::none_of(fetched.begin(), fetched.end(), [](const FetchedExternal& library) {
            return library.no_connection && !library.ok;
        })) {
        return {};
    }
    std::vector<std::string> hosts;
    for (const FetchedExternal& library : fetched) {
        if (!library.no_connection) continue;
        const std::string host = address_host(library.url);
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
    std::string text;
    for (const std::string& host : hosts) text += (text.empty() ? "" : ", ") + host;
    return text;
}

}  // namespace

std::string fetch_progress_line(std::size_t number, std::size_t count, const std::string& path) {
    return "Hole externe Bibliothek " + std::to_string(number) + " / " + std::to_string(count) +
           ": " + path + " \u2026";
}

bool add_external_libraries(const PackOptions& options,
                            const std::vector<ExternalRequest>& requests,
                            const std::function<bool(std::string_view)>& ignored, ArchivePlan& plan,
                            Findings& findings) {
    const std::vector<FetchedExternal> fetched = fetch_requests(options, requests);
    if (const std::string hosts = unanswered_hosts(fetched); !hosts.empty()) {
        findings.add({.kind = FindingKind::hosts_unreachable,
                      .other = hosts,
                      .reason = options.offline_way});
    }
    std::set<std::string> folders;
    for (const FileEntry& entry : plan.files) {
        if (entry.is_dir()) folders.emplace(entry.relative_name());
    }
    for (const FetchedExternal& library : fetched) {
        if (library.cancelled) return false;
        plan.externals_tried.push_back(library.path);
        if (!library.ok) {
            findings.add(unfetched_finding(library));
            continue;
        }
        if (!library.note.empty()) {
            findings.add(
                {.kind = FindingKind::external_note, .path = library.path, .reason = library.note});
        }
        clear_place(library.path, plan.files, folders);
        const std::uint16_t root = plan.files.add_root(library.files_root, library.path.size() + 1);
        if (root == 0) {
            findings.add({.kind = FindingKind::external_not_fetched,
                          .path = library.path,
                          .reason = "zu viele Bibliotheken"});
            continue;
        }
        add_library_files(library, root, ignored, plan.files, folders);
        if (library.hold) plan.library_holds.push_back(library.hold);
        plan.externals.push_back(PackedExternal{library.path, library.url, library.revision,
                                                library.from_cache, library.tag});
    }
    return true;
}

}  // namespace kistel
