#include "addon/load_rules.h"

#include <iterator>

#include "addon/nested_addons.h"
#include "addon/toc_file.h"

namespace kistel::addon {

namespace {

void append(std::vector<LoadFinding>& to, std::vector<LoadFinding>&& from) {
    std::move(from.begin(), from.end(), std::back_inserter(to));
}

}  // namespace

FolderJudgement judge_folder(std::string_view folder_name, const std::vector<FolderEntry>& entries,
                             const std::vector<TocText>& tocs, bool keywords_applied,
                             LoadGraph& graph) {
    FolderJudgement judgement;
    std::vector<LoadFinding> keyword_findings;
    std::vector<LoadFinding> interface_findings;
    for (const TocText& text : tocs) {
        using Kind = LoadFinding::Kind;
        if (!text.bytes) {
            graph.add_problem({.kind = Kind::toc_unreadable, .file = text.name});
            continue;
        }
        TocFile toc = read_toc_file(*text.bytes, keywords_applied);
        graph.follow_toc(text.name, toc);
        if (!toc.placeholders.empty()) {
            keyword_findings.push_back(
                {.kind = Kind::placeholders, .file = text.name, .names = toc.placeholders});
        }
        if (toc.kept_blocks)
            keyword_findings.push_back({.kind = Kind::kept_blocks, .file = text.name});
        if (!toc.interface_values && !toc.flavour_interfaces.empty()) {
            // No client reads these as its own; only the build service's TOC split makes
            // a TOC per flavour with "## Interface:" from them.
            interface_findings.push_back({.kind = Kind::flavour_interfaces_only,
                                          .file = text.name,
                                          .names = toc.flavour_interfaces});
            judgement.ready = false;
        } else if (!toc.interface_values) {
            interface_findings.push_back({.kind = Kind::no_interface, .file = text.name});
        }
        judgement.interfaces.push_back(
            {text.name, std::move(toc.interface_values).value_or(std::vector<std::string>{})});
    }

    judgement.findings = std::move(graph.problems());
    judgement.findings.insert(judgement.findings.end(), graph.missing().begin(),
                              graph.missing().end());
    judgement.ready = judgement.ready && graph.nothing_missing();
    std::vector<LoadFinding> hidden = hidden_addons(folder_name, entries, graph);
    if (!hidden.empty()) judgement.ready = false;
    append(judgement.findings, std::move(hidden));
    append(judgement.findings, std::move(keyword_findings));
    append(judgement.findings, std::move(interface_findings));
    return judgement;
}

}  // namespace kistel::addon
