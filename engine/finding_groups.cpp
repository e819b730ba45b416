#include "engine/finding_groups.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "engine/archive_tree.h"

namespace kistel {

namespace {

// The game finds files in any letter case, so a TOC line may spell the folder otherwise.
bool lies_in(const std::string& file, const std::string& folder) {
    return !folder.empty() && is_at_or_below(to_lower_ascii(file), to_lower_ascii(folder));
}

std::string because_text(std::size_t count, const Finding& first) {
    const std::string example =
        first.file + (first.detail.empty() ? "" : ", geladen von " + first.detail);
    if (count == 1) {
        return " \u2013 deshalb fehlt " + first.file +
               (first.detail.empty() ? "" : " (geladen von " + first.detail + ")");
    }
    return " \u2013 deshalb fehlen " + std::to_string(count) +
           " Dateien, die geladen werden (z. B. " + example + ")";
}

struct Cause {
    Finding* finding = nullptr;  // the external's own line; null for a move, made below
    std::string place;           // where its files would stand in the archive
    const FolderMove* move = nullptr;
    std::size_t count = 0;
    Finding first;
};

// Loaded by a line inside a packager block ("#@do-not-package@"): its detail ends in the
// block's marker, after the TOC file's name.
std::size_t block_marker_at(const Finding& finding) {
    if (finding.kind != "missing_file") return std::string::npos;
    const std::size_t at = finding.detail.rfind("#@");
    return at != std::string::npos && finding.detail.ends_with("@") ? at : std::string::npos;
}

// The files that the lines of one packager block load are one line, which names the
// release build that leaves those lines out; never a move or a library, which a reader
// would otherwise set out to mend.
void group_block_files(Findings& findings) {
    std::vector<Finding>& loading = findings.section(FindingSection::loading);
    std::vector<Finding> kept;
    kept.reserve(loading.size());
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // place in kept, count
    for (Finding& finding : loading) {
        if (block_marker_at(finding) == std::string::npos) {
            kept.push_back(std::move(finding));
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return kept[g.first].detail == finding.detail;
        });
        if (group == groups.end()) {
            groups.emplace_back(kept.size(), 1);
            kept.push_back(std::move(finding));
        } else {
            ++group->second;
        }
    }
    for (const auto& [place, count] : groups) {
        if (count < 2) continue;
        Finding& first = kept[place];
        const std::size_t at = block_marker_at(first);
        const std::string toc = first.detail.substr(0, at == 0 ? 0 : at - 1);
        const std::string block = first.detail.substr(at);
        first.text = std::to_string(count) + " Dateien fehlen im Archiv, die Zeilen in einem " +
                     block + "-Block von " + toc + " laden (z. B. " + first.file +
                     "); ein Release-Build mit Packager-Schl\u00fcsselw\u00f6rtern l\u00e4sst "
                     "diese Zeilen weg.";
        first.kind = "block_files";
    }
    loading = std::move(kept);
}

}  // namespace

void group_missing_files(const ArchivePlan& plan, Findings& findings) {
    group_block_files(findings);
    std::vector<Cause> causes;
    for (Finding& external : findings.section(FindingSection::package)) {
        if (external.kind == "missing_external") {
            causes.push_back({&external, external.detail, nullptr, 0, {}});
        } else if (external.kind == "external_not_fetched" || external.kind == "external_local" ||
                   external.kind == "external_not_checked") {
            // Its path is below the package folder, where the moves that were made take it.
            const std::string place =
                path_after_moves(plan.package_name + "/" + external.file, plan.moved_away);
            causes.push_back({&external, place, nullptr, 0, {}});
        }
    }
    // A move that found nothing because its folder was to come with a library says so.
    for (Finding& moved : findings.section(FindingSection::package)) {
        if (moved.kind != "missing_move") continue;
        for (const Cause& cause : causes) {
            if (!lies_in(moved.file, cause.place)) continue;
            moved.text +=
                " \u2013 er k\u00e4me mit der externen Bibliothek " + cause.finding->file +
                (cause.finding->kind == "missing_external"       ? ", die fehlt"
                 : cause.finding->kind == "external_not_checked" ? ", die nicht geprüft wurde"
                                                                 : ", die nicht geholt wurde");
            break;
        }
    }
    for (const FolderMove& move : plan.moved_away) {
        if (!lies_in(move.target, move.source))
            causes.push_back({nullptr, move.source, &move, 0, {}});
    }
    if (causes.empty()) return;

    std::vector<Finding>& loading = findings.section(FindingSection::loading);
    std::vector<Finding> kept;
    kept.reserve(loading.size());
    for (Finding& finding : loading) {
        Cause* cause = nullptr;
        if (finding.kind == "missing_file" && block_marker_at(finding) == std::string::npos) {
            for (Cause& candidate : causes) {
                if (lies_in(finding.file, candidate.place)) {
                    cause = &candidate;
                    break;
                }
            }
        }
        if (cause == nullptr) {
            kept.push_back(std::move(finding));
            continue;
        }
        if (cause->count++ == 0) cause->first = finding;
    }
    loading = std::move(kept);

    for (Cause& cause : causes) {
        if (cause.count == 0) continue;
        const std::string because = because_text(cause.count, cause.first);
        if (cause.finding != nullptr) {
            cause.finding->text += because;
            continue;
        }
        findings.add(FindingSection::loading,
                     Finding{"moved_away", cause.move->source, cause.move->target,
                             "Ordner " + cause.move->source + " wurde per move-folders nach " +
                                 cause.move->target + " verschoben" + because,
                             true});
    }
}

}  // namespace kistel
