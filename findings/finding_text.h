#pragma once

// The words for every finding, and the form the run's result gives it: made here, once the
// findings are grouped, from the facts they hold.

#include <cstddef>
#include <string>
#include <vector>

#include "findings/finding.h"
#include "findings/pack_types.h"

namespace kistel {

// The line as shown.
std::string finding_text(const Finding& finding);

// The finding as the run's result lists it for a program: the name of its kind, the file
// (or package-file entry) it is about, more detail, the text, and whether it is a reason
// the archive is not ready.
ReportedFinding reported_finding(const Finding& finding);
std::vector<ReportedFinding> reported_findings(const std::vector<Finding>& findings);

// The line for `count` reasons of one kind, as the summary puts them together; empty for a
// kind that has none, whose first line then stands for the others.
std::string several_findings_text(FindingKind kind, std::size_t count);

}  // namespace kistel
