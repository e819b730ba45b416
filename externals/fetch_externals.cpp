#include "externals/fetch_externals.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/paths.h"
#include "externals/checkout_folder.h"
#include "externals/entry_fetch.h"
#include "externals/external_cache.h"
#include "externals/fetchers.h"
#include "externals/programs.h"
#include "pkgmeta/package_description.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "reading/whole_file.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view files_folder = "files";
constexpr std::string_view work_folder = "work";

// A library's own package file, read as the source's is, but only from a regular file:
// a link there could make the run read (and quote) any file of the user's.
bool read_library_description(const fs::path& folder, PackageDescriptionRead& read,
                              std::string& why) {
    read = {};
    for (const std::string_view name : {"pkgmeta.yaml", ".pkgmeta"}) {
        const fs::path file = folder / path_from_utf8(name);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(file, error);
        if (!fs::exists(status)) continue;
        if (!fs::is_regular_file(status)) {
            why = "seine Paketbeschreibung " + std::string(name) +
                  " ist eine Verknüpfung oder keine Datei";
            return false;
        }
        std::string text;
        ReadFailure failure;
        if (!read_whole_file(system_file_ops(), file, text, failure)) {
            why = "seine Paketbeschreibung " + std::string(name) +
                  " kann nicht gelesen werden: " + error_text(failure.system);
            return false;
        }
        read = parse_package_description(text, name, file);
        read.found = true;
        if (!read.error.empty()) {
            why = read.error;
            return false;
        }
        return true;
    }
    return true;
}

// The fetched files of `result.files_root` as the source walk lists a source folder, with
// the library's own package file's rules; its externals go into `nested`.
bool list_library(FetchedExternal& result, std::vector<ExternalRequest>* nested) {
    PackageDescriptionRead own;
    if (!read_library_description(result.files_root, own, result.error)) return false;
    std::vector<std::string> nested_paths;
    if (own.found) {
        for (const ExternalLibrary& library : own.description.externals) {
            const ExternalRequest request = external_request(library);
            nested_paths.push_back(request.path);
            if (nested != nullptr) nested->push_back(request);
        }
    }
    const PackageDescription rules = own.found ? own.description : PackageDescription{};
    result.own_ignore = rules.ignore;
    SelectionOptions selection;
    selection.exclude_vcs = true;
    selection.exclude_editor_temp = false;
    selection.exclude_caches = false;
    selection.also_excludes = [&rules, &nested_paths](std::string_view name) {
        return package_excludes(rules, name) ||
               std::any_of(nested_paths.begin(), nested_paths.end(),
                           [name](const std::string& path) { return is_at_or_below(name, path); });
    };
    if (!walk_source_tree(result.files_root, {}, selection, result.files, result.walk_failure)) {
        result.walk_failed = true;
        result.error = "der geholte Stand lässt sich nicht auflisten";
        return false;
    }
    sort_entries(result.files);
    return true;
}

std::string local_refusal(const std::string& url) {
    return "die lokale Adresse " + url +
           " wird nur mit „Lokale Bibliotheken erlauben“ (--allow-local-externals) geholt";
}

enum class Taken { held, missing, failed };

// Holds the entry shared and takes what its marker names. The marker is read under that
// lock: between a fetch's exclusive lock and this one another run may have renewed it.
Taken take_entry(const ExternalCache& cache, const FetchOptions& options, FetchedExternal& result) {
    auto hold = std::make_shared<FileLock>();
    std::error_code error;
    const LockMode mode = options.dry_run ? LockMode::shared_existing : LockMode::shared;
    if (!hold->acquire(cache.lock_file(), {}, error, options.cancelled, mode)) {
        result.cancelled = error == std::errc::operation_canceled;
        if (result.cancelled) {
            result.error = "abgebrochen";
            return Taken::failed;
        }
        if (options.dry_run && error == std::errc::no_such_file_or_directory) {
            return Taken::missing;
        }
        result.error = "der Zwischenspeicher lässt sich nicht sperren: " + error_text(error);
        return Taken::failed;
    }
    const std::optional<CacheMarker> marker = cache.read_marker();
    if (!marker) return Taken::missing;
    result.revision = marker->revision;
    result.tag = marker->tag;
    result.files_root = cache.files();
    result.hold = std::move(hold);
    result.ok = true;
    return Taken::held;
}

}  // namespace

Fetch failed_fetch(const std::string& program, const ProgramResult& result,
                   const FetchOptions& options) {
    Fetch fetch;
    fetch.error = program_failure_text(program, result, options);
    fetch.cancelled = result.cancelled;
    fetch.no_connection = is_connection_failure(result);
    fetch.unreachable = fetch.no_connection;
    return fetch;
}

ExternalRequest external_request(const ExternalLibrary& library) {
    ExternalRequest request;
    request.path = library.path;
    request.url = library.url;
    request.tag = library.tag;
    request.branch = library.branch;
    request.commit = library.commit;
    request.type = library.type;
    // The build service checks out whatever "commit" names, and real package files name
    // branches there ("commit: main"): a name that is no hash in hex digits is such a ref,
    // fetched as a branch (which takes a tag's name as well), and never pinned.
    if (!request.commit.empty() && !is_commit_hash(request.commit) && request.branch.empty()) {
        request.branch = std::exchange(request.commit, {});
    }
    return request;
}

std::vector<ExternalRequest> read_external_requests(const fs::path& folder) {
    std::vector<ExternalRequest> requests;
    const PackageDescriptionRead read = read_package_description(folder);
    if (!read.found || !read.error.empty()) return requests;
    for (const ExternalLibrary& library : read.description.externals) {
        requests.push_back(external_request(library));
    }
    return requests;
}

fs::path default_externals_cache() {
    const fs::path base = program_cache_folder();
    return base.empty() ? base : base / "externals";
}

namespace {

// The cache entry a request names, once the request has passed every check that comes
// before any program or file: its form, its address, and for a local one the run's leave.
std::optional<ExternalCache> checked_entry(const ExternalRequest& request,
                                           const FetchOptions& options, FetchedExternal& result,
                                           bool& pinned) {
    const ExternalSource source = check_external_source(request);
    pinned = source.pinned;
    if (!source.ok) {
        result.error = source.error;
        return std::nullopt;
    }
    if (source.local && !options.allow_local) {
        result.local_refused = true;
        result.error = local_refusal(request.url);
        return std::nullopt;
    }
    const fs::path root =
        options.cache_root.empty() ? default_externals_cache() : options.cache_root;
    if (root.empty()) {
        result.error =
            "kein Ordner für den Zwischenspeicher (weder XDG_CACHE_HOME noch HOME gesetzt)";
        return std::nullopt;
    }
    return ExternalCache(root, source.type, repository_place(source.type, request).repository);
}

std::string cached_revision_note(const std::string& why, const std::string& revision) {
    return why + "; genommen wird die zwischengespeicherte Revision " + revision;
}

// A dry run takes what the cache holds, or names the library as not checked.
FetchedExternal& take_for_dry_run(const ExternalCache& cache, const FetchOptions& options,
                                  FetchedExternal& result) {
    result.from_cache = true;
    if (take_entry(cache, options, result) == Taken::missing) {
        result.not_checked = true;
        result.error = "nicht im Zwischenspeicher";
    }
    return result;
}

// Renewing needs the entry alone. Another run that packs the entry holds it until its
// archive is finished, and may itself wait for an entry this run holds: rather than wait
// for such a run, a run that finds a whole entry takes it as it stands (`taken` then says
// how that went). Only a fetch under way, which waits for nobody, is waited for when there
// is no entry yet.
enum class Renewal { locked, taken, failed };

Renewal lock_for_renewal(const ExternalCache& cache, const FetchOptions& options, FileLock& lock,
                         FetchedExternal& result) {
    bool busy = false;
    bool user_cancelled = false;
    const auto give_up = [&]() {
        if (options.cancelled && options.cancelled()) return user_cancelled = true;
        return busy && cache.read_marker().has_value();
    };
    std::error_code error;
    if (lock.acquire(
            cache.lock_file(), [&busy] { busy = true; }, error, give_up)) {
        return Renewal::locked;
    }
    if (error == std::errc::operation_canceled && !user_cancelled) {
        result.from_cache = true;
        if (take_entry(cache, options, result) == Taken::missing) {
            result.error = "der Zwischenspeicher wurde während des Laufs geleert";
        } else if (result.ok) {
            result.note = cached_revision_note(
                "ein anderer Lauf benutzt den Zwischenspeicher gerade", result.revision);
        }
        return Renewal::taken;
    }
    result.cancelled = error == std::errc::operation_canceled;
    result.error = result.cancelled
                       ? "abgebrochen"
                       : "der Zwischenspeicher lässt sich nicht sperren: " + error_text(error);
    return Renewal::failed;
}

Fetch fetch_with(RepositoryType type, const ProgramRunner& runner, const ExternalRequest& request,
                 const fs::path& into, const std::optional<CacheMarker>& cached,
                 const FetchOptions& options) {
    switch (type) {
        case RepositoryType::git:
            return fetch_git(runner, request, into, cached, options);
        case RepositoryType::svn:
            return fetch_svn(runner, request, into, cached, options);
        case RepositoryType::hg:
            return fetch_hg(runner, request, into, cached, options);
    }
    return {};
}

// A checkout worth keeping: one of the libraries asking for it finds its folder there.
// Otherwise why not, folder by folder, and the first reason as the fetch's.
bool some_folder_opens(const fs::path& checkout, const std::vector<std::string>& folders,
                       Fetch& fetch) {
    std::map<std::string, std::string> errors;
    for (const std::string& folder : folders) {
        fs::path root;
        std::string why;
        if (open_checkout_folder(checkout, folder, root, why)) return true;
        if (errors.empty()) fetch.error = why;
        errors.emplace(folder, std::move(why));
    }
    fetch.folder_errors = std::move(errors);
    return folders.empty();
}

// Under the entry's exclusive lock: asks the repository, and publishes what it gives when it
// is not what the entry already holds. The outcome for the caller, which then takes the
// entry shared: `fetch.ok` with the revision published or confirmed, or the failure.
Fetch renew_entry(const ExternalCache& cache, const ExternalRequest& request,
                  const std::optional<CacheMarker>& cached, const QuietSettings& quiet,
                  const FetchOptions& options, const std::vector<std::string>& folders) {
    const fs::path part = cache.new_part();
    const fs::path working = part / path_from_utf8(work_folder);
    auto discard = [&part] {
        std::error_code ignored;
        fs::remove_all(part, ignored);
    };
    std::error_code error;
    fs::create_directories(working, error);
    if (error) {
        discard();
        Fetch failed;
        failed.error = "der Zwischenspeicher lässt sich nicht beschreiben: " + error_text(error);
        return failed;
    }
    const ProgramRunner runner(options, quiet, working);
    const fs::path checkout = part / path_from_utf8(files_folder);
    Fetch fetch = fetch_with(cache.type(), runner, request, checkout, cached, options);
    if (!fetch.ok || fetch.same_as_cached) {
        discard();
        return fetch;
    }
    if (!some_folder_opens(checkout, folders, fetch)) {
        discard();
        fetch.ok = false;
        return fetch;
    }
    fs::remove_all(working, error);
    const FileOps& ops = options.file_ops != nullptr ? *options.file_ops : system_file_ops();
    if (!cache.publish(ops, part, CacheMarker{fetch.revision, fetch.tag}, error)) {
        discard();
        fetch.ok = false;
        fetch.error = "der Zwischenspeicher lässt sich nicht erneuern: " + error_text(error);
    }
    return fetch;
}

// A pinned version, or a run that never asks the network (or the host, which did not
// answer this run: `silent_host`), needs only what the cache holds: it is read beside
// other runs that read it, without waiting for them. False when the cache has no such
// entry and the run may go on to fetch it.
bool take_without_asking(const ExternalCache& cache, const FetchOptions& options, bool pinned,
                         const std::string& silent_host, FetchedExternal& result) {
    const Taken taken = take_entry(cache, options, result);
    const bool silent = !silent_host.empty() && !options.offline;
    const std::string why = silent ? silent_host + " nicht erreichbar" : "offline";
    if (taken != Taken::missing) {
        result.from_cache = true;
        if (taken == Taken::held && !pinned) {
            result.note = cached_revision_note(why, result.revision);
            result.no_connection = silent;
        }
        return true;
    }
    if (!options.offline && !silent) return false;
    result.error = silent ? why : "offline, und nicht im Zwischenspeicher";
    result.no_connection = silent;
    return true;
}

}  // namespace

FetchedEntry fetch_entry(const ExternalRequest& request, const FetchOptions& options,
                         const std::vector<std::string>& folders, const std::string& silent_host) {
    FetchedExternal result;
    result.path = request.path;
    result.url = request.url;
    bool pinned = false;
    const std::optional<ExternalCache> entry = checked_entry(request, options, result, pinned);
    if (!entry) return result;
    const ExternalCache& cache = *entry;
    if (options.dry_run) return take_for_dry_run(cache, options, result);

    std::error_code error;
    QuietSettings quiet;
    if (!prepare_quiet_settings(cache.root(), quiet, error)) {
        result.error = "der Zwischenspeicher " + path_to_utf8(cache.root()) +
                       " lässt sich nicht anlegen: " + error_text(error);
        return result;
    }
    if ((pinned || options.offline || !silent_host.empty()) &&
        take_without_asking(cache, options, pinned, silent_host, result)) {
        return result;
    }
    FileLock lock;
    if (lock_for_renewal(cache, options, lock, result) != Renewal::locked) return result;
    cache.remove_leftovers();
    const std::optional<CacheMarker> cached = cache.read_marker();
    // The exclusive lock goes before the shared one is taken: both are on one file.
    auto take = [&]() -> FetchedExternal {
        lock.release();
        if (take_entry(cache, options, result) == Taken::missing) {
            result.error = "der Zwischenspeicher wurde während des Laufs geleert";
        }
        return result;
    };
    auto from_cache = [&](const std::string& why) {
        result.from_cache = true;
        if (!why.empty()) result.note = cached_revision_note(why, cached->revision);
        return take();
    };

    if (cached && pinned) return from_cache("");
    const std::string program(repository_type_name(cache.type()));
    if (find_program(program).empty()) {
        if (cached) return from_cache(program + " ist nicht installiert");
        result.missing_program = true;
        result.error =
            program + " ist nicht installiert (nicht im Suchpfad gefunden): die Bibliothek fehlt";
        return result;
    }
    const ExternalRequest repository = repository_place(cache.type(), request).repository;
    const Fetch fetch = renew_entry(cache, repository, cached, quiet, options, folders);
    if (!fetch.ok) {
        result.cancelled = fetch.cancelled;
        if (fetch.cancelled) {
            result.error = "abgebrochen";
            return result;
        }
        // No answer at all is said in a few words: the run names the cause once.
        result.no_connection = fetch.no_connection;
        const std::string unanswered = address_host(repository.url) + " nicht erreichbar";
        if (cached && fetch.unreachable) {
            return from_cache(fetch.no_connection ? unanswered
                                                  : "nicht erreichbar (" + fetch.error + ")");
        }
        result.error = fetch.no_connection   ? unanswered
                       : fetch.error.empty() ? "unbekannter Fehler"
                                             : fetch.error;
        FetchedEntry failed(std::move(result));
        failed.folder_errors = fetch.folder_errors;
        return failed;
    }
    result.note = fetch.note;
    result.from_cache = fetch.same_as_cached;
    return take();
}

bool entry_in_cache(const ExternalRequest& request, const FetchOptions& options) {
    FetchedExternal ignored;
    bool pinned = false;
    const std::optional<ExternalCache> entry = checked_entry(request, options, ignored, pinned);
    return entry && entry->read_marker().has_value();
}

FetchedExternal take_library(const FetchedEntry& fetched, const ExternalRequest& request,
                             std::vector<ExternalRequest>* nested) {
    const FetchedExternal& entry = fetched.entry;
    FetchedExternal result = entry;
    result.path = request.path;
    result.url = request.url;
    // The refusal names the address of the library itself, not that of the first one the
    // entry was fetched for.
    if (entry.local_refused) result.error = local_refusal(request.url);
    if (const auto own = fetched.folder_errors.find(folder_of(request));
        own != fetched.folder_errors.end()) {
        result.error = own->second;
    }
    if (!entry.ok) return result;
    // The entry stays held by whoever else lies in it; this library holds it only once
    // it is listed.
    result.hold.reset();
    result.ok = false;
    fs::path root;
    if (!open_checkout_folder(entry.files_root, folder_of(request), root, result.error)) {
        return result;
    }
    result.files_root = root;
    if (!list_library(result, nested)) {
        if (nested != nullptr) nested->clear();
        result.files = FileList();
        return result;
    }
    result.hold = entry.hold;
    result.ok = true;
    return result;
}

FetchedExternal fetch_external(const ExternalRequest& request, const FetchOptions& options,
                               std::vector<ExternalRequest>* nested) {
    return take_library(fetch_entry(request, options, {folder_of(request)}), request, nested);
}

namespace {

RepositoryType type_of(const ExternalRequest& request) {
    return check_external_source(request).type;
}

}  // namespace

std::string entry_key_of(const ExternalRequest& request) {
    const ExternalSource source = check_external_source(request);
    // A request its checks refuse is an entry of its own: it must not stand for the
    // repository's other folders, which may be fine.
    if (!source.ok) return "refused\n" + entry_request(source.type, request);
    return entry_request(source.type, repository_place(source.type, request).repository);
}

std::string library_key_of(const ExternalRequest& request) {
    return entry_key_of(request) + "\nfolder=" + folder_of(request);
}

std::string folder_of(const ExternalRequest& request) {
    return repository_place(type_of(request), request).folder;
}

}  // namespace kistel
