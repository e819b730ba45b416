#pragma once

// One thing a run finds, as a value: an enumerated kind and the facts it is about. The
// steps that find something fill in the facts, the grouping works on them, and the words
// for a finding and the name of its kind that a program reads are made from them once,
// after the grouping (findings/finding_text.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon/load_findings.h"
#include "history/versions.h"

namespace kistel {

// In the order the findings are shown, within the reasons the archive is not ready and
// within the rest.
enum class FindingSection : std::size_t {
    structure,  // each top folder's TOC files, a doubled folder, a name that differs
    package,    // what the package file names that the source lacks
    names,      // entry names that fold together
    versions,   // archives and history lines the numbering passed over
    loading,    // what the game would load from each addon folder
    writing,    // files that changed while they were copied
    history,    // the history line that could not be written
};

// Every kind of finding, by section. Which facts of a Finding each kind fills is said
// beside it; the others stay empty.
enum class FindingKind {
    // `folder`: a top folder of the archive.
    no_toc,         // no TOC file directly in it; `among_several`
    toc_mismatch,   // no TOC file in it fits its name
    nested_folder,  // it holds a folder of its own name; `among_several`
    name_differs,   // the package folder, named otherwise than the project `other`

    // What the package file names.
    unreadable_key,        // `path`: the package file; `other`: a key it could not read
    missing_move,          // `path`: a move-folders source the source lacks; `comes_with`
    missing_external,      // `path`: a library the source lacks; `other`: where it would
                           // stand in the archive; `missing`
    external_not_fetched,  // `path`: a library; `reason`: why; `missing`
    external_local,        // the same, refused for its local address
    external_not_checked,  // the same, for a check that found it missing in the cache
    external_note,         // `path`: a fetched library; `reason`: the note on its fetch
    nolib_note,            // `path`: the archive without libraries; `reason`: what of it
    hosts_unreachable,     // `other`: the hosts that did not answer at all, ", "-joined;
                           // only beside a library they left out; `reason`: the front
                           // end's way to pack from the cache only, empty for none

    // Entry names.
    case_collision,         // `path` and the later `other` differ in ASCII letter case alone
    windows_name,           // `path`: a name Windows cannot create (`windows`), or one that
                            // a later `other` folds onto
    linked_folder,          // `path`: a link to a folder left out; `other`: its source path
    link_left_out,          // the same for a link to anything else
    special_file_left_out,  // the same for a device, pipe or socket

    skipped_version,  // `skipped`: a version number the numbering passed over

    // The load checks: `load`, in top folder `folder` (empty where `load.file` is an
    // archive path already), of the same kind.
    toc_unreadable,
    toc_line,
    xml_unreadable,
    xml_problem,
    missing_file,
    nested_addon,
    placeholders,
    kept_blocks,
    no_interface,
    flavour_interfaces_only,
    toc_split,
    keywords_left,
    unpaired_block,
    several_addons,  // `names`: the source's folders that each hold an addon
    block_files,     // `missing.count` files that lines of one packager block load; `folder`
                     // and `load` are the first of them
    moved_away,      // `path`: a folder move-folders took to `other`; `missing`

    changed_while_read,  // `path`: a file that changed while it was copied

    history,  // `path`: the history file; `reason`: why a line is missing from it
};

// The files the game loads that one cause takes along: a library the archive lacks, a
// folder a move took elsewhere.
struct MissingLoads {
    std::size_t count = 0;
    std::string first = {};      // the first of them, as an archive path
    std::string loaded_by = {};  // the file whose line loads it; may be empty
};

// A library the archive lacks that a move's folder would have come with.
struct AbsentLibrary {
    std::string path = {};                             // below the package folder
    FindingKind kind = FindingKind::missing_external;  // its own finding's kind
};

// Why Windows cannot create a name, or takes it for another one.
struct WindowsNameFault {
    enum class Kind {
        reserved_device_name,  // "aux.lua", "NUL.txt"
        control_character,
        forbidden_character,  // `character`, one of : * ? " < > |
        dot_or_space_at_end,
        folds_together,  // letter case beyond ASCII, or normalisation, joins two names
    };
    Kind kind = Kind::reserved_device_name;
    char character = 0;
};

struct Finding {
    FindingKind kind = FindingKind::no_toc;
    std::string folder = {};     // a top folder of the archive
    std::string path = {};       // the file, folder, library or entry name it is about
    std::string other = {};      // a second name or path, as the kind says
    std::string reason = {};     // a lower layer's words: why a library or a history line is
                                 // missing, a note on a fetch
    bool among_several = false;  // the archive has several top folders
    std::vector<std::string> names = {};  // folders that each hold an addon
    // The files a keyword left in stands in, as archive paths, once grouped; `load.keywords`
    // (or `load.names` for a TOC's placeholders) then hold that one keyword.
    std::vector<std::string> files = {};
    addon::LoadFinding load = {};                  // what a load check found
    MissingLoads missing = {};                     // what a library or a move takes along
    std::optional<AbsentLibrary> comes_with = {};  // the library a move's folder was to be in
    WindowsNameFault windows = {};
    SkippedVersion skipped = {};
};

// What each kind is: the name a program reads ("missing_file"), the section it is shown
// in, and whether it is a reason the archive is not ready for an upload.
std::string_view kind_name(FindingKind kind);
FindingSection section_of(FindingKind kind);
bool blocks_upload(FindingKind kind);
// The kind of that name; none for a name no kind has.
std::optional<FindingKind> kind_named(std::string_view name);

// The load checks' finding `load` of top folder `folder` (empty: its file is an archive
// path already), as a finding of the run.
FindingKind kind_of(addon::LoadFinding::Kind kind);
Finding load_check_finding(std::string folder, addon::LoadFinding load);
// The archive path of the file a load check's finding names: `load.file` in `folder`.
std::string archive_path_of(const Finding& finding);

}  // namespace kistel
