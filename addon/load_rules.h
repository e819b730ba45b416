#pragma once

// Every rule of what the game loads from one top-level folder, with the findings in the
// order they are shown: the problems met while following the TOC files (unreadable files,
// lines and XML that cannot be read), the missing files, the hidden addons, the build
// service's keywords left and the TOC files without game versions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon/folder_index.h"
#include "addon/load_findings.h"
#include "addon/load_graph.h"

namespace kistel::addon {

// A TOC file directly in the folder, as the archive is to hold it.
struct TocText {
    std::string name;
    std::optional<std::string_view> bytes;  // nothing: it could not be read
};

// The game versions one readable TOC file claims.
struct TocInterfaceValues {
    std::string toc;
    std::vector<std::string> values;  // of "## Interface:"; empty when it has none
};

struct FolderJudgement {
    std::vector<LoadFinding> findings;
    // Every loaded file is there, no addon is hidden, every TOC has a game version a
    // client reads.
    bool ready = true;
    std::vector<TocInterfaceValues> interfaces;  // in the order of `tocs`
};

// Follows `tocs` through `graph`, made over the folder's `entries`. `keywords_applied`:
// the TOC texts are written as for a release, so the build service's markers are gone.
FolderJudgement judge_folder(std::string_view folder_name, const std::vector<FolderEntry>& entries,
                             const std::vector<TocText>& tocs, bool keywords_applied,
                             LoadGraph& graph);

}  // namespace kistel::addon
