#include "engine/archive_tree.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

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

struct ResolvedMove {
    std::string path;  // below the source folder; empty: all of it
    std::string target;
};

bool lies_below(std::string_view name, std::string_view folder) {
    return folder.empty() ||
           (name.size() > folder.size() && name.starts_with(folder) && name[folder.size()] == '/');
}

const ResolvedMove* deepest_move(std::string_view name, const std::vector<ResolvedMove>& moves) {
    const ResolvedMove* found = nullptr;
    for (const ResolvedMove& move : moves) {
        const bool taken = name == move.path || lies_below(name, move.path);
        if (taken && (found == nullptr || move.path.size() > found->path.size())) found = &move;
    }
    return found;
}

// Folders that only led to moved folders: gone unless something else stayed below them.
void drop_emptied_folders(const FileList& entries, std::vector<ArchiveItem>& items,
                          const std::unordered_set<std::string>& leads_to_move) {
    auto emptied = [&](const ArchiveItem& item) {
        const FileEntry entry = entries[item.entry];
        return entry.is_dir() && leads_to_move.contains(std::string(entry.relative_name()));
    };
    std::unordered_set<std::string> holding;
    for (const ArchiveItem& item : items) {
        if (emptied(item)) continue;
        for_each_parent(inside_name(entries, item),
                        [&](std::string_view parent) { holding.emplace(parent); });
    }
    std::erase_if(items, [&](const ArchiveItem& item) {
        return emptied(item) && !holding.contains(std::string(inside_name(entries, item)));
    });
}

bool merge_same_paths(const FileList& entries, TopFolder& folder, std::string& error) {
    std::unordered_map<std::string_view, std::size_t> seen;  // path -> index in `kept`
    std::vector<ArchiveItem> kept;
    kept.reserve(folder.items.size());
    for (const ArchiveItem& item : folder.items) {
        const std::string_view path = inside_name(entries, item);
        const auto [at, fresh] = seen.emplace(path, kept.size());
        if (fresh) {
            kept.push_back(item);
            continue;
        }
        const FileEntry first = entries[kept[at->second].entry];
        const FileEntry second = entries[item.entry];
        if (first.is_dir() && second.is_dir()) continue;
        error = "Zwei Dateien landen im Archiv am selben Ort: " + folder.name + "/" +
                std::string(path) + " (aus " + std::string(first.relative_name()) + " und " +
                std::string(second.relative_name()) + ")";
        return false;
    }
    folder.items = std::move(kept);
    return true;
}

}  // namespace

TopFolder single_top_folder(const std::string& name, const FileList& entries) {
    TopFolder folder{name, {}};
    folder.items.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) folder.items.push_back(ArchiveItem{i, 0});
    return folder;
}

ArchivePlan plan_top_folders(const FileList& entries, const std::string& package_name,
                             const std::vector<FolderMove>& moves) {
    ArchivePlan plan;
    std::unordered_set<std::string_view> folders;
    for (const FileEntry& entry : entries) {
        if (entry.is_dir()) folders.insert(entry.relative_name());
    }

    std::vector<ResolvedMove> resolved;
    std::unordered_set<std::string> leads_to_move;
    for (const FolderMove& move : moves) {
        MoveSource source = move_source_below(move, package_name);
        if (!source.ok || (!source.path.empty() && !folders.contains(source.path))) {
            plan.missing_moves.push_back(move.source);
            continue;
        }
        for_each_parent(source.path,
                        [&](std::string_view parent) { leads_to_move.emplace(parent); });
        resolved.push_back(ResolvedMove{std::move(source.path), move.target});
    }

    std::map<std::string, std::vector<ArchiveItem>> placed;  // by top folder name
    placed[package_name];
    for (const ResolvedMove& move : resolved) placed[move.target];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view name = entries[i].relative_name();
        const ResolvedMove* move = deepest_move(name, resolved);
        if (move == nullptr) {
            placed[package_name].push_back(ArchiveItem{i, 0});
        } else if (name != move->path) {  // the moved folder itself is the top folder now
            const std::size_t skip = move->path.empty() ? 0 : move->path.size() + 1;
            placed[move->target].push_back(ArchiveItem{i, skip});
        }
    }

    for (auto& [name, items] : placed) {
        drop_emptied_folders(entries, items, leads_to_move);
        const bool a_target = std::any_of(resolved.begin(), resolved.end(),
                                          [&](const ResolvedMove& m) { return m.target == name; });
        if (items.empty() && !a_target) continue;  // the package folder, emptied by the moves
        std::stable_sort(items.begin(), items.end(),
                         [&](const ArchiveItem& a, const ArchiveItem& b) {
                             return inside_name(entries, a) < inside_name(entries, b);
                         });
        TopFolder folder{name, std::move(items)};
        if (!merge_same_paths(entries, folder, plan.error)) return plan;
        plan.folders.push_back(std::move(folder));
    }
    return plan;
}

std::string_view inside_name(const FileList& entries, const ArchiveItem& item) {
    return entries[item.entry].relative_name().substr(item.skip);
}

std::string archive_name(const FileList& entries, const TopFolder& folder,
                         const ArchiveItem& item) {
    std::string name = folder.name + "/" + std::string(inside_name(entries, item));
    if (entries[item.entry].is_dir()) name += "/";
    return name;
}

std::vector<std::string> toc_files_of(const FileList& entries, const TopFolder& folder) {
    std::vector<std::string> names;
    for (const ArchiveItem& item : folder.items) {
        const FileEntry entry = entries[item.entry];
        const std::string_view inside = inside_name(entries, item);
        if (entry.is_dir() || inside.find('/') != std::string_view::npos) continue;
        if (to_lower_ascii(inside).ends_with(".toc")) names.emplace_back(inside);
    }
    return names;
}

bool holds_folder_of_its_name(const FileList& entries, const TopFolder& folder) {
    const std::string lowered = to_lower_ascii(folder.name);
    return std::any_of(folder.items.begin(), folder.items.end(), [&](const ArchiveItem& item) {
        const std::string_view inside = inside_name(entries, item);
        return entries[item.entry].is_dir() && inside.find('/') == std::string_view::npos &&
               to_lower_ascii(inside) == lowered;
    });
}

}  // namespace kistel
