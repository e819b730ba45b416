#include "engine/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kistel {
namespace {

Finding finding(std::string kind, std::string text, bool blocking = false) {
    return Finding{std::move(kind), {}, {}, std::move(text), blocking};
}

// The reasons not to upload come first; within each tier the sections keep their order and
// each kind stands together where it first comes, in the order it was found.
TEST(Findings, ReasonsFirstThenEachKindTogether) {
    Findings findings;
    findings.add(FindingSection::loading, finding("placeholders", "p1"));
    findings.add(FindingSection::loading, finding("missing_file", "f1", true));
    findings.add(FindingSection::package, finding("missing_move", "m1"));
    for (int i = 2; i <= 30; ++i) {
        // Many of two kinds in turn, so that sorting moves them about a lot.
        findings.add(FindingSection::loading, finding("placeholders", "p" + std::to_string(i)));
        findings.add(FindingSection::loading, finding("missing_move", "m" + std::to_string(i)));
    }
    findings.add(FindingSection::package, finding("missing_external", "e1", true));
    findings.add(FindingSection::structure, "structure text");
    EXPECT_FALSE(findings.ready());

    std::vector<std::string> expected = {"e1", "f1", "structure text", "m1"};
    for (int i = 2; i <= 30; ++i) expected.push_back("m" + std::to_string(i));
    for (int i = 1; i <= 30; ++i) expected.push_back("p" + std::to_string(i));
    EXPECT_EQ(findings.warnings(), expected);
    const std::vector<Finding> all = findings.all();
    EXPECT_EQ(all[2].kind, "structure");
    EXPECT_TRUE(all[0].blocking && all[1].blocking && !all[2].blocking);
}

TEST(Findings, ReadyUntilABlockingFindingOrAMark) {
    Findings findings;
    findings.add(FindingSection::versions, "nur ein Hinweis");
    EXPECT_TRUE(findings.ready());
    findings.mark_not_ready();
    EXPECT_FALSE(findings.ready());
}

}  // namespace
}  // namespace kistel
