// Source tree walk, built-in exclusions and the order of the file list.

#include "selection/tree_walk.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "base/text.h"
#include "platform/platform.h"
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

bool builtin_excludes(const fs::path& relative_path, const SelectionOptions& options) {
    for (const auto& component : relative_path) {
        const std::string name = to_lower_ascii(path_to_utf8(component));
        if (options.exclude_vcs && vcs_names().contains(name)) return true;
        if (options.exclude_editor_temp &&
            (editor_names().contains(name) || ends_with_any(name, editor_suffixes))) {
            return true;
        }
        if (options.exclude_caches && cache_names().contains(name)) return true;
    }
    return false;
}

// The ArchiveRoot itself, or anything below it. A root key ending in "/" (the root of a
// file system) is never treated as containing anything.
bool inside_archive_root(const std::string& key, const std::string& root_key) {
    if (root_key.empty()) return false;
    if (key == root_key) return true;
    return key.size() >= root_key.size() + 2 && key.starts_with(root_key) &&
           key[root_key.size()] == '/';
}

// A trailing separator ("C:/Archiv/") would otherwise make the key of a folder differ
// from the keys its own entries start with. A root ("/", "C:/") keeps its separator.
fs::path without_trailing_separator(const fs::path& path) {
    if (path.has_relative_path() && !path.has_filename()) return path.parent_path();
    return path;
}

// Everything of one walk that stays the same through the recursion.
struct WalkContext {
    std::string root_key;
    fs::path canonical_base;
    bool base_ok = false;
    const SelectionOptions& options;
};

void walk_folder(const fs::path& folder, const WalkContext& context,
                 std::vector<FileEntry>& entries, std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        error = "Ordner kann nicht gelesen werden: " + path_to_utf8(folder) + " (" +
                error_text(ec) + ")";
        return;
    }
    // Advancing with ++ throws on failure; a listing that breaks off is not an expected
    // failure and travels to the worker as an exception.
    for (; it != fs::directory_iterator(); ++it) {
        const fs::path& entry_path = it->path();

        // One canonical form serves both the ArchiveRoot key and the relative path; an
        // entry whose form cannot be found has no relative path and is skipped anyway.
        std::error_code canonical_ec;
        const fs::path canonical = fs::weakly_canonical(entry_path, canonical_ec);
        if (canonical_ec || !context.base_ok) continue;
        if (inside_archive_root(generic_utf8(canonical), context.root_key)) continue;
        const fs::path relative = canonical.lexically_relative(context.canonical_base);
        if (relative.empty()) continue;

        if (builtin_excludes(relative, context.options)) continue;
        if (pattern_excludes(context.options.extra_patterns, relative)) continue;

        std::error_code status_ec;
        const fs::file_status status = it->symlink_status(status_ec);
        if (status_ec || fs::is_symlink(status) || is_link(entry_path)) continue;
        if (fs::is_directory(status)) {
            entries.push_back(FileEntry{entry_path, relative, true});
            walk_folder(entry_path, context, entries, error);
            if (!error.empty()) return;
        } else if (fs::is_regular_file(status)) {
            entries.push_back(FileEntry{entry_path, relative, false});
        }
    }
}

}  // namespace

void walk_source_tree(const fs::path& folder, const fs::path& base, const fs::path& archive_root,
                      const SelectionOptions& options, std::vector<FileEntry>& entries,
                      std::string& error) {
    std::error_code base_ec;
    WalkContext context{
        .root_key = archive_root.empty() ? std::string() : path_key(archive_root),
        .canonical_base = without_trailing_separator(fs::weakly_canonical(base, base_ec)),
        .base_ok = false,
        .options = options,
    };
    context.base_ok = !base_ec;
    walk_folder(folder, context, entries, error);
}

void sort_entries(std::vector<FileEntry>& entries) {
    struct Keyed {
        std::string key;
        FileEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries) {
        keyed.push_back(Keyed{generic_utf8(entry.relative_path), std::move(entry)});
    }
    // Bytes compare as unsigned values so that non-ASCII names sort after all ASCII ones.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::lexicographical_compare(
            a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

bool is_packaging_file(const fs::path& relative_path) {
    const std::string name = to_lower_ascii(path_to_utf8(relative_path.filename()));
    if (ends_with_any(name, script_suffixes)) return true;
    if (std::distance(relative_path.begin(), relative_path.end()) > 1) return false;
    return packaging_names().contains(name);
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
