#include "findings/findings.h"

#include <algorithm>
#include <iterator>

#include "findings/finding_text.h"

namespace kistel {

std::vector<Finding> Findings::all() const {
    std::vector<Finding> shown;
    for (const bool blocking : {true, false}) {
        std::vector<Finding> tier;
        for (const std::vector<Finding>& section : sections_) {
            for (const Finding& finding : section) {
                if (blocks_upload(finding.kind) == blocking) tier.push_back(finding);
            }
        }
        // Kinds in the order they first come; a stable sort keeps each kind's own order.
        std::vector<FindingKind> kinds;
        for (const Finding& finding : tier) {
            if (std::find(kinds.begin(), kinds.end(), finding.kind) == kinds.end()) {
                kinds.push_back(finding.kind);
            }
        }
        auto rank = [&](const Finding& finding) {
            return std::find(kinds.begin(), kinds.end(), finding.kind) - kinds.begin();
        };
        std::stable_sort(tier.begin(), tier.end(),
                         [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
        std::move(tier.begin(), tier.end(), std::back_inserter(shown));
    }
    return shown;
}

std::vector<std::string> Findings::warnings() const {
    std::vector<std::string> texts;
    for (const Finding& finding : all()) texts.push_back(finding_text(finding));
    return texts;
}

}  // namespace kistel
