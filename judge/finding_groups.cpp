#include "judge/finding_groups.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "plan/archive_tree.h"

namespace kistel {

namespace {

// The game finds files in any letter case, so a TOC line may spell the folder otherwise.
bool lies_in(const std::string& file, const std::string& folder) {
    return !folder.empty() && is_at_or_below(to_lower_ascii(file), to_lower_ascii(folder));
}

// A missing file that a line inside a packager block ("#@do-not-package@") loads.
bool loaded_in_block(const Finding& finding) {
    return finding.kind == FindingKind::missing_file && !finding.load.block.empty();
}

// Loaded by lines of the same kind of block in the same TOC or XML file.
bool same_block(const Finding& a, const Finding& b) {
    return a.folder == b.folder && a.load.other == b.load.other && a.load.block == b.load.block &&
           a.load.block_file == b.load.block_file;
}

// The files that the lines of one packager block load are one line, which names the
// release build that leaves those lines out; never a move or a library, which a reader
// would otherwise set out to mend.
void group_block_files(std::vector<Finding>& loading) {
    std::vector<Finding> kept;
    kept.reserve(loading.size());
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // place in kept, count
    for (Finding& finding : loading) {
        if (loaded_in_block(finding)) {
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
                return same_block(kept[g.first], finding);
            });
            if (group != groups.end()) {
                ++group->second;
                continue;
            }
            groups.emplace_back(kept.size(), 1);
        }
        kept.push_back(std::move(finding));
    }
    for (const auto& [place, count] : groups) {
        if (count < 2) continue;
        kept[place].kind = FindingKind::block_files;
        kept[place].missing.count = count;
    }
    loading = std::move(kept);
}

// What explains missing files: a library the archive lacks, or a folder moved away.
struct Cause {
    std::string place;           // where its files would stand in the archive
    Finding* library = nullptr;  // the library's own finding; null for a move
    const FolderMove* move = nullptr;
    MissingLoads missing = {};
};

bool absent_library(FindingKind kind) {
    return kind == FindingKind::missing_external || kind == FindingKind::external_not_fetched ||
           kind == FindingKind::external_local || kind == FindingKind::external_not_checked;
}

// The libraries first, in the package file's order, then the moves.
std::vector<Cause> causes_of(const ArchivePlan& plan, std::vector<Finding>& package) {
    std::vector<Cause> causes;
    for (Finding& library : package) {
        if (library.kind == FindingKind::missing_external) {
            causes.push_back({library.other, &library});
        } else if (absent_library(library.kind)) {
            // Its path is below the package folder, where the moves that were made take it.
            causes.push_back(
                {path_after_moves(plan.package_name + "/" + library.path, plan.moved_away),
                 &library});
        }
    }
    for (const FolderMove& move : plan.moved_away) {
        if (!lies_in(move.target, move.source)) causes.push_back({move.source, nullptr, &move});
    }
    return causes;
}

// A move that found nothing because its folder was to come with a library says so.
void name_libraries_of_moves(std::vector<Finding>& package, const std::vector<Cause>& causes) {
    for (Finding& moved : package) {
        if (moved.kind != FindingKind::missing_move) continue;
        for (const Cause& cause : causes) {
            if (cause.library == nullptr || !lies_in(moved.path, cause.place)) continue;
            moved.comes_with = AbsentLibrary{cause.library->path, cause.library->kind};
            break;
        }
    }
}

// Takes each missing file below a cause's place out of `loading` and counts it there.
void take_along(std::vector<Finding>& loading, std::vector<Cause>& causes) {
    std::vector<Finding> kept;
    kept.reserve(loading.size());
    for (Finding& finding : loading) {
        const bool explained =
            finding.kind == FindingKind::missing_file && !loaded_in_block(finding);
        const std::string file = explained ? archive_path_of(finding) : std::string();
        const auto cause = std::find_if(causes.begin(), causes.end(), [&](const Cause& c) {
            return explained && lies_in(file, c.place);
        });
        if (cause == causes.end()) {
            kept.push_back(std::move(finding));
            continue;
        }
        if (cause->missing.count++ == 0) {
            cause->missing.first = file;
            cause->missing.loaded_by = finding.load.other;
        }
    }
    loading = std::move(kept);
}

}  // namespace

void group_missing_files(const ArchivePlan& plan, Findings& findings) {
    group_block_files(findings.section(FindingSection::loading));
    std::vector<Finding>& package = findings.section(FindingSection::package);
    std::vector<Cause> causes = causes_of(plan, package);
    name_libraries_of_moves(package, causes);
    if (causes.empty()) return;
    take_along(findings.section(FindingSection::loading), causes);
    for (Cause& cause : causes) {
        if (cause.missing.count == 0) continue;
        if (cause.library != nullptr) {
            cause.library->missing = std::move(cause.missing);
            continue;
        }
        findings.add(Finding{.kind = FindingKind::moved_away,
                             .path = cause.move->source,
                             .other = cause.move->target,
                             .missing = std::move(cause.missing)});
    }
}

}  // namespace kistel
