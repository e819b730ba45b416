#include "addon/packager_keywords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "addon/block_markers.h"

namespace kistel::addon {
namespace {

ReleaseValues values_for(Flavour flavour = Flavour::retail) {
    ReleaseValues values;
    values.version = "v0007";
    values.date_iso = "2026-12-21T22:40:05Z";
    values.date_integer = "20261221224005";
    values.timestamp = "1798152005";
    values.build_date_iso = "2026-12-21T22:40:05Z";
    values.build_date_integer = "20261221224005";
    values.build_timestamp = "1798152005";
    values.flavour = flavour;
    return values;
}

struct Case {
    const char* label;
    KeywordFile kind;
    std::string source;
    std::string written;
    Flavour flavour = Flavour::retail;
};

TEST(ReleaseKeywords, EachBlockFormWrittenAsTheBuildServiceDocumentsIt) {
    const KeywordFile lua = KeywordFile::lua;
    const KeywordFile xml = KeywordFile::xml;
    const KeywordFile toc = KeywordFile::toc;
    const std::vector<Case> cases = {
        // Lua
        {"lua debug becomes a long comment", lua, "a()\n--@debug@\nprint(1)\n--@end-debug@\nb()\n",
         "a()\n--[===[@debug@\nprint(1)\n--@end-debug@]===]\nb()\n"},
        {"lua non-debug is opened", lua, "--[===[@non-debug@\nx = 1\n--@end-non-debug@]===]\n",
         "--@non-debug@\nx = 1\n--@end-non-debug@\n"},
        {"lua do-not-package removed with its lines", lua,
         "a()\n  --@do-not-package@\nsecret()\n--@end-do-not-package@  \nb()\n", "a()\nb()\n"},
        {"lua do-not-package after code keeps the code", lua,
         "a() --@do-not-package@\nx()\n--@end-do-not-package@ b()\n", "a()  b()\n"},
        {"lua do-not-package left open removes the rest", lua, "a()\n--@do-not-package@\nx()\n",
         "a()\n"},
        {"lua alpha is off in a release", lua, "--@alpha@\nx\n--@end-alpha@\n",
         "--[===[@alpha@\nx\n--@end-alpha@]===]\n"},
        {"lua retail block runs in a retail build", lua, "--@retail@\nx\n--@end-retail@\n",
         "--@retail@\nx\n--@end-retail@\n"},
        {"lua non-retail stays commented in a retail build", lua,
         "--[===[@non-retail@\nx\n--@end-non-retail@]===]\n",
         "--[===[@non-retail@\nx\n--@end-non-retail@]===]\n"},
        {"lua classic blocks off in a retail build", lua,
         "--@version-classic@\nc\n--@end-version-classic@\n--[===[@non-version-classic@\nr\n"
         "--@end-non-version-classic@]===]\n",
         "--[===[@version-classic@\nc\n--@end-version-classic@]===]\n--@non-version-classic@\nr\n"
         "--@end-non-version-classic@\n"},
        {"lua every flavour keyword off but retail", lua,
         "--@version-bcc@\n--@end-version-bcc@\n--@version-wrath@\n--@end-version-wrath@\n"
         "--@version-cata@\n--@end-version-cata@\n--@version-mists@\n--@end-version-mists@\n"
         "--@version-retail@\n--@end-version-retail@\n",
         "--[===[@version-bcc@\n--@end-version-bcc@]===]\n--[===[@version-wrath@\n"
         "--@end-version-wrath@]===]\n--[===[@version-cata@\n--@end-version-cata@]===]\n"
         "--[===[@version-mists@\n--@end-version-mists@]===]\n--@version-retail@\n"
         "--@end-version-retail@\n"},
        {"lua cata build", lua,
         "--@version-cata@\nc\n--@end-version-cata@\n--@retail@\nr\n--@end-retail@\n",
         "--@version-cata@\nc\n--@end-version-cata@\n--[===[@retail@\nr\n--@end-retail@]===]\n",
         Flavour::cata},
        {"lua debug inside do-not-package goes with it", lua,
         "--@do-not-package@\n--@debug@\nx\n--@end-debug@\n--@end-do-not-package@\ny\n", "y\n"},
        {"lua CR LF kept", lua,
         "--@debug@\r\nx\r\n--@end-debug@\r\n--@do-not-package@\r\nq\r\n"
         "--@end-do-not-package@\r\nz\r\n",
         "--[===[@debug@\r\nx\r\n--@end-debug@]===]\r\nz\r\n"},
        {"lua unknown and spaced markers stay", lua, "--@foo@\n-- @debug@\n--@de bug@\n",
         "--@foo@\n-- @debug@\n--@de bug@\n"},
        {"lua simple keywords", lua,
         "v = \"@project-version@\" -- @project-date-iso@ @project-date-integer@ "
         "@project-timestamp@ @build-date-iso@ @project-hash@",
         "v = \"v0007\" -- 2026-12-21T22:40:05Z 20261221224005 1798152005 "
         "2026-12-21T22:40:05Z @project-hash@"},
        // XML
        {"xml debug commented", xml,
         "<Ui>\n<!--@debug@-->\n<Script file=\"d.lua\"/>\n"
         "<!--@end-debug@-->\n</Ui>\n",
         "<Ui>\n<!--@debug@\n<Script file=\"d.lua\"/>\n@end-debug@-->\n</Ui>\n"},
        {"xml non-debug opened", xml,
         "<!--@non-debug@\n<Script file=\"r.lua\"/>\n@end-non-debug@-->\n",
         "<!--@non-debug@-->\n<Script file=\"r.lua\"/>\n<!--@end-non-debug@-->\n"},
        {"xml do-not-package removed", xml,
         "<Ui>\n\t<!--@do-not-package@-->\n\t<Script file=\"dev.lua\"/>\n"
         "\t<!--@end-do-not-package@-->\n</Ui>\n",
         "<Ui>\n</Ui>\n"},
        {"xml non-retail stays in a retail build", xml,
         "<!--@non-retail@\n<Script file=\"c.lua\"/>\n@end-non-retail@-->\n",
         "<!--@non-retail@\n<Script file=\"c.lua\"/>\n@end-non-retail@-->\n"},
        {"xml classic build opens non-retail", xml,
         "<!--@non-retail@\n<Script file=\"c.lua\"/>\n@end-non-retail@-->\n",
         "<!--@non-retail@-->\n<Script file=\"c.lua\"/>\n<!--@end-non-retail@-->\n",
         Flavour::classic},
        {"xml version keyword", xml, "<!-- @project-version@ -->", "<!-- v0007 -->"},
        // TOC
        {"toc retail build drops classic lines", toc,
         "#@version-classic@\n## Interface: 11507\n#@end-version-classic@\n#@non-version-classic@\n"
         "# ## Interface: 110205\n#@end-non-version-classic@\n",
         "#@version-classic@\n# ## Interface: 11507\n#@end-version-classic@\n"
         "#@non-version-classic@\n## Interface: 110205\n#@end-non-version-classic@\n"},
        {"toc nested blocks", toc,
         "#@retail@\nr.lua\n#@debug@\nd.lua\n#@end-debug@\n#@end-retail@\nz.lua\n",
         "#@retail@\nr.lua\n#@debug@\n# d.lua\n#@end-debug@\n#@end-retail@\nz.lua\n"},
        {"toc dates", toc, "## X-Date: @project-date-iso@\r\n",
         "## X-Date: 2026-12-21T22:40:05Z\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(apply_release_keywords(c.source, c.kind, values_for(c.flavour)), c.written);
    }
}

// Markers that do not pair up would leave a Lua long comment or an XML comment open, or
// end it in the wrong place, and comment out a TOC to its end: such a file is named with
// the marker at fault and written as it is. Markers that pair up, nested or one after the
// other, are written as before.
// An alpha build runs the alpha blocks; the archive without libraries loses the
// no-lib-strip blocks with their markers, as do-not-package blocks go.
TEST(ReleaseKeywords, AlphaBuildsAndTheArchiveWithoutLibraries) {
    struct Case {
        const char* what;
        KeywordFile kind;
        bool alpha;
        bool nolib;
        std::string source;
        std::string written;
    };
    const std::string lua =
        "a()\n--@alpha@\nal()\n--@end-alpha@\n--[===[@non-alpha@\nre()\n--@end-non-alpha@]===]\n"
        "--@no-lib-strip@\nlib()\n--@end-no-lib-strip@\nz()\n";
    const std::string xml =
        "<Ui>\n<!--@no-lib-strip@-->\n<Include file=\"Libs\\Libs.xml\"/>\n"
        "<!--@end-no-lib-strip@-->\n<!--@alpha@-->\n<Script file=\"a.lua\"/>\n"
        "<!--@end-alpha@-->\n</Ui>\n";
    const std::string toc =
        "## Interface: 110002\n#@no-lib-strip@\nLibs\\LibStub.lua\n#@end-no-lib-strip@\n"
        "#@alpha@\nAlpha.lua\n#@end-alpha@\n#@non-alpha@\n# Release.lua\n#@end-non-alpha@\n";
    const Case cases[] = {
        {"lua release", KeywordFile::lua, false, false, lua,
         "a()\n--[===[@alpha@\nal()\n--@end-alpha@]===]\n--@non-alpha@\nre()\n"
         "--@end-non-alpha@\n--@no-lib-strip@\nlib()\n--@end-no-lib-strip@\nz()\n"},
        {"lua alpha", KeywordFile::lua, true, false, lua, lua},
        {"lua alpha without libraries", KeywordFile::lua, true, true, lua,
         "a()\n--@alpha@\nal()\n--@end-alpha@\n--[===[@non-alpha@\nre()\n"
         "--@end-non-alpha@]===]\nz()\n"},
        {"xml release without libraries", KeywordFile::xml, false, true, xml,
         "<Ui>\n<!--@alpha@\n<Script file=\"a.lua\"/>\n@end-alpha@-->\n</Ui>\n"},
        {"xml alpha", KeywordFile::xml, true, false, xml, xml},
        {"toc release", KeywordFile::toc, false, false, toc,
         "## Interface: 110002\n#@no-lib-strip@\nLibs\\LibStub.lua\n#@end-no-lib-strip@\n"
         "#@alpha@\n# Alpha.lua\n#@end-alpha@\n#@non-alpha@\nRelease.lua\n#@end-non-alpha@\n"},
        {"toc alpha without libraries", KeywordFile::toc, true, true, toc,
         "## Interface: 110002\n#@alpha@\nAlpha.lua\n#@end-alpha@\n#@non-alpha@\n# Release.lua\n"
         "#@end-non-alpha@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseValues values = values_for();
        values.alpha = c.alpha;
        values.nolib = c.nolib;
        EXPECT_EQ(apply_release_keywords(c.source, c.kind, values), c.written);
    }
}

TEST(ReleaseKeywords, UnpairedBlocksLeaveTheFileAsItIs) {
    using enum BlockFaultKind;
    const KeywordFile lua = KeywordFile::lua;
    const KeywordFile xml = KeywordFile::xml;
    const KeywordFile toc = KeywordFile::toc;
    struct UnpairedCase {
        const char* label;
        KeywordFile kind;
        std::string source;
        std::optional<BlockFault> fault;  // none: the blocks pair up
        std::string written = {};         // then: the release
    };
    const std::vector<UnpairedCase> cases = {
        {"lua debug never closed", lua, "local x = 1\n--@debug@\nprint(x)\n\nlocal y = 2\n",
         BlockFault{unclosed, "--@debug@", 2}},
        {"lua blocks crossed", lua,
         "a = 1\n--@debug@\nb = 2\n--@alpha@\nc = 3\n--@end-debug@\nd = 4\n--@end-alpha@\n",
         BlockFault{crossed, "--@end-debug@", 6, "--@alpha@", 4}},
        {"lua end marker of a misspelt block", lua, "--@debg@\nprint(1)\n--@end-debug@\n",
         BlockFault{stray_end, "--@end-debug@", 3}},
        {"lua end marker inside a do-not-package block goes with it", lua,
         "--@debug@\na()\n--@do-not-package@\n--@end-debug@\n--@end-do-not-package@\n",
         BlockFault{crossed, "--@end-debug@", 4, "--@do-not-package@", 3}},
        {"lua block open before a do-not-package block left open", lua,
         "--@debug@\na()\n--@do-not-package@\nb()\n", BlockFault{unclosed, "--@debug@", 1}},
        {"lua commented form counts too", lua, "x()\r\n--[===[@non-debug@\r\ny()\r\n",
         BlockFault{unclosed, "--[===[@non-debug@", 2}},
        {"xml debug never closed", xml, "<Ui>\n<!--@debug@-->\n<Script file=\"d.lua\"/>\n</Ui>\n",
         BlockFault{unclosed, "<!--@debug@-->", 2}},
        {"xml end marker alone", xml,
         "<Ui>\n\t<Script file=\"a.lua\"/>\n\t<!--@end-debug@-->\n</Ui>",
         BlockFault{stray_end, "<!--@end-debug@-->", 3}},
        {"toc debug never closed", toc,
         "\xEF\xBB\xBF## Interface: 110002\r\n## Interface-Cata: 40402\r\n  #@debug@ \r\n"
         "x.lua\r\ny.lua",
         BlockFault{unclosed, "#@debug@", 3}},
        {"toc blocks crossed", toc,
         "## Interface-Cata: 40402\n#@debug@\na.lua\n#@ALPHA@\nb.lua\n#@end-debug@\nc.lua\n"
         "#@end-alpha@\n",
         BlockFault{crossed, "#@end-debug@", 6, "#@ALPHA@", 4}},
        // Pairing up.
        {"lua nested and one after the other", lua,
         "--@retail@\nr()\n--@debug@\nd()\n--@end-debug@\n--@end-retail@\n--@alpha@\na()\n"
         "--@end-alpha@\n--[===[@non-debug@\nn()\n--@end-non-debug@]===]\nv = "
         "\"@project-version@\"\n",
         std::nullopt,
         "--@retail@\nr()\n--[===[@debug@\nd()\n--@end-debug@]===]\n--@end-retail@\n--[===[@alpha@"
         "\n"
         "a()\n--@end-alpha@]===]\n--@non-debug@\nn()\n--@end-non-debug@\nv = \"v0007\"\n"},
        {"lua what a do-not-package block removes is not looked at", lua,
         "--@debug@\n--@do-not-package@\n--@end-alpha@\n--@retail@\n--@end-do-not-package@\n"
         "--@end-debug@\nx()\n",
         std::nullopt, "--[===[@debug@\n--@end-debug@]===]\nx()\n"},
        {"lua markers of unknown blocks are no blocks", lua,
         "--@foo@\n--@debug@\nx()\n--@end-debug@\n", std::nullopt,
         "--@foo@\n--[===[@debug@\nx()\n--@end-debug@]===]\n"},
        {"xml nested and one after the other", xml,
         "<Ui>\n<!--@retail@-->\n<!--@debug@-->\n<Script file=\"d.lua\"/>\n<!--@end-debug@-->\n"
         "<!--@end-retail@-->\n<!--@alpha@-->\n<Script "
         "file=\"a.lua\"/>\n<!--@end-alpha@-->\n</Ui>\n",
         std::nullopt,
         "<Ui>\n<!--@retail@-->\n<!--@debug@\n<Script file=\"d.lua\"/>\n@end-debug@-->\n"
         "<!--@end-retail@-->\n<!--@alpha@\n<Script file=\"a.lua\"/>\n@end-alpha@-->\n</Ui>\n"},
        {"toc nested and one after the other", toc,
         "#@retail@\nr.lua\n#@debug@\nd.lua\n#@end-debug@\n#@end-retail@\n#@alpha@\na.lua\n"
         "#@end-alpha@\n",
         std::nullopt,
         "#@retail@\nr.lua\n#@debug@\n# d.lua\n#@end-debug@\n#@end-retail@\n#@alpha@\n# a.lua\n"
         "#@end-alpha@\n"},
    };
    auto fields = [](const BlockFault& f) {
        return std::tuple(f.kind, f.marker, f.line, f.inner, f.inner_line);
    };
    for (const UnpairedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<BlockFault> fault = block_fault(c.source, c.kind);
        ASSERT_EQ(fault.has_value(), c.fault.has_value());
        const std::string written = apply_release_keywords(c.source, c.kind, values_for());
        if (!c.fault) {
            EXPECT_EQ(written, c.written);
            continue;
        }
        EXPECT_EQ(fields(*fault), fields(*c.fault));
        EXPECT_EQ(written, c.source);
        if (c.kind == toc) {
            // Nor is a flavour TOC made from it.
            const TocSplit split = split_toc("MyAddon.toc", c.source, values_for());
            EXPECT_TRUE(split.files.empty());
            EXPECT_TRUE(split.keep_original);
        }
    }
}

TEST(ReleaseKeywords, EmptyValuesLeaveTheirKeywords) {
    ReleaseValues values;
    values.version = "v1";
    EXPECT_EQ(apply_release_keywords("@project-version@ @project-date-iso@ @@project-version@",
                                     KeywordFile::lua, values),
              "v1 @project-date-iso@ @v1");
    values.hash = "0123456789abcdef0123456789abcdef01234567";
    values.author = "Ann";
    EXPECT_EQ(
        apply_release_keywords("@project-hash@ by @project-author@", KeywordFile::xml, values),
        "0123456789abcdef0123456789abcdef01234567 by Ann");
}

TEST(ReleaseKeywords, DateTexts) {
    const DateTexts epoch = date_texts(0);
    EXPECT_EQ(epoch.iso, "1970-01-01T00:00:00Z");
    EXPECT_EQ(epoch.integer, "19700101000000");
    EXPECT_EQ(epoch.timestamp, "0");
    const DateTexts later = date_texts(1209663296);  // the timestamp of the build service's example
    EXPECT_EQ(later.iso, "2008-05-01T17:34:56Z");
    EXPECT_EQ(later.integer, "20080501173456");
    EXPECT_EQ(later.timestamp, "1209663296");
    EXPECT_EQ(date_texts(951825600).iso, "2000-02-29T12:00:00Z");
}

TEST(ReleaseKeywords, FileKinds) {
    EXPECT_EQ(keyword_file_kind("Core/Init.LUA"), KeywordFile::lua);
    EXPECT_EQ(keyword_file_kind("ui.xml"), KeywordFile::xml);
    EXPECT_EQ(keyword_file_kind("A_Mainline.toc"), KeywordFile::toc);
    EXPECT_EQ(keyword_file_kind("readme.md"), std::nullopt);
    EXPECT_EQ(keyword_file_kind("lua"), std::nullopt);
}

TEST(TocSplit, OneTocPerFlavourLine) {
    struct SplitCase {
        const char* label;
        std::string text;
        std::vector<std::pair<std::string, std::string>> files;
        bool keep_original;
    };
    const std::vector<SplitCase> cases = {
        {"base interface kept, flavour lines become files",
         "## Interface: 110205\n## Interface-Classic: 11507\n## Interface-Cata: 40402\n"
         "#@version-classic@\nClassic.lua\n#@end-version-classic@\nCore.lua\n",
         {{"MyAddon_Vanilla.toc",
           "## Interface: 11507\n## Interface-Classic: 11507\n## Interface-Cata: 40402\n"
           "#@version-classic@\nClassic.lua\n#@end-version-classic@\nCore.lua\n"},
          {"MyAddon_Cata.toc",
           "## Interface: 40402\n## Interface-Classic: 11507\n## Interface-Cata: 40402\n"
           "#@version-classic@\n# Classic.lua\n#@end-version-classic@\nCore.lua\n"}},
         true},
        {"only flavour lines: the original is left out, the field goes first",
         "## Title: T\r\n## Interface-Mainline: 110205, 110207\r\n## Interface-Vanilla: "
         "11507\r\n## Interface-TBC: 20505\r\n## Interface-Wrath: 30405\r\n"
         "## Interface-Mists: 50502\r\n## Interface-Nonsense: 1\r\n",
         {{"MyAddon_Mainline.toc",
           "## Title: T\r\n## Interface: 110205, 110207\r\n## Interface-Mainline: 110205, "
           "110207\r\n## Interface-Vanilla: 11507\r\n## Interface-TBC: 20505\r\n"
           "## Interface-Wrath: 30405\r\n## Interface-Mists: 50502\r\n"
           "## Interface-Nonsense: 1\r\n"},
          {"MyAddon_Vanilla.toc", ""},
          {"MyAddon_TBC.toc", ""},
          {"MyAddon_Wrath.toc", ""},
          {"MyAddon_Mists.toc", ""}},
         false},
        {"no flavour lines: nothing to split", "## Interface: 1\nCore.lua\n", {}, true},
        {"an empty value is no line", "## Interface-Cata:\n", {}, true},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TocSplit split = split_toc("MyAddon.toc", c.text, values_for());
        EXPECT_EQ(split.keep_original, c.keep_original);
        ASSERT_EQ(split.files.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(split.files[i].name, c.files[i].first);
            if (!c.files[i].second.empty()) {
                EXPECT_EQ(split.files[i].bytes, c.files[i].second);
            }
            const std::string field = "## Interface: ";
            EXPECT_EQ(split.files[i].bytes.find(field), split.files[i].bytes.find("## Interface"))
                << "the plain field comes before the flavour lines";
        }
    }
}

std::vector<std::pair<std::string, KeywordFill>> left_in(std::string_view text, KeywordFile kind,
                                                         bool from_git, bool applied) {
    std::vector<std::pair<std::string, KeywordFill>> left;
    for (const KeywordLeft& keyword : keywords_left(text, kind, from_git, applied)) {
        left.emplace_back(keyword.keyword, keyword.fill);
    }
    return left;
}

TEST(KeywordsLeft, NamedOnceWithWhoFillsThemIn) {
    using Left = std::vector<std::pair<std::string, KeywordFill>>;
    const KeywordFill release = KeywordFill::release;
    const KeywordFill service = KeywordFill::service;
    const KeywordFill unknown = KeywordFill::unknown;
    struct LeftCase {
        const char* label;
        std::string text;
        KeywordFile kind;
        bool from_git;
        bool applied;
        Left left;
    };
    const std::vector<LeftCase> cases = {
        {"lua: each once, in order",
         "--@debug@\nx = '@project-version@'\n--@end-debug@\ny = '@project-version@'\n",
         KeywordFile::lua,
         false,
         false,
         {{"@debug@", release}, {"@project-version@", release}}},
        {"localization and per-file keywords only the service fills",
         "L = {} --@localization(locale=\"enUS\", format=\"lua_additive_table\")@\n"
         "--@localization(locale=\"deDE\")@\n-- @file-revision@",
         KeywordFile::lua,
         false,
         false,
         {{"@localization(...)@", service}, {"@file-revision@", service}}},
        {"git keywords: a release fills them only from a git work tree",
         "@project-hash@ @project-author@",
         KeywordFile::lua,
         true,
         false,
         {{"@project-hash@", release}, {"@project-author@", release}}},
        {"git keywords without git",
         "@project-abbreviated-hash@",
         KeywordFile::xml,
         false,
         false,
         {{"@project-abbreviated-hash@", service}}},
        {"unknown keyword",
         "s = '@player@ @ @x y@'",
         KeywordFile::lua,
         false,
         false,
         {{"@player@", unknown}}},
        {"applied: the markers written are not named",
         "--[===[@debug@\nx\n--@end-debug@]===]\n--@non-debug@\n--@end-non-debug@\n@localization(x)"
         "@",
         KeywordFile::lua,
         false,
         true,
         {{"@localization(...)@", service}}},
        {"xml markers and an email address",
         "<!--@debug@-->\n<!-- a@b.c -->\n<!--@end-debug@-->",
         KeywordFile::xml,
         false,
         false,
         {{"@debug@", release}}},
        {"toc: fields and markers are the toc checks' own, localization is not",
         "## Title: @localization(locale=\"enUS\", key=\"Title\")@\n## Version: @project-version@\n"
         "#@debug@\nfile_@project-version@.lua\n#@end-debug@\n",
         KeywordFile::toc,
         false,
         false,
         {{"@localization(...)@", service}, {"@project-version@", release}}},
        {"localization must close on its line",
         "@localization(\n)@",
         KeywordFile::lua,
         false,
         false,
         {}},
    };
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(left_in(c.text, c.kind, c.from_git, c.applied), c.left);
    }
}

TEST(KeywordsLeft, NoneAfterAReleaseOfEveryKnownForm) {
    // What a release writes holds no keyword it fills in or block it acted on.
    const std::string lua =
        "--@debug@\n--@end-debug@\n--[===[@non-debug@\n--@end-non-debug@]===]\n"
        "--@version-classic@\n--@end-version-classic@\n--@alpha@\n--@end-alpha@\n"
        "x = '@project-version@ @project-date-integer@ @project-timestamp@'\n";
    const std::string written = apply_release_keywords(lua, KeywordFile::lua, values_for());
    EXPECT_EQ(keywords_left(written, KeywordFile::lua, false, true).size(), 0u) << written;
    EXPECT_EQ(keywords_left(lua, KeywordFile::lua, false, false).size(), 7u);
}

}  // namespace
}  // namespace kistel::addon
