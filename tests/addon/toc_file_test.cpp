#include "addon/toc_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "addon/toc_field.h"
#include "addon/xml_references.h"

namespace kistel::addon {
namespace {

// What every reader of the fields takes a line for: only "##" with a colon makes a field,
// whose key and value lose the white space around them, the value keeping later colons.
TEST(TocField, KeyAndValueOfFieldLinesOnly) {
    using Field = std::optional<std::pair<std::string_view, std::string_view>>;
    const std::pair<std::string_view, Field> cases[] = {
        {"## Interface: 110000", Field{{"Interface", "110000"}}},
        {"  ##Title:Mein Addon  ", Field{{"Title", "Mein Addon"}}},
        {"## X-Website: https://example.org/a", Field{{"X-Website", "https://example.org/a"}}},
        {"## Notes:\t\r", Field{{"Notes", ""}}},
        {"##: leer", Field{{"", "leer"}}},
        {"## Interface 110000", std::nullopt},
        {"# Interface: 110000", std::nullopt},
        {"Core.lua", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, field] : cases) {
        EXPECT_EQ(toc_field(line), field) << line;
    }
}

TEST(TocFile, LinesKeepTheirNumbersPastBlankAndCommentLines) {
    const TocFile toc = read_toc_file(
        "\xEF\xBB\xBF## Interface: 1\r\n# Libs\\x.lua\r\n\r\nCore.lua\r\n"
        "[AllowLoadGameType mainline]\r\nLocales\\deDE.lua [AllowLoadTextLocale deDE]",
        false);
    std::vector<std::tuple<std::size_t, std::string, TocLineProblem>> lines;
    for (const NumberedTocLine& line : toc.lines) {
        lines.emplace_back(line.number, line.line.name, line.line.problem);
    }
    EXPECT_EQ(lines, (std::vector<std::tuple<std::size_t, std::string, TocLineProblem>>{
                         {4, "Core.lua", TocLineProblem::none},
                         {5, "", TocLineProblem::condition_without_name},
                         {6, "Locales\\deDE.lua", TocLineProblem::none}}));
}

TEST(TocFile, VariablesWrittenOutForEveryClientTheConditionsAllow) {
    struct Case {
        std::string line;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"Loc\\[TextLocale].lua [AllowLoadTextLocale deDE, frFR]",
         {"Loc\\deDE.lua", "Loc\\frFR.lua"}},
        {"Loc\\[textlocale].lua [AllowLoadTextLocale enUS enGB]",
         {"Loc\\enUS.lua", "Loc\\enGB.lua"}},
        // Without a condition that lists them, a variable stands for any file.
        {"Loc\\[TextLocale].lua", {"Loc\\[TextLocale].lua"}},
        {"Init_[Game].lua [AllowLoadGameType standard, mists]",
         {"Init_Standard.lua", "Init_Mists.lua"}},
        {"Libs\\[Family]\\Lib.lua [AllowLoadGameType mainline, vanilla, cata]",
         {"Libs\\Mainline\\Lib.lua", "Libs\\Classic\\Lib.lua"}},
        // A family names no single game.
        {"Init_[Game].lua [AllowLoadGameType mainline]", {"Init_[Game].lua"}},
        {"[Family]\\[TextLocale].lua [AllowLoadGameType classic][AllowLoadTextLocale deDE, esES]",
         {"Classic\\deDE.lua", "Classic\\esES.lua"}},
        {"Core.lua [AllowLoadTextLocale deDE]", {"Core.lua"}},
    };
    for (const Case& c : cases) {
        const TocFile toc = read_toc_file(c.line + "\n", false);
        std::vector<std::string> names;
        for (const NumberedTocLine& line : toc.lines) {
            EXPECT_EQ(line.number, 1u) << c.line;
            names.push_back(line.line.name);
        }
        EXPECT_EQ(names, c.names) << c.line;
    }
}

TEST(TocFile, LinesKnowTheBuildServiceBlockTheyStandIn) {
    const TocFile toc = read_toc_file(
        "a.lua\n#@do-not-package@\nb.lua\n#@debug@\nc.lua\n#@end-debug@\nd.lua\n"
        "#@end-do-not-package@\n#@non-debug@\n# e.lua\n#@end-non-debug@\nf.lua\n",
        false);
    std::vector<std::pair<std::string, std::string>> lines;
    for (const NumberedTocLine& line : toc.lines) lines.emplace_back(line.line.name, line.block);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"a.lua", ""},
                                                                       {"b.lua", "do-not-package"},
                                                                       {"c.lua", "debug"},
                                                                       {"d.lua", "do-not-package"},
                                                                       {"f.lua", ""}}));
}

TEST(TocFile, InterfaceValuesOfTheFirstField) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string>> values;
    };
    using Values = std::vector<std::string>;
    const std::vector<Case> cases = {
        {"## Interface: 110002, 40401 ,11505\n", Values{"110002", "40401", "11505"}},
        {"##interface :1\n", Values{"1"}},
        {"  ## INTERFACE: 5\r\n", Values{"5"}},
        {"## Title: x\n## Interface: 2\n## Interface: 3\n", Values{"2"}},
        // The first field decides even when it is empty.
        {"## Interface:\n## Interface: 2\n", std::nullopt},
        {"## Interface: , ,\n", std::nullopt},
        {"Interface: 3\n", std::nullopt},
        {"## InterfaceVersion: 3\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_toc_file(c.text, false).interface_values, c.values);
    }
}

TEST(TocFile, PlaceholdersLeftInFieldsEachOnce) {
    const TocFile toc = read_toc_file(
        "## Title: @project-version@ @foo-1@\n"
        "## Notes: @project-version@ and @x y@ @@ a@b\n"
        "Core.lua @in-a-file-line@\n"
        "# @in-a-comment@\n",
        false);
    EXPECT_EQ(toc.placeholders, (std::vector<std::string>{"@project-version@", "@foo-1@"}));
}

TEST(TocFile, BlockMarkersKeptUnlessWritingActedOnThem) {
    struct Case {
        const char* text;
        bool keywords_applied;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"#@debug@\nx.lua\n#@end-debug@\n", false, true},
        {"#@debug@\nx.lua\n#@end-debug@\n", true, false},
        {"  #@NON-DEBUG@ \r\n#@end-non-debug@\n", true, false},
        {"#@do-not-package@\n", true, false},
        {"#@retail@\n#@end-retail@\n", true, false},
        {"#@non-version-cata@\n#@end-non-version-cata@\n", true, false},
        {"#@my-block@\n#@end-my-block@\n", true, true},
        {"# @debug@\n", false, false},
        {"#@debug@ x.lua\n", false, false},
        {"#@de bug@\n", false, false},
        {"x.lua\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.keywords_applied);
        EXPECT_EQ(read_toc_file(c.text, c.keywords_applied).kept_blocks, c.kept);
    }
}

// The problems the readers give as kinds; the words for them are made elsewhere, so the
// kinds themselves must tell the constructs apart.
TEST(XmlReferences, EachUnclosedConstructHasItsOwnProblem) {
    struct Case {
        const char* text;
        XmlProblem problem;
        int line;
    };
    const std::vector<Case> cases = {
        {"<Ui>\n<!-- x", XmlProblem::comment_open, 2},
        {"<Ui><![CDATA[ x", XmlProblem::cdata_open, 1},
        {"\n\n<?xml version=\"1.0\"", XmlProblem::processing_instruction_open, 3},
        {"<!DOCTYPE ui", XmlProblem::declaration_open, 1},
        {"<Ui>\n</Ui", XmlProblem::tag_open, 2},
        {"<Frame name=\"F\"\n", XmlProblem::tag_open, 1},
        {"<Script\n\nfile='a.lua/>", XmlProblem::quote_open, 3},
        {"<Ui/>", XmlProblem::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const XmlScan scan = scan_xml_references(c.text);
        EXPECT_EQ(scan.problem, c.problem);
        EXPECT_EQ(scan.problem_line, c.line);
    }
}

}  // namespace
}  // namespace kistel::addon
