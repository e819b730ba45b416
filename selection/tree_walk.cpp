// Source tree walk, built-in exclusions and the order of the file list.

#include "selection/tree_walk.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "platform/folder_listing.h"
#include "platform/processors.h"
#include "platform/utf8.h"
#include "selection/patterns.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

using NameSet = std::unordered_set<std::string_view>;

const NameSet& vcs_names() {
    static const NameSet names{".git", ".github",    ".svn",           ".hg",
                               ".bzr", ".gitignore", ".gitattributes", ".gitmodules"};
    return names;
}

const NameSet& editor_names() {
    static const NameSet names{".idea", ".vscode", ".vs", ".ds_store", "thumbs.db", "desktop.ini"};
    return names;
}

const NameSet& cache_names() {
    static const NameSet names{"node_modules", "__pycache__", ".cache", ".parcel-cache"};
    return names;
}

const NameSet& packaging_names() {
    static const NameSet names{".pkgmeta",          "pkgmeta.yaml", "package.json",
                               "package-lock.json", "yarn.lock",    "pnpm-lock.yaml"};
    return names;
}

constexpr std::array<std::string_view, 4> editor_suffixes{"~", ".tmp", ".swp", ".swo"};
constexpr std::array<std::string_view, 4> script_suffixes{".sh", ".bat", ".cmd", ".ps1"};

template <std::size_t N>
bool ends_with_any(std::string_view name, const std::array<std::string_view, N>& suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [name](std::string_view suffix) { return name.ends_with(suffix); });
}

// A folder whose entries were added, removed or renamed within this time before the walk
// has its files looked at: something may still be writing there, and a file changed in
// place in the moment before the listing must not pass for one changed after it.
constexpr std::int64_t settled_for = 5 * file_clock_second;

// One component; the folders above it were checked when they were reached.
bool builtin_excludes(std::string_view component, const SelectionOptions& options) {
    const std::string name = to_lower_ascii(component);
    if (options.exclude_vcs && vcs_names().contains(name)) return true;
    if (options.exclude_editor_temp &&
        (editor_names().contains(name) || ends_with_any(name, editor_suffixes))) {
        return true;
    }
    return options.exclude_caches && cache_names().contains(name);
}

// A trailing separator ("C:/Archiv/") would otherwise make the key of a folder differ
// from the keys its own entries start with. A root ("/", "C:/") keeps its separator.
fs::path without_trailing_separator(const fs::path& path) {
    if (path.has_relative_path() && !path.has_filename()) return path.parent_path();
    return path;
}

// Everything of one walk that stays the same through the recursion. The walk never
// follows a link, so the resolved form of every entry is the resolved source folder
// joined with the entry's relative name: the source folder is resolved once.
struct Walk {
    const SelectionOptions& options;
    std::string root_key;    // empty: no archive root to leave out
    FileIdentity root;       // of the archive root, when it exists
    std::string entry_base;  // the source folder's key followed by "/"
    FileList& entries;
    WalkFailure& failure;
    std::string key;  // scratch space for one entry's key
    // Folders whose entries last changed before this have their files taken as their
    // listing tells; the files of one changed since are looked at.
    std::int64_t settled_before = 0;
};

// The ArchiveRoot itself, or anything below it. A root key ending in "/" (the root of a
// file system) is never treated as containing anything.
bool inside_archive_root(Walk& walk, std::string_view relative) {
    if (walk.root_key.empty()) return false;
    walk.key.assign(walk.entry_base).append(relative);
    return is_at_or_below(walk.key, walk.root_key);
}

bool leaves_out(Walk& walk, const ListedName& listed, std::string_view relative) {
    const std::string_view name = listed.name;
    if (inside_archive_root(walk, relative)) return true;
    if (builtin_excludes(name, walk.options)) return true;
    if (!walk.options.extra_patterns.empty() &&
        pattern_excludes(walk.options.extra_patterns, path_from_utf8(relative))) {
        return true;
    }
    return walk.options.also_excludes && walk.options.also_excludes(relative);
}

// The files (and links and the like) of one folder, looked at for their identity on a
// thread of their own while the walk goes on: one after another, the looks would take
// longer than the listing on a large tree.
struct FolderFiles {
    FolderHandle folder;  // a handle of its own on the folder they were listed from
    std::string prefix;
    std::vector<ListedName> names;
    std::error_code error;
    bool looked = false;
};

class Lookers {
  public:
    // At most this many folders wait for their look at a time, each holding a handle.
    static constexpr std::size_t most_waiting = 64;

    // Folders with fewer files are looked at by the walk itself: handing them over costs
    // about as much as the look.
    static constexpr std::size_t fewest_handed_over = 8;

    // The threads start with the first folder handed over; a small tree needs none.
    explicit Lookers(std::size_t threads) : wanted_threads_(threads) {}
    ~Lookers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Lookers(const Lookers&) = delete;
    Lookers& operator=(const Lookers&) = delete;

    bool any() const { return wanted_threads_ > 0; }

    void hand_over(std::unique_ptr<FolderFiles> files) {
        if (threads_.empty()) {
            // Room for every folder that can be in hand, so that no looker allocates: a
            // thread that allocates gets a heap of its own.
            looked_.reserve(most_waiting + wanted_threads_ + 1);
            threads_.reserve(wanted_threads_);
            for (std::size_t i = 0; i < wanted_threads_; ++i) {
                threads_.emplace_back([this] { look(); });
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(files));
            ++unfinished_;
        }
        work_.notify_one();
    }

    // The folders looked at so far, once no more than `most_unfinished` are left to do.
    std::vector<std::unique_ptr<FolderFiles>> take_looked(std::size_t most_unfinished) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return unfinished_ <= most_unfinished; });
        std::vector<std::unique_ptr<FolderFiles>> taken(std::make_move_iterator(looked_.begin()),
                                                        std::make_move_iterator(looked_.end()));
        looked_.clear();
        return taken;
    }

  private:
    void look() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            std::unique_ptr<FolderFiles> files = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            files->looked = files->folder.look_at(files->names, files->error);
            files->folder = FolderHandle();
            lock.lock();
            looked_.push_back(std::move(files));
            --unfinished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<FolderFiles>> waiting_;
    std::vector<std::unique_ptr<FolderFiles>> looked_;
    std::size_t unfinished_ = 0;  // handed over and not yet looked at
    bool stopping_ = false;
    std::size_t wanted_threads_ = 0;
    std::vector<std::thread> threads_;
};

std::size_t looker_threads() {
    if (listing_brings_identities()) return 0;
    const std::size_t processors = usable_processors();
    // Four look faster than the walk lists.
    return std::min<std::size_t>(processors > 1 ? processors - 1 : 0, 4);
}

bool fail_walk(Walk& walk, const std::string& relative, std::error_code system, bool replaced) {
    fs::path path = walk.entries.source_folder();
    if (!relative.empty()) path /= path_from_utf8(relative).make_preferred();
    walk.failure =
        WalkFailure{.folder = path_to_utf8(path), .system = system, .replaced = replaced};
    return false;
}

std::string folder_of(const std::string& prefix) {
    return prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
}

// A file, or what the archive leaves out. False for a folder.
bool add_entry(Walk& walk, const ListedName& listed, const std::string& relative) {
    switch (listed.kind) {
        case EntryKind::file:
            walk.entries.add(relative, false, listed.identity);
            return true;
        case EntryKind::folder:
            return false;
        case EntryKind::link:
            walk.entries.add_left_out(relative, listed.leads_to_folder
                                                    ? FileList::LeftOut::Kind::link_to_folder
                                                    : FileList::LeftOut::Kind::link);
            return true;
        case EntryKind::other:
            walk.entries.add_left_out(relative, FileList::LeftOut::Kind::special);
            return true;
    }
    return true;
}

// A file replaced by a folder since the listing is not walked into: the walk fails for it
// as for any entry swapped under it.
bool add_looked(Walk& walk, const FolderFiles& files) {
    if (!files.looked) return fail_walk(walk, folder_of(files.prefix), files.error, false);
    std::string relative;
    for (const ListedName& listed : files.names) {
        relative.assign(files.prefix).append(listed.name);
        if (!add_entry(walk, listed, relative)) return fail_walk(walk, relative, {}, true);
    }
    return true;
}

bool add_all_looked(Walk& walk, Lookers& lookers, std::size_t most_unfinished) {
    for (const std::unique_ptr<FolderFiles>& files : lookers.take_looked(most_unfinished)) {
        if (!add_looked(walk, *files)) return false;
    }
    return true;
}

// Whether the listing said which file each regular file is (or says all the system tells).
bool listing_tells(const std::vector<ListedName>& names) {
    if (listing_brings_identities()) return true;
    return std::all_of(names.begin(), names.end(), [](const ListedName& listed) {
        return listed.kind != EntryKind::file || listed.identity.known;
    });
}

// Only where a link leads is left to look at; the files keep what the listing said.
void look_at_links(const FolderHandle& folder, FolderFiles& files) {
    std::vector<ListedName> links;
    for (const ListedName& listed : files.names) {
        if (listed.kind == EntryKind::link) links.push_back(listed);
    }
    files.looked = links.empty() || folder.look_at(links, files.error);
    if (!files.looked) return;
    auto looked = links.begin();
    for (ListedName& listed : files.names) {
        if (listed.kind == EntryKind::link) listed = std::move(*looked++);
    }
}

// `prefix` is the folder's relative name followed by "/", or empty for the source folder.
// The folders below are walked at once; the rest goes to the lookers, or is looked at here
// when there are none.
bool walk_folder(Walk& walk, Lookers& lookers, const FolderHandle& folder,
                 const std::string& prefix) {
    std::vector<ListedName> names;
    std::error_code error;
    std::string relative;
    // What is left out is never looked at.
    const auto kept = [&](const ListedName& listed) {
        relative.assign(prefix).append(listed.name);
        return !leaves_out(walk, listed, relative);
    };
    if (!folder.list(names, error, kept, false)) {
        return fail_walk(walk, folder_of(prefix), error, false);
    }
    auto files = std::make_unique<FolderFiles>();
    files->prefix = prefix;
    std::vector<ListedName> folders;
    for (ListedName& listed : names) {
        (listed.kind == EntryKind::folder ? folders : files->names).push_back(std::move(listed));
    }
    if (!files->names.empty()) {
        const std::int64_t changed = folder.identity().modified;
        const bool settled = changed != 0 && changed < walk.settled_before;
        if (!walk.options.look_at_files && settled && listing_tells(files->names)) {
            look_at_links(folder, *files);
            if (!add_looked(walk, *files)) return false;
        } else if (lookers.any() && files->names.size() >= Lookers::fewest_handed_over) {
            if (!folder.share(files->folder, error)) {
                return fail_walk(walk, folder_of(prefix), error, false);
            }
            lookers.hand_over(std::move(files));
            if (!add_all_looked(walk, lookers, Lookers::most_waiting)) return false;
        } else {
            files->looked = folder.look_at(files->names, files->error);
            if (!add_looked(walk, *files)) return false;
        }
    }
    for (const ListedName& listed : folders) {
        relative.assign(prefix).append(listed.name);
        if (listed.kind != EntryKind::folder) {
            // Replaced since the listing by a file, a link or the like: taken as it is now.
            add_entry(walk, listed, relative);
            continue;
        }
        FolderHandle child;
        if (!folder.open_child(listed.name, child, error)) {
            const bool replaced = error == std::errc::too_many_symbolic_link_levels ||
                                  error == std::errc::not_a_directory;
            return fail_walk(walk, relative, error, replaced);
        }
        if (listed.identity.known && !child.identity().same_file(listed.identity)) {
            return fail_walk(walk, relative, {}, true);
        }
        // The root reached under another path: a bind mount, a second name of the folder.
        if (child.identity().same_file(walk.root)) continue;
        walk.entries.add(relative, true, listed.identity);
        if (!walk_folder(walk, lookers, child, relative + "/")) return false;
    }
    return true;
}

// The archive root's identity, or none when it is not there (yet).
FileIdentity identity_of_folder(const fs::path& folder) {
    FolderHandle handle;
    std::error_code ignored;
    if (folder.empty() || !FolderHandle::open(folder, handle, ignored)) return {};
    return handle.identity();
}

}  // namespace

bool walk_source_tree(const fs::path& source, const fs::path& archive_root,
                      const SelectionOptions& options, FileList& entries, WalkFailure& failure) {
    entries = FileList(source);
    std::string root_key;
    std::string entry_base;
    if (!archive_root.empty()) {
        root_key = path_key(archive_root);
        entry_base = path_key(source);
        if (!entry_base.ends_with('/')) entry_base += '/';
    }
    Walk walk{.options = options,
              .root_key = std::move(root_key),
              .root = identity_of_folder(archive_root),
              .entry_base = std::move(entry_base),
              .entries = entries,
              .failure = failure,
              .key = {},
              .settled_before = file_clock_now() - settled_for};
    FolderHandle top;
    std::error_code error;
    if (!FolderHandle::open(source, top, error)) {
        failure = WalkFailure{.folder = path_to_utf8(source), .system = error};
        return false;
    }
    Lookers lookers(looker_threads());
    return walk_folder(walk, lookers, top, std::string()) && add_all_looked(walk, lookers, 0);
}

void sort_entries(FileList& entries) {
    entries.sort();
}

bool is_packaging_file(std::string_view relative_name) {
    const std::size_t slash = relative_name.rfind('/');
    const std::string name = to_lower_ascii(
        slash == std::string_view::npos ? relative_name : relative_name.substr(slash + 1));
    if (ends_with_any(name, script_suffixes)) return true;
    if (slash != std::string_view::npos) return false;
    return packaging_names().contains(name);
}

bool is_packaging_file(const fs::path& relative_path) {
    const std::string name = generic_utf8(relative_path);
    return is_packaging_file(std::string_view(name));
}

std::string path_key(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(path, ec);
    if (ec) {
        key = fs::absolute(path, ec);
        if (ec) key = path;
        key = key.lexically_normal();
    }
    return generic_utf8(without_trailing_separator(key));
}

}  // namespace kistel
