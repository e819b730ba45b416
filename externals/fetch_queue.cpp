// The queue of one call of fetch_externals: the libraries in the order the package files
// give them, each taken from its repository's cache entry, the entries known at a time
// fetched side by side.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/wildcard.h"
#include "externals/entry_fetch.h"
#include "externals/fetch_externals.h"
#include "platform/processors.h"

namespace kistel {

namespace {

// A few at a time keep a slow host from holding up the others without flooding any of
// them; no more than the processors this process may use, but two even on one, since a
// fetch mostly waits for its host.
constexpr std::size_t most_fetches_at_once = 4;
constexpr std::size_t least_fetches_at_once = 2;
// Externals that name externals that name externals…: a chain this deep is a loop.
constexpr int nesting_limit = 6;

// The ignore patterns of a library that a nested library lies in, and where that one lies
// below it.
struct InheritedIgnore {
    std::string place;  // the nested library's path below the library, "Libs/Inner"
    std::vector<std::string> patterns;
};

// A library waiting in the queue of one call.
struct Pending {
    ExternalRequest request;
    int depth = 0;
    // The library key of each library this one was named by, and its own last.
    std::vector<std::string> lineage;
    std::string refused;  // why it is not fetched at all
    // What the package files of the libraries it lies in ignore, nearest last.
    std::vector<InheritedIgnore> inherited = {};
};

// Whether `name` (below a nested library) or a folder it lies in is ignored by one of the
// libraries around it: the whole path below that library must match, as in the source.
bool ignored_by_outer(const std::vector<InheritedIgnore>& inherited, std::string_view name) {
    for (const InheritedIgnore& outer : inherited) {
        if (outer.patterns.empty()) continue;
        const std::string path = outer.place + "/" + std::string(name);
        const std::size_t name_start = outer.place.size() + 1;
        for (std::size_t end = path.find('/', name_start);; end = path.find('/', end + 1)) {
            const std::string_view upto = std::string_view(path).substr(0, end);
            for (const std::string& pattern : outer.patterns) {
                if (wildcard_match(pattern, upto)) return true;
            }
            if (end == std::string::npos) break;
        }
    }
    return false;
}

// Leaves out of a nested library's files what the libraries around it ignore.
void apply_inherited_ignore(const Pending& pending, FetchedExternal& result) {
    if (pending.inherited.empty()) return;
    result.files.remove_if([&](const FileEntry& entry) {
        return ignored_by_outer(pending.inherited, entry.relative_name());
    });
    // A link in an ignored folder is not there to be named either.
    result.files.forget_left_out_if(
        [&](std::string_view name) { return ignored_by_outer(pending.inherited, name); });
}

void add_note(FetchedExternal& result, const std::string& note) {
    result.note += (result.note.empty() ? "" : "; ") + note;
}

// The libraries `parent` names itself, to be fetched right after it: below its path, each
// refused at once that names a library of its own lineage.
std::vector<Pending> nested_pending(const Pending& parent, std::vector<ExternalRequest> nested,
                                    const std::vector<std::string>& parent_ignore) {
    std::vector<Pending> inner;
    for (ExternalRequest& request : nested) {
        Pending next{std::move(request), parent.depth + 1, parent.lineage, {}, parent.inherited};
        for (InheritedIgnore& outer : next.inherited) outer.place += "/" + next.request.path;
        next.inherited.push_back({next.request.path, parent_ignore});
        const std::string key = library_key_of(next.request);
        if (std::find(next.lineage.begin(), next.lineage.end(), key) != next.lineage.end()) {
            next.refused = "die Bibliothek " + parent.request.path +
                           " nennt sich selbst oder eine, in der sie liegt, noch einmal (" +
                           next.request.url + ")";
        }
        next.lineage.push_back(key);
        next.request.path = parent.request.path + "/" + next.request.path;
        inner.push_back(std::move(next));
    }
    return inner;
}

// One entry to fetch: the first request that lies in it, and the folders of all of them.
struct EntryWork {
    std::string key;
    ExternalRequest request;
    std::vector<std::string> folders;
};

// The hosts that did not answer at all in this call: their other entries are not asked
// again, only taken from the cache (a host that drops what is sent would otherwise keep
// every one of them waiting for the time limit).
class SilentHosts {
  public:
    std::string known(const std::string& host) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return hosts_.contains(host) ? host : std::string();
    }
    void add(const std::string& host) {
        const std::lock_guard<std::mutex> lock(mutex_);
        hosts_.insert(host);
    }

  private:
    mutable std::mutex mutex_;
    std::set<std::string> hosts_;
};

// Places for the fetches of entries the cache lacks: a few at a time, however many
// checks of cached entries run beside them.
class FetchPlaces {
  public:
    explicit FetchPlaces(std::size_t free) : free_(free) {}
    void take() {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [this] { return free_ > 0; });
        --free_;
    }
    void give_back() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t free_;
};

// Fetches every entry that the queue from `from` on needs and `entries` lacks, side by
// side. Each entry is one task, so no two threads of the call ever ask for one entry's lock.
void fetch_entries(const std::vector<Pending>& queue, std::size_t from,
                   const std::set<std::string>& listed, const FetchOptions& options,
                   SilentHosts& silent, std::map<std::string, FetchedEntry>& entries) {
    std::vector<EntryWork> work;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = from; i < queue.size(); ++i) {
        const Pending& pending = queue[i];
        if (!pending.refused.empty() || listed.contains(pending.lineage.back())) continue;
        const std::string key = entry_key_of(pending.request);
        if (entries.contains(key)) continue;
        const auto [at, added] = index.emplace(key, work.size());
        if (added) work.push_back({key, pending.request, {}});
        std::vector<std::string>& folders = work[at->second].folders;
        const std::string folder = folder_of(pending.request);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    // An entry the cache holds is mostly only checked: those go all at once, the others
    // take a fetch's place.
    std::vector<char> cached(work.size(), 0);
    for (std::size_t i = 0; i < work.size(); ++i) {
        cached[i] = entry_in_cache(work[i].request, options) ? 1 : 0;
    }
    const auto cached_count = static_cast<std::size_t>(std::count(cached.begin(), cached.end(), 1));
    const std::size_t fetches = parallel_fetches();
    FetchPlaces places(fetches);
    std::vector<FetchedEntry> done(work.size());
    // What no fetch expects (memory, a path that cannot be converted) goes on to the caller
    // from its own thread, once every helper has ended.
    std::vector<std::exception_ptr> thrown(work.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < work.size(); i = next++) {
            const bool placed = cached[i] == 0;
            if (placed) places.take();
            try {
                const std::string host = address_host(work[i].request.url);
                const std::string known = silent.known(host);
                done[i] = fetch_entry(work[i].request, options, work[i].folders, known);
                if (done[i].entry.no_connection && known.empty()) silent.add(host);
            } catch (...) {
                thrown[i] = std::current_exception();
            }
            if (placed) places.give_back();
        }
    };
    // (Fetches never take more than most_checks_at_once places.)
    const std::size_t helpers =
        std::min({work.size(), most_checks_at_once, cached_count + fetches});
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < helpers; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the ones there are do the work
        }
    }
    worker();
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : thrown) {
        if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t i = 0; i < work.size(); ++i) entries.emplace(work[i].key, std::move(done[i]));
}

}  // namespace

std::size_t parallel_fetches() {
    return std::clamp(usable_processors(), least_fetches_at_once, most_fetches_at_once);
}

std::vector<FetchedExternal> fetch_externals(const std::vector<ExternalRequest>& requests,
                                             const FetchOptions& options,
                                             const FetchProgress& progress) {
    std::vector<Pending> queue;
    for (const ExternalRequest& request : requests) {
        queue.push_back({request, 0, {library_key_of(request)}, {}});
    }
    std::vector<FetchedExternal> fetched;
    // The cache entries of this call, each fetched once: asking for an entry's lock again
    // would wait for this very run.
    std::map<std::string, FetchedEntry> entries;
    // A second request for a library this call already listed takes that listing.
    struct Done {
        std::size_t index;
        std::vector<ExternalRequest> nested;
        // Its files before the libraries around it left some out, where they did: at
        // another place other libraries lie around it.
        std::optional<FileList> all_files = std::nullopt;
    };
    std::map<std::string, Done> done;
    std::set<std::string> listed;
    SilentHosts silent;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const Pending pending = queue[i];
        if (progress.starting) progress.starting(i + 1, queue.size(), pending.request.path);
        std::vector<ExternalRequest> nested;
        FetchedExternal result;
        if (!pending.refused.empty()) {
            result.path = pending.request.path;
            result.url = pending.request.url;
            result.error = pending.refused;
        } else if (const auto earlier = done.find(pending.lineage.back()); earlier != done.end()) {
            result = fetched[earlier->second.index];
            if (earlier->second.all_files) result.files = *earlier->second.all_files;
            result.path = pending.request.path;
            nested = earlier->second.nested;
        } else {
            const std::string key = entry_key_of(pending.request);
            if (!entries.contains(key)) fetch_entries(queue, i, listed, options, silent, entries);
            result = take_library(entries.at(key), pending.request, &nested);
            if (result.ok) {
                Done fetch{fetched.size(), nested};
                if (!pending.inherited.empty()) fetch.all_files = result.files;
                done.emplace(pending.lineage.back(), std::move(fetch));
                listed.insert(pending.lineage.back());
            }
        }
        if (result.ok && !nested.empty()) {
            if (pending.depth + 1 >= nesting_limit) {
                add_note(
                    result,
                    "seine eigenen externen Bibliotheken sind zu tief verschachtelt und fehlen");
            } else if (queue.size() + nested.size() > external_library_limit) {
                add_note(result,
                         "seine eigenen externen Bibliotheken fehlen: ein Lauf nimmt "
                         "höchstens " +
                             std::to_string(external_library_limit) + " Bibliotheken");
            } else {
                const std::vector<Pending> inner =
                    nested_pending(pending, std::move(nested), result.own_ignore);
                queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(i) + 1, inner.begin(),
                             inner.end());
            }
        }
        if (result.ok) apply_inherited_ignore(pending, result);
        const bool cancelled = result.cancelled;
        fetched.push_back(std::move(result));
        if (cancelled) break;
    }
    return fetched;
}

}  // namespace kistel
