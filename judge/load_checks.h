#pragma once

// What the game loads from one top-level folder of an addon archive: the files its TOC
// files and the XML files they reach name, addons nested where the game never looks, the
// build service's keywords and the game versions each TOC claims. Works on the folder's
// entry list alone and reads only TOC and XML files, each once, from their source paths.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon/folder_index.h"
#include "addon/packager_keywords.h"
#include "addon/xml_references.h"
#include "findings/load_findings_text.h"
#include "findings/pack_types.h"
#include "platform/file_ops.h"
#include "selection/file_entry.h"

namespace kistel {

// One entry of a top-level folder of the archive; the addon rules take the same entries.
using addon::FolderEntry;

struct LoadCheckOptions {
    // Write the TOC files as the build service would for a release.
    bool apply_keywords = false;
    std::string version_text;  // what "@project-version@" becomes, e.g. "v0007"
    // The other keywords' values; its version, when empty, is `version_text`.
    addon::ReleaseValues release = {};
    // The values of the TOC file at entry `index` that holds `bytes` (a library's own, the
    // file keywords of its own last commit), in place of `release`; asked only while the
    // check is made. Empty: `release` for every TOC.
    std::function<addon::ReleaseValues(std::size_t index, std::string_view bytes)> toc_values = {};
    // With the keywords applied: a TOC with "## Interface-Type:" lines is split into one
    // TOC per game flavour, as the package file's "enable-toc-creation" asks.
    bool split_tocs = false;
    // The package file's plain-copy patterns: a TOC file they name is written as it is.
    std::vector<std::string> plain_copy = {};
};

// A file the checks have read, with the bytes the archive is to hold, so that the writer
// takes them instead of reading the file a second time.
struct ReadFile {
    std::string path;  // inside the top-level folder
    std::string bytes;
    bool rewritten = false;  // differs from the source file: packager keywords applied
    // A TOC made by splitting the TOC `split_from` (a path in the same folder); it has no
    // source file of its own.
    std::string split_from = {};
    bool omitted = false;  // split into flavour TOCs, and left out of the archive itself
};

struct LoadCheckResult {
    std::vector<std::string> warnings;         // in the order of the checks
    std::vector<addon::LoadFinding> findings;  // what the warnings say, one for one
    // Every loaded file is there, no addon is hidden, no TOC file's blocks are unpaired.
    bool ready = true;
    std::vector<TocInterface> interfaces;  // one per TOC file at the folder's top
    // The TOC files, then the XML files they reach in the order read; large XML files are
    // left to the writer.
    std::vector<ReadFile> files;
};

// The checks of one top-level folder `folder_name`, with the given entries (files and
// folders, in archive order), reading from below `source_folder` through `files`. TOC
// files are those directly in the folder.
//
// In two halves, for a packing run: made, it has read the TOC files and applied the
// keywords, so that the archive can take them as they are to be written. Told to follow
// the given bytes, it follows what the TOC files load on a thread of its own while the
// writer hands over the bytes of the XML files it reads anyway; told that no more come, it
// judges, and `finish` waits for that and reads only what was not given.
class AddonLoadCheck {
  public:
    AddonLoadCheck(std::string_view folder_name, std::filesystem::path source_folder,
                   std::vector<FolderEntry> entries, LoadCheckOptions options,
                   const FileOps& files = system_file_ops());
    // Stops the thread that follows the given bytes, if there is one, unfinished.
    ~AddonLoadCheck();
    AddonLoadCheck(const AddonLoadCheck&) = delete;
    AddonLoadCheck& operator=(const AddonLoadCheck&) = delete;

    // The TOC files that could be read, with the bytes the archive is to hold.
    std::vector<ReadFile> toc_files() const;
    // Starts following what the TOC files load, taking XML bytes from `give_bytes`.
    void follow_given_bytes();
    // Whether the bytes of entry `index` are wanted: an XML file, while following.
    bool wants_bytes(std::size_t index) const;
    // The bytes of entry `index` exactly as the archive holds them; each entry once.
    void give_bytes(std::size_t index, std::string_view bytes);
    // Everything has been given: the thread goes on to judge while the caller does other
    // work.
    void no_more_bytes();
    // Every check; once only. Without following, everything is read and checked now, and
    // the result's `files` hold what was read; after following, they stay empty.
    LoadCheckResult finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Both halves at once: every check, reading each file it needs itself.
LoadCheckResult check_addon_loading(std::string_view folder_name,
                                    const std::filesystem::path& source_folder,
                                    const std::vector<FolderEntry>& entries,
                                    const LoadCheckOptions& options,
                                    const FileOps& files = system_file_ops());

// The TOC text as the build service writes it for a release (addon/packager_keywords.h).
using addon::apply_packager_keywords;

// --- reading the two file kinds, exposed for their own tests ------------------------------
// The readers of addon/toc_file.h and addon/xml_references.h, their problems in the words
// the warnings use.

// A file a TOC line names, as written (separators and case unchanged), without the load
// conditions at its end. `problem` is set instead for a line that cannot be read as a name.
struct TocLine {
    std::string name;
    std::string problem;
};

// Empty `name` and `problem` for a blank or comment line.
TocLine read_toc_line(std::string_view line);

using addon::XmlReference;

// The scan of addon/xml_references.h with its problem in words.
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

// several_addons_warning(folders) names them (findings/load_findings_text.h).

}  // namespace kistel
