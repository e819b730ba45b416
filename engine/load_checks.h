#pragma once

// What the game loads from one top-level folder of an addon archive: the files its TOC
// files and the XML files they reach name, addons nested where the game never looks, the
// build service's keywords and the game versions each TOC claims. Works on the folder's
// entry list alone and reads only TOC and XML files, each once, from their source paths.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack_types.h"
#include "platform/file_ops.h"
#include "selection/file_entry.h"

namespace kistel {

// One entry of a top-level folder of the archive. Both texts are views: into the run's
// file list, say, which outlives the check.
struct FolderEntry {
    std::string_view path;  // inside the top-level folder, components joined with "/"
    bool is_dir = false;
    std::string_view source_name;  // below the source folder, "/"-joined: where it is read
};

struct LoadCheckOptions {
    // Write the TOC files as the build service would for a release.
    bool apply_keywords = false;
    std::string version_text;  // what "@project-version@" becomes, e.g. "v0007"
};

// A file the checks have read, with the bytes the archive is to hold, so that the writer
// takes them instead of reading the file a second time.
struct ReadFile {
    std::string path;  // inside the top-level folder
    std::string bytes;
    bool rewritten = false;  // differs from the source file: packager keywords applied
};

struct LoadCheckResult {
    std::vector<std::string> warnings;     // in the order of the checks
    bool ready = true;                     // every loaded file is there, no addon is hidden
    std::vector<TocInterface> interfaces;  // one per TOC file at the folder's top
    // The TOC files, then the XML files they reach in the order read; large XML files are
    // left to the writer.
    std::vector<ReadFile> files;
};

// Runs every check on the top-level folder `folder_name` with the given entries (files
// and folders, in archive order), reading from below `source_folder`. TOC files are those
// directly in the folder. Files are read through `files`.
LoadCheckResult check_addon_loading(std::string_view folder_name,
                                    const std::filesystem::path& source_folder,
                                    const std::vector<FolderEntry>& entries,
                                    const LoadCheckOptions& options,
                                    const FileOps& files = system_file_ops());

// The TOC text as the build service writes it for a release: "@project-version@" becomes
// `version_text`, do-not-package blocks go, debug blocks are commented out and non-debug
// blocks uncommented. Line ends and every other byte stay.
std::string apply_packager_keywords(std::string_view toc_text, std::string_view version_text);

// --- reading the two file kinds, exposed for their own tests ------------------------------

// A file a TOC line names, as written (separators and case unchanged), without the load
// conditions at its end. `problem` is set instead for a line that cannot be read as a name.
struct TocLine {
    std::string name;
    std::string problem;
};

// Empty `name` and `problem` for a blank or comment line.
TocLine read_toc_line(std::string_view line);

struct XmlReference {
    std::string file;  // the file attribute, as written
    int line = 0;
};

struct XmlScan {
    std::vector<XmlReference> references;  // of <Script> and <Include>, in order
    int problem_line = 0;                  // 0: the whole text was read
    std::string problem;
};

XmlScan scan_xml_references(std::string_view text);

// --- a source that holds several addons -----------------------------------------------

// The folders directly in the source folder that each hold, directly, a TOC file fitting
// their own name; in list order. `entries` is the run's sorted list.
std::vector<std::string> addon_subfolders(const FileList& entries);

std::string several_addons_warning(const std::vector<std::string>& folders);

}  // namespace kistel
