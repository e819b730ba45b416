#include "plan/archive_tree.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "base/paths.h"
#include "base/text.h"

namespace kistel {

namespace {

// Every proper leading part of a "/"-joined path: "a/b/c" gives "a" and "a/b".
template <typename Visit>
void for_each_parent(std::string_view path, Visit visit) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        visit(path.substr(0, slash));
    }
}

// Where every entry of the list stands in the archive while the moves are applied: its path
// is a shared prefix followed by the tail of its relative name, so a move over a hundred
// thousand files changes two numbers per file and copies no name.
class ArchivePaths {
  public:
    ArchivePaths(const FileList& entries, const std::string& package_name)
        : entries_(entries), prefix_(entries.size(), 0), skip_(entries.size(), 0) {
        prefixes_.push_back(package_name + "/");
        interned_.emplace(prefixes_.back(), 0);
    }

    enum class Relation { none, same, below };

    // How entry `i` stands to the archive path `path`.
    Relation relation(std::size_t i, std::string_view path) const {
        const std::string_view head = prefixes_[prefix_[i]];
        const std::string_view tail = tail_of(i);
        if (head.size() + tail.size() < path.size()) return Relation::none;
        if (path.size() <= head.size()) {
            if (head.substr(0, path.size()) != path) return Relation::none;
        } else if (path.substr(0, head.size()) != head ||
                   tail.substr(0, path.size() - head.size()) != path.substr(head.size())) {
            return Relation::none;
        }
        if (head.size() + tail.size() == path.size()) return Relation::same;
        const char next =
            path.size() < head.size() ? head[path.size()] : tail[path.size() - head.size()];
        return next == '/' ? Relation::below : Relation::none;
    }

    // Entry `i`, at or below `source`, goes to the same place below `target`.
    void move(std::size_t i, std::string_view source, std::string_view target) {
        const std::string_view head = prefixes_[prefix_[i]];
        if (source.size() >= head.size()) {
            skip_[i] += static_cast<std::uint32_t>(source.size() - head.size());
            prefix_[i] = intern(std::string(target));
        } else {
            prefix_[i] = intern(std::string(target) + std::string(head.substr(source.size())));
        }
    }

    std::string path(std::size_t i) const {
        return prefixes_[prefix_[i]] + std::string(tail_of(i));
    }
    std::string_view prefix(std::size_t i) const { return prefixes_[prefix_[i]]; }
    std::string_view tail_of(std::size_t i) const {
        return entries_[i].relative_name().substr(skip_[i]);
    }
    std::uint32_t skip(std::size_t i) const { return skip_[i]; }

  private:
    std::uint32_t intern(std::string prefix) {
        const auto found = interned_.find(prefix);
        if (found != interned_.end()) return found->second;
        const auto id = static_cast<std::uint32_t>(prefixes_.size());
        prefixes_.push_back(prefix);
        interned_.emplace(std::move(prefix), id);
        return id;
    }

    const FileList& entries_;
    std::vector<std::uint32_t> prefix_;
    std::vector<std::uint32_t> skip_;
    std::deque<std::string> prefixes_;
    std::unordered_map<std::string, std::uint32_t> interned_;
};

// A top folder on its way into the plan.
struct Gathered {
    TopFolder folder;
    bool destination = false;  // a moved folder itself became this top folder
};

// Folders that only led to moved folders go unless something else stayed below them. The
// items are sorted, so everything below a folder follows in one stretch.
void drop_emptied_folders(const FileList& entries, TopFolder& folder,
                          const std::vector<bool>& led_to_move) {
    auto emptied = [&](const ArchiveItem& item) {
        return entries[item.entry].is_dir() && led_to_move[item.entry];
    };
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < folder.items.size(); ++i) {
        if (!emptied(folder.items[i])) continue;
        const std::string_view name = inside_name(entries, folder, folder.items[i]);
        const std::string below = std::string(name) + "/";
        bool holds = false;
        for (std::size_t j = i + 1; j < folder.items.size(); ++j) {
            const std::string_view inside = inside_name(entries, folder, folder.items[j]);
            if (inside < below) continue;  // "a-b.txt" and "a.txt" sort between "a" and "a/"
            if (!is_below(inside, name)) break;
            if (!emptied(folder.items[j])) {
                holds = true;
                break;
            }
        }
        if (!holds) gone.push_back(i);
    }
    for (auto i = gone.rbegin(); i != gone.rend(); ++i) {
        folder.items.erase(folder.items.begin() + static_cast<std::ptrdiff_t>(*i));
    }
}

// Sorted by path inside the folder; folders meeting on one path become one, a file meeting
// anything there is an error.
bool sort_and_merge(const FileList& entries, TopFolder& folder, std::string& error) {
    auto inside = [&](const ArchiveItem& item) { return inside_name(entries, folder, item); };
    if (!std::is_sorted(
            folder.items.begin(), folder.items.end(),
            [&](const ArchiveItem& a, const ArchiveItem& b) { return inside(a) < inside(b); })) {
        std::stable_sort(
            folder.items.begin(), folder.items.end(),
            [&](const ArchiveItem& a, const ArchiveItem& b) { return inside(a) < inside(b); });
    }
    std::vector<ArchiveItem> kept;
    kept.reserve(folder.items.size());
    for (const ArchiveItem& item : folder.items) {
        if (kept.empty() || inside(kept.back()) != inside(item)) {
            kept.push_back(item);
            continue;
        }
        const FileEntry first = entries[kept.back().entry];
        const FileEntry second = entries[item.entry];
        if (first.is_dir() && second.is_dir()) continue;
        error = "Zwei Dateien landen im Archiv am selben Ort: " + folder.name + "/" +
                std::string(inside(item)) + " (aus " + std::string(first.relative_name()) +
                " und " + std::string(second.relative_name()) + ")";
        return false;
    }
    folder.items = std::move(kept);
    return true;
}

// Where the moves so far have taken the entries.
struct MovedPaths {
    MovedPaths(const FileList& entries, const std::string& package_name)
        : paths(entries, package_name), led_to_move(entries.size(), false) {}

    ArchivePaths paths;
    std::vector<bool> led_to_move;  // folders on the way to a moved folder
    std::vector<std::string> destinations;
    bool package_moved = false;  // the package folder itself went elsewhere
};

// The folders that lead to `source`, which is about to move.
void mark_folders_leading_to(const FileList& entries, std::string_view source, MovedPaths& moved) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].is_dir() || moved.led_to_move[i]) continue;
        if (is_below(source, moved.paths.path(i))) moved.led_to_move[i] = true;
    }
}

// One move of the package file's, in its turn. False, with `plan.error`, for a target
// inside its own source; a source that nothing stands at is a missing move.
bool apply_move(const FileList& entries, const std::string& package_name, const FolderMove& move,
                MovedPaths& moved, FolderLayout& plan) {
    const std::string_view source = move.source;
    const std::string_view target = move.target;
    if (target == source) return true;
    if (is_below(target, source)) {
        plan.error =
            "Ungültiges Ziel in move-folders: " + move.target + " (liegt in " + move.source + ")";
        return false;
    }
    std::vector<std::size_t> taken;
    bool found = !moved.package_moved && source == package_name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ArchivePaths::Relation relation = moved.paths.relation(i, source);
        if (relation == ArchivePaths::Relation::none) continue;
        if (relation == ArchivePaths::Relation::same && !entries[i].is_dir()) continue;
        found = true;
        taken.push_back(i);
    }
    if (!found) {
        plan.missing_moves.push_back(move.source);
        return true;
    }
    mark_folders_leading_to(entries, source, moved);
    for (const std::size_t i : taken) moved.paths.move(i, source, target);
    if (source == package_name) moved.package_moved = true;
    moved.destinations.push_back(move.target);
    plan.done_moves.push_back(move);
    return true;
}

// Each entry into its top folder, the first part of its path; the top folders bytewise by
// name.
std::vector<Gathered> gather_top_folders(const FileList& entries, const std::string& package_name,
                                         const MovedPaths& moved) {
    const ArchivePaths& paths = moved.paths;
    std::vector<Gathered> gathered;
    std::unordered_map<std::string, std::size_t> by_name;
    auto folder_named = [&](std::string_view name) -> Gathered& {
        const auto [at, fresh] = by_name.emplace(std::string(name), gathered.size());
        if (fresh) gathered.push_back(Gathered{TopFolder{std::string(name), {}, {}}, false});
        return gathered[at->second];
    };
    if (!moved.package_moved) folder_named(package_name);
    for (const std::string& destination : moved.destinations) {
        if (destination.find('/') == std::string::npos)
            folder_named(destination).destination = true;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view prefix = paths.prefix(i);
        const std::string_view tail = paths.tail_of(i);
        const std::size_t slash = prefix.find('/');
        if (slash == std::string_view::npos) {
            // The prefix is a whole top folder's name: the tail is "" or "/inside".
            Gathered& top = folder_named(prefix);
            if (tail.empty()) continue;  // the moved folder itself is the top folder now
            top.folder.items.push_back(ArchiveItem{i, paths.skip(i) + 1});
            continue;
        }
        Gathered& top = folder_named(prefix.substr(0, slash));
        if (slash + 1 == prefix.size()) {
            top.folder.items.push_back(ArchiveItem{i, paths.skip(i)});
            continue;
        }
        // Moved into a folder inside a top folder: the name is put together once, here.
        top.folder.renamed.push_back(std::string(prefix.substr(slash + 1)) + std::string(tail));
        top.folder.items.push_back(
            ArchiveItem{i, 0, static_cast<std::uint32_t>(top.folder.renamed.size() - 1)});
    }
    std::sort(gathered.begin(), gathered.end(),
              [](const Gathered& a, const Gathered& b) { return a.folder.name < b.folder.name; });
    return gathered;
}

}  // namespace

TopFolder single_top_folder(const std::string& name, const FileList& entries) {
    TopFolder folder{name, {}, {}};
    folder.items.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) folder.items.push_back(ArchiveItem{i, 0});
    return folder;
}

FolderLayout plan_top_folders(const FileList& entries, const std::string& package_name,
                              const std::vector<FolderMove>& moves) {
    FolderLayout plan;
    MovedPaths moved(entries, package_name);
    for (const FolderMove& move : moves) {
        if (!apply_move(entries, package_name, move, moved, plan)) return plan;
    }
    for (Gathered& top : gather_top_folders(entries, package_name, moved)) {
        if (!sort_and_merge(entries, top.folder, plan.error)) return plan;
        if (!moves.empty()) drop_emptied_folders(entries, top.folder, moved.led_to_move);
        // A top folder that the moves emptied goes, unless a moved folder became it.
        if (top.folder.items.empty() && !top.destination && !moves.empty()) continue;
        plan.folders.push_back(std::move(top.folder));
    }
    return plan;
}

std::string path_after_moves(std::string path, const std::vector<FolderMove>& moves) {
    for (const FolderMove& move : moves) {
        if (move.target == move.source || is_below(move.target, move.source)) continue;
        if (path == move.source) {
            path = move.target;
        } else if (is_below(path, move.source)) {
            path = move.target + path.substr(move.source.size());
        }
    }
    return path;
}

std::string_view inside_name(const FileList& entries, const TopFolder& folder,
                             const ArchiveItem& item) {
    if (item.renamed != ArchiveItem::not_renamed) return folder.renamed[item.renamed];
    return entries[item.entry].relative_name().substr(item.skip);
}

std::string archive_name(const FileList& entries, const TopFolder& folder,
                         const ArchiveItem& item) {
    std::string name = folder.name + "/" + std::string(inside_name(entries, folder, item));
    if (entries[item.entry].is_dir()) name += "/";
    return name;
}

}  // namespace kistel
