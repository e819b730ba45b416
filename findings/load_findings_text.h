#pragma once

// The words for what the addon rules find: every warning of the load checks and the
// several-addons rule, as the run's result and the window show them. The findings' own
// lines take them from here (findings/finding_text.h).

#include <string>
#include <vector>

#include "addon/load_findings.h"
#include "addon/toc_file.h"
#include "addon/xml_references.h"

namespace kistel {

// Why a TOC line cannot be read as a file name; empty for none.
std::string toc_line_problem_text(addon::TocLineProblem problem);
// Which construct an XML file never closes; empty for none.
std::string xml_problem_text(addon::XmlProblem problem);

// The marker of the build service's block a missing file's line stands in, as its file
// writes it: "#@debug@" in a TOC file, "<!--@debug@-->" in an XML file.
std::string block_marker_text(const addon::LoadFinding& finding);

// One warning line.
std::string load_finding_text(const addon::LoadFinding& finding);

// The source folder holds the addons `folders` directly below it.
std::string several_addons_warning(const std::vector<std::string>& folders);

}  // namespace kistel
