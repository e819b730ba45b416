#include "engine/addon_checks.h"

#include <algorithm>
#include <system_error>

#include "base/project_names.h"
#include "base/text.h"
#include "engine/archive_tree.h"
#include "platform/utf8.h"
#include "selection/tree_walk.h"

namespace kistel {

namespace {

// Lexical only: the name of the folder as the user gave it, not of whatever a link in it
// resolves to. Normalising before making it absolute keeps a trailing "." or ".." ending
// in a separator on every system; Windows would otherwise resolve them while making the
// path absolute, and the same input would give another zip_root there.
std::string source_folder_name(const std::filesystem::path& source_dir) {
    const std::filesystem::path lexical = source_dir.lexically_normal();
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(lexical, error);
    if (error) absolute = lexical;
    return path_to_utf8(absolute.lexically_normal().filename());
}

bool fits_zip_root(const std::string& toc_name, const std::string& zip_root) {
    return toc_name == zip_root + std::string(toc_extension) ||
           toc_name.starts_with(zip_root + "_");
}

}  // namespace

void detect_addon_layout(FileList& entries, const std::filesystem::path& source_dir,
                         const std::string& name, PackResult& result) {
    for (const FileEntry& entry : entries) {
        if (entry.is_dir() || !entry.at_top()) continue;
        std::string file_name(entry.name());
        if (is_toc_name(file_name)) {
            result.toc_files.push_back(std::move(file_name));
        }
    }
    result.wow_addon = !result.toc_files.empty();
    result.zip_root = name;
    if (!result.wow_addon) return;

    const std::string folder_name = sanitize_project_name(source_folder_name(source_dir));
    if (!folder_name.empty()) result.zip_root = folder_name;

    entries.remove_if([](const FileEntry& entry) {
        return !entry.is_dir() && is_packaging_file(entry.relative_name());
    });
}

namespace {

const std::string nested_warning =
    "Im Addon liegt ein weiterer Ordner mit demselben Namen. Das kann eine doppelte "
    "Verschachtelung bedeuten; bitte vor dem Upload prüfen.";

std::string toc_mismatch_warning(const std::string& root) {
    return "Die TOC-Datei passt nicht zum ZIP-Wurzelordner '" + root + "'. Erwartet wird z. B. " +
           root + ".toc oder eine Flavor-Variante wie " + root + "_Vanilla.toc.";
}

std::string name_differs_warning(const std::string& root) {
    return "Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie das "
           "Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt '" +
           root + "'.";
}

bool toc_fits(const std::string& root, const std::vector<std::string>& toc_files) {
    return !root.empty() &&
           std::any_of(toc_files.begin(), toc_files.end(),
                       [&](const std::string& toc_name) { return fits_zip_root(toc_name, root); });
}

}  // namespace

void check_addon_structure(const FileList& entries, const std::string& name, PackResult& result) {
    const std::string& zip_root = result.zip_root;
    const bool toc_match = toc_fits(zip_root, result.toc_files);

    const std::string lowered_root = to_lower_ascii(zip_root);
    const bool nested = std::any_of(entries.begin(), entries.end(), [&](const FileEntry& entry) {
        return entry.is_dir() && entry.at_top() && to_lower_ascii(entry.name()) == lowered_root;
    });

    if (result.wow_addon) {
        if (!toc_match) result.warnings.push_back(toc_mismatch_warning(zip_root));
        if (nested) result.warnings.push_back(nested_warning);
        if (lowered_root != to_lower_ascii(name)) {
            result.warnings.push_back(name_differs_warning(zip_root));
        }
    } else {
        result.warnings.push_back(
            "Keine .toc-Datei direkt im obersten Quellordner gefunden. Für einen "
            "CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei liegen.");
    }
    result.curseforge_ready = result.wow_addon && toc_match && !nested;
}

bool check_folder_structure(const FileList& entries, const TopFolder& folder,
                            const std::vector<std::string>& toc_files, bool several,
                            const std::string& name, const std::string& package_name,
                            std::vector<std::string>& warnings) {
    if (toc_files.empty()) {
        warnings.push_back(several ? "Keine .toc-Datei direkt im Ordner '" + folder.name +
                                         "' gefunden. Für einen CurseForge/WoW-Upload muss dort "
                                         "mindestens eine Addon-TOC-Datei liegen."
                                   : "Keine .toc-Datei direkt im obersten Quellordner gefunden. "
                                     "Für einen CurseForge/WoW-Upload muss dort mindestens eine "
                                     "Addon-TOC-Datei liegen.");
        return false;
    }
    const bool toc_match = toc_fits(folder.name, toc_files);
    const bool nested = holds_folder_of_its_name(entries, folder);
    if (!toc_match) warnings.push_back(toc_mismatch_warning(folder.name));
    if (nested) warnings.push_back((several ? folder.name + ": " : "") + nested_warning);
    if (folder.name == package_name && !equal_ignoring_case(folder.name, name)) {
        warnings.push_back(name_differs_warning(folder.name));
    }
    return toc_match && !nested;
}

void check_archive_folders(const FileList& entries, const std::vector<TopFolder>& folders,
                           const std::string& name, const std::string& package_name,
                           PackResult& result) {
    const bool several = folders.size() > 1;
    bool ready = !folders.empty();
    result.toc_files.clear();
    result.top_folders.clear();
    for (const TopFolder& folder : folders) {
        std::vector<std::string> toc_files = toc_files_of(entries, folder);
        for (const std::string& toc : toc_files) {
            result.toc_files.push_back(several ? folder.name + "/" + toc : toc);
        }
        if (!check_folder_structure(entries, folder, toc_files, several, name, package_name,
                                    result.warnings)) {
            ready = false;
        }
        result.top_folders.push_back(TopFolderInfo{folder.name, std::move(toc_files)});
    }
    result.wow_addon = !result.toc_files.empty();
    result.curseforge_ready = ready;
}

}  // namespace kistel
