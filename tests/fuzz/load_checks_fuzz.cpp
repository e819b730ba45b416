// The readers of the load checks: the XML scanner, the TOC line reader and the packager
// keywords, which must take any bytes without failing and keep their promises.
//
// Input: any bytes, taken as one XML file and as one TOC file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "addon/block_markers.h"
#include "judge/load_checks.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

int line_count(std::string_view text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void check_xml(std::string_view text) {
    const kistel::XmlScan scan = kistel::scan_xml_references(text);
    const int lines = line_count(text);
    if (scan.problem.empty()) {
        KISTEL_FUZZ_CHECK(scan.problem_line == 0, "line of no problem");
    } else {
        KISTEL_FUZZ_CHECK(scan.problem_line >= 1 && scan.problem_line <= lines,
                          "problem line outside the text");
    }
    int previous = 1;
    for (const kistel::XmlReference& reference : scan.references) {
        KISTEL_FUZZ_CHECK(!reference.file.empty(), "empty reference");
        KISTEL_FUZZ_CHECK(reference.line >= previous && reference.line <= lines,
                          "reference line out of order or outside the text");
        previous = reference.line;
    }
}

void check_toc(std::string_view text) {
    const std::string written = kistel::apply_packager_keywords(text, "v0001");
    if (kistel::addon::block_fault(text, kistel::addon::KeywordFile::toc)) {
        KISTEL_FUZZ_CHECK(written == text, "unpaired blocks written");
    } else {
        KISTEL_FUZZ_CHECK(written.find("@project-version@") == std::string::npos,
                          "version keyword left");
    }
    KISTEL_FUZZ_CHECK(line_count(written) <= line_count(text), "lines added");
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const kistel::TocLine read = kistel::read_toc_line(line);
        KISTEL_FUZZ_CHECK(read.name.empty() || read.problem.empty(), "name and problem both");
        if (!read.name.empty()) {
            KISTEL_FUZZ_CHECK(read.name.find('\n') == std::string::npos, "line feed in a name");
            KISTEL_FUZZ_CHECK(read.name.front() != ' ' && read.name.back() != ' ',
                              "blank around a name");
            KISTEL_FUZZ_CHECK(read.name.front() != '#', "comment read as a name");
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_xml(text);
    check_toc(text);
    return 0;
}
