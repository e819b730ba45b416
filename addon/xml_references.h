#pragma once

// The files an addon's XML file loads: the file attributes of its <Script> and <Include>
// tags, read by a scanner that knows just enough XML to skip what cannot hold them.

#include <string>
#include <string_view>
#include <vector>

namespace kistel::addon {

struct XmlReference {
    std::string file;  // the file attribute, as written, its entities decoded
    int line = 0;
    // The build service's block ("debug") that the reference stands in, between
    // "<!--@debug@-->" and "<!--@end-debug@-->": the innermost; empty outside one.
    std::string block = {};
};

// What ended a scan before the end of the text: a construct that is never closed.
enum class XmlProblem {
    none,
    comment_open,
    cdata_open,
    processing_instruction_open,
    declaration_open,
    tag_open,  // a start or end tag
    quote_open,
};

struct XmlScan {
    std::vector<XmlReference> references;  // of <Script> and <Include>, in order
    int problem_line = 0;                  // 0: the whole text was read
    XmlProblem problem = XmlProblem::none;
};

// Any bytes; a byte-order mark at the start is skipped. The references before a problem
// are kept.
XmlScan scan_xml_references(std::string_view text);

}  // namespace kistel::addon
