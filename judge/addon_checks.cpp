#include "judge/addon_checks.h"

#include <algorithm>

#include "base/project_names.h"
#include "base/text.h"
#include "judge/top_folder_files.h"
#include "plan/archive_tree.h"

namespace kistel {

namespace {

// The game's client names after a hyphen, the separator of the older TOC names
// ("Name-Classic.toc", "Name-BCC.toc") that it still reads beside the underscore.
bool hyphen_flavour(std::string_view suffix) {
    for (const std::string_view flavour :
         {"mainline", "classic", "vanilla", "bcc", "tbc", "wotlkc", "wrath", "cata", "mists"}) {
        if (equal_ignoring_case(suffix, flavour)) return true;
    }
    return false;
}

bool fits_zip_root(const std::string& toc_name, const std::string& zip_root) {
    if (toc_name == zip_root + std::string(toc_extension) || toc_name.starts_with(zip_root + "_")) {
        return true;
    }
    const std::string hyphen = zip_root + "-";
    if (!toc_name.starts_with(hyphen) || toc_name.size() < hyphen.size() + toc_extension.size()) {
        return false;
    }
    const std::string_view suffix = std::string_view(toc_name).substr(
        hyphen.size(), toc_name.size() - hyphen.size() - toc_extension.size());
    return hyphen_flavour(suffix);
}

bool toc_fits(const std::string& root, const std::vector<std::string>& toc_files) {
    return !root.empty() &&
           std::any_of(toc_files.begin(), toc_files.end(),
                       [&](const std::string& toc_name) { return fits_zip_root(toc_name, root); });
}

}  // namespace

bool check_folder_structure(const FileList& entries, const TopFolder& folder,
                            const std::vector<std::string>& toc_files, bool several,
                            const std::string& name, const std::string& package_name,
                            std::vector<Finding>& findings) {
    if (toc_files.empty()) {
        findings.push_back(
            {.kind = FindingKind::no_toc, .folder = folder.name, .among_several = several});
        return false;
    }
    const bool toc_match = toc_fits(folder.name, toc_files);
    const bool nested = holds_folder_of_its_name(entries, folder);
    if (!toc_match) findings.push_back({.kind = FindingKind::toc_mismatch, .folder = folder.name});
    if (nested) {
        findings.push_back(
            {.kind = FindingKind::nested_folder, .folder = folder.name, .among_several = several});
    }
    // "correct" would contradict the line above when the TOC does not fit the folder.
    if (toc_match && folder.name == package_name && !equal_ignoring_case(folder.name, name)) {
        findings.push_back(
            {.kind = FindingKind::name_differs, .folder = folder.name, .other = name});
    }
    return toc_match && !nested;
}

StructureCheck check_top_folders(const FileList& entries, const std::vector<TopFolder>& folders,
                                 const std::string& name, const std::string& package_name) {
    StructureCheck check;
    const bool several = folders.size() > 1;
    check.ready = !folders.empty();
    for (const TopFolder& folder : folders) {
        std::vector<std::string> toc_files = toc_files_of(entries, folder);
        for (const std::string& toc : toc_files) {
            check.toc_files.push_back(several ? folder.name + "/" + toc : toc);
        }
        if (!check_folder_structure(entries, folder, toc_files, several, name, package_name,
                                    check.findings)) {
            check.ready = false;
        }
        check.top_folders.push_back(TopFolderInfo{folder.name, std::move(toc_files)});
    }
    return check;
}

}  // namespace kistel
