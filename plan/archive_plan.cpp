#include "plan/archive_plan.h"

#include <algorithm>
#include <system_error>

#include "base/paths.h"
#include "base/project_names.h"
#include "base/utf8.h"
#include "externals/fetch_externals.h"
#include "findings/messages.h"
#include "pkgmeta/package_description.h"
#include "plan/entry_names.h"
#include "plan/external_libraries.h"
#include "platform/utf8.h"
#include "selection/tree_walk.h"
#include "zip/zip_writer.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

bool stop(std::string& message, std::string text) {
    message = std::move(text);
    return false;
}

SelectionOptions selection_options(const PackOptions& options,
                                   const PackageDescription* description) {
    SelectionOptions selection{
        .exclude_vcs = options.exclude_vcs,
        .exclude_editor_temp = options.exclude_editor_temp,
        .exclude_caches = options.exclude_caches,
        .extra_patterns = options.extra_patterns,
        .also_excludes = {},
        // Only a progress by bytes needs each file's size before it is read; without one
        // the files are known from their folders' listings, and read for the rest.
        .look_at_files = static_cast<bool>(options.observer.progress),
    };
    if (description != nullptr) {
        selection.also_excludes = [description](std::string_view relative_name) {
            return package_excludes(*description, relative_name);
        };
    }
    return selection;
}

bool only_folders(const FileList& files) {
    return std::all_of(files.begin(), files.end(),
                       [](const FileEntry& entry) { return entry.is_dir(); });
}

bool toc_at_top(const FileList& files) {
    return std::any_of(files.begin(), files.end(), [](const FileEntry& entry) {
        return !entry.is_dir() && entry.at_top() && is_toc_name(entry.name());
    });
}

// Lexical only: the name of the folder as the user gave it, not of whatever a link in it
// resolves to. Normalising before making it absolute keeps a trailing "." or ".." ending
// in a separator on every system; Windows would otherwise resolve them while making the
// path absolute, and the same input would give another top folder there.
std::string source_folder_name(const fs::path& source_dir) {
    const fs::path lexical = source_dir.lexically_normal();
    std::error_code error;
    fs::path absolute = fs::absolute(lexical, error);
    if (error) absolute = lexical;
    return path_to_utf8(absolute.lexically_normal().filename());
}

// The folder everything lies below that no move takes elsewhere: the package file's
// "package-as"; else, for an addon, the source folder's own name, which the game requires;
// else the project's name.
std::string package_name_of(const PackOptions& options, const ArchivePlan& plan,
                            const PackageDescription* description) {
    if (description != nullptr && !description->package_as.empty()) {
        return sanitize_project_name(description->package_as);
    }
    if (plan.top_has_toc) {
        const std::string folder = sanitize_project_name(source_folder_name(options.source_dir));
        if (!folder.empty()) return folder;
    }
    return plan.name;
}

// A library the build service would fetch and that the source does not hold: the path is
// missing, or nothing below it is a file.
bool external_missing(const FileList& files, const std::string& path) {
    return std::none_of(files.begin(), files.end(), [&](const FileEntry& entry) {
        return !entry.is_dir() && is_at_or_below(entry.relative_name(), path);
    });
}

// The top folders as the package file shapes them, with what it names that the source
// lacks.
bool lay_out_described(const PackageDescription& description, ArchivePlan& plan, Findings& findings,
                       std::string& message) {
    FolderLayout layout = plan_top_folders(plan.files, plan.package_name, description.moves);
    if (!layout.error.empty()) return stop(message, layout.error);
    plan.folders = std::move(layout.folders);
    for (const std::string& skipped : description.skipped_keys) {
        findings.add(
            {.kind = FindingKind::unreadable_key, .path = description.file_name, .other = skipped});
    }
    // Nothing the game loads goes missing with a move that finds nothing: what the TOC
    // files load is checked on its own.
    for (const std::string& source : layout.missing_moves) {
        findings.add({.kind = FindingKind::missing_move, .path = source});
    }
    for (const ExternalLibrary& library : description.externals) {
        // A fetch that was tried has said what became of it.
        const auto& tried = plan.externals_tried;
        if (std::find(tried.begin(), tried.end(), library.path) != tried.end()) continue;
        if (!external_missing(plan.files, library.path)) continue;
        // Where its files would stand in the archive, after the moves.
        const std::string lands =
            path_after_moves(plan.package_name + "/" + library.path, description.moves);
        findings.add({.kind = FindingKind::missing_external, .path = library.path, .other = lands});
    }
    for (const FolderMove& move : layout.done_moves) {
        plan.moved_away.push_back(move);
    }
    return true;
}

// Every entry in writing order, each top folder's own entry first.
void list_entries(ArchivePlan& plan) {
    std::size_t count = 0;
    for (const TopFolder& folder : plan.folders) count += folder.items.size() + 1;
    plan.entries.reserve(count);
    for (std::size_t f = 0; f < plan.folders.size(); ++f) {
        const auto folder = static_cast<std::uint32_t>(f);
        plan.entries.push_back(PlannedEntry{folder, PlannedEntry::top_folder_itself});
        for (std::size_t i = 0; i < plan.folders[f].items.size(); ++i) {
            plan.entries.push_back(PlannedEntry{folder, static_cast<std::uint32_t>(i)});
        }
    }
}

}  // namespace

bool check_pack_input(const PackOptions& options, ArchivePlan& plan, std::string& message) {
    if (options.project_name.empty()) return stop(message, "Der Projektname darf nicht leer sein.");
    // Logged in the history, whose lines must stay valid UTF-8 JSON.
    if (!is_valid_utf8(options.project_name)) {
        return stop(message, "Der Projektname ist kein gültiges UTF-8: " +
                                 printable_utf8(options.project_name));
    }

    std::error_code error;
    const fs::file_status source_status = fs::status(options.source_dir, error);
    if (error || !fs::is_directory(source_status)) {
        // The path as given, so that a script's log shows which one; an empty one has
        // nothing to show.
        const std::string given = printable_utf8(path_to_utf8(options.source_dir));
        if (given.empty())
            return stop(message, "Der Quellordner existiert nicht oder ist kein Ordner.");
        return stop(message, "Der Quellordner existiert nicht oder ist kein Ordner: " + given);
    }
    const std::string source_text = path_to_utf8(options.source_dir);
    if (!is_valid_utf8(source_text)) {
        return stop(message, "Der Pfad des Quellordners ist kein gültiges UTF-8: " +
                                 printable_utf8(source_text));
    }

    plan.name = sanitize_project_name(options.project_name);
    if (plan.name.empty()) {
        return stop(message, "Der Projektname enthält keine verwendbaren Zeichen.");
    }
    plan.archive_root = options.archive_root;
    if (plan.archive_root.empty()) {
        // The run's own fallback for a caller that names no root; the window and
        // kistel-pack hand in default_archive_root() instead.
        std::error_code cwd_error;
        plan.archive_root = fs::current_path(cwd_error) / "Archiv";
    }
    plan.project_dir = plan.archive_root / path_from_utf8(plan.name);
    return true;
}

bool collect_source_files(const PackOptions& options, ArchivePlan& plan, Findings& findings,
                          std::string& message, const FileOps& files) {
    PackageDescriptionRead package;
    if (options.use_package_file) {
        package = read_package_description(options.source_dir, files);
        if (!package.error.empty()) return stop(message, package.error);
    }
    const PackageDescription* description = package.found ? &package.description : nullptr;

    WalkFailure walk_failure;
    if (!walk_source_tree(options.source_dir, plan.archive_root,
                          selection_options(options, description), plan.files, walk_failure)) {
        return stop(message, walk_failure_text(walk_failure));
    }
    sort_entries(plan.files);
    if (description != nullptr && options.fetch_externals && !description->externals.empty()) {
        std::vector<ExternalRequest> requests;
        for (const ExternalLibrary& library : description->externals) {
            requests.push_back(external_request(library));
        }
        // The package file's ignore names files of its libraries as well.
        const auto ignored = [description](std::string_view relative_name) {
            return package_excludes_from_library(*description, relative_name);
        };
        if (!add_external_libraries(options, requests, ignored, plan, findings)) {
            return stop(message, "Verpacken abgebrochen.");
        }
        sort_entries(plan.files);
    }

    return lay_out_files(options, description, plan, findings, message);
}

bool lay_out_files(const PackOptions& options, const PackageDescription* description,
                   ArchivePlan& plan, Findings& findings, std::string& message) {
    // An addon archive leaves packaging files out; a package file makes the source one.
    plan.top_has_toc = toc_at_top(plan.files);
    if (description != nullptr || plan.top_has_toc) {
        plan.files.remove_if([](const FileEntry& entry) {
            return !entry.is_dir() && is_packaging_file(entry.relative_name());
        });
    }
    if (only_folders(plan.files)) {
        return stop(message, "Der Quellordner enthält nach den Ausschlüssen keine Dateien.");
    }

    plan.package_name = package_name_of(options, plan, description);
    if (description != nullptr) {
        plan.package_file = description->file_name;
        plan.unread_keys = description->unread_keys;
        plan.plain_copy = description->plain_copy;
        plan.toc_creation = description->toc_creation;
        plan.nolib_creation = description->nolib_creation;
        plan.manual_changelog = description->manual_changelog;
        plan.changelog_markup = description->changelog_markup;
        plan.changelog_title = description->changelog_title;
        if (!lay_out_described(*description, plan, findings, message)) return false;
    } else {
        plan.folders.push_back(single_top_folder(plan.package_name, plan.files));
    }
    list_entries(plan);
    return true;
}

bool check_archive_names(const ArchivePlan& plan, Findings& findings, std::string& message) {
    // The archive holds any number and size of entries, but not a name longer than its
    // header's length field; such a tree is refused before anything is written.
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (plan.entries[i].item == PlannedEntry::top_folder_itself) continue;
        const EntryName name = plan.name_of(i);
        if (name.size() > ZipWriter::max_name_length) {
            return stop(message,
                        zip_failure_text({ZipFailureKind::name_too_long, {}, name.text()}));
        }
    }
    const std::string refusal = unfaithful_name_message(plan.files);
    if (!refusal.empty()) return stop(message, refusal);
    add_left_out_findings(plan.files, findings);
    add_windows_name_findings(plan.files, findings);
    // The sort compares each name many times: its parts are looked up once, into one array.
    std::vector<EntryName> names;
    names.reserve(plan.entries.size());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) names.push_back(plan.name_of(i));
    // Extracted on Windows, such an addon would lack one of the two files.
    for (Finding& collision : case_collisions(names)) findings.add(std::move(collision));
    return true;
}

bool plan_archive(const PackOptions& options, ArchivePlan& plan, Findings& findings,
                  std::string& message) {
    return check_pack_input(options, plan, message) &&
           collect_source_files(options, plan, findings, message) &&
           check_archive_names(plan, findings, message);
}

}  // namespace kistel
