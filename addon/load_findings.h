#pragma once

// What the addon rules find wrong with one top-level folder, as values; the words for
// them are the caller's.

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "addon/block_markers.h"
#include "addon/packager_keywords.h"
#include "addon/toc_file.h"
#include "addon/xml_references.h"

namespace kistel::addon {

struct LoadFinding {
    enum class Kind {
        toc_unreadable,           // file: the TOC; cause
        toc_line,                 // file: the TOC; line, toc_problem
        xml_unreadable,           // file: the XML file; cause
        xml_problem,              // file: the XML file; line, xml_problem
        missing_file,             // file: the missing path; other: the TOC that loads it; block
        nested_addon,             // file: the folder below the top; other: the TOC it holds
        placeholders,             // file: the TOC; names: its keywords left
        kept_blocks,              // file: the TOC
        no_interface,             // file: the TOC
        flavour_interfaces_only,  // file: the TOC, without "## Interface:"; names: its
                                  // "## Interface-Type:" fields
        keywords_left,            // file: a .lua, .xml or .toc file in the archive; keywords
        toc_split,                // file: the TOC; names: the flavour TOCs made; count 1: left out
        unpaired_block,  // file: a .lua, .xml or .toc file a release keeps as it is; blocks
    };

    Kind kind = Kind::toc_unreadable;
    std::string file = {};
    std::string other = {};
    std::size_t line = 0;
    std::size_t count = 0;
    std::vector<std::string> names = {};
    std::string block = {};       // the build service's block ("do-not-package") its line is in
    std::string block_file = {};  // the XML file whose block that is; empty: the TOC file
    TocLineProblem toc_problem = TocLineProblem::none;
    XmlProblem xml_problem = XmlProblem::none;
    std::vector<KeywordLeft> keywords = {};
    BlockFault blocks = {};      // the markers that do not pair up
    std::error_code cause = {};  // what the system said when the file could not be read
};

}  // namespace kistel::addon
