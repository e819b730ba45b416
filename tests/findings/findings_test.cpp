#include "findings/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kistel {
namespace {

Finding finding(FindingKind kind, std::string label) {
    return Finding{.kind = kind, .path = std::move(label)};
}

std::vector<std::string> labels(const std::vector<Finding>& findings) {
    std::vector<std::string> found;
    for (const Finding& f : findings) found.push_back(f.path);
    return found;
}

// The reasons not to upload come first; within each tier the sections keep their order and
// each kind stands together where it first comes, in the order it was found.
TEST(Findings, ReasonsFirstThenEachKindTogether) {
    Findings findings;
    findings.add(finding(FindingKind::placeholders, "p1"));
    findings.add(finding(FindingKind::missing_file, "f1"));
    findings.add(finding(FindingKind::missing_move, "m1"));
    for (int i = 2; i <= 30; ++i) {
        // Many of two kinds in turn, so that sorting moves them about a lot.
        findings.add(finding(FindingKind::placeholders, "p" + std::to_string(i)));
        findings.add(finding(FindingKind::no_interface, "n" + std::to_string(i)));
    }
    findings.add(finding(FindingKind::missing_external, "e1"));
    findings.add(finding(FindingKind::name_differs, "d1"));
    EXPECT_FALSE(findings.ready());

    std::vector<std::string> expected = {"e1", "f1", "d1", "m1"};
    for (int i = 1; i <= 30; ++i) expected.push_back("p" + std::to_string(i));
    for (int i = 2; i <= 30; ++i) expected.push_back("n" + std::to_string(i));
    const std::vector<Finding> all = findings.all();
    EXPECT_EQ(labels(all), expected);
    EXPECT_EQ(all[2].kind, FindingKind::name_differs);
    EXPECT_EQ(findings.warnings().size(), all.size());
}

TEST(Findings, ReadyUntilABlockingFindingOrAMark) {
    Findings findings;
    findings.add({.kind = FindingKind::skipped_version});
    findings.add(finding(FindingKind::external_note, "Libs/A"));
    EXPECT_TRUE(findings.ready());
    findings.mark_not_ready();
    EXPECT_FALSE(findings.ready());

    Findings blocked;
    blocked.add(finding(FindingKind::moved_away, "Pack/Libs"));
    EXPECT_FALSE(blocked.ready());
}

}  // namespace
}  // namespace kistel
