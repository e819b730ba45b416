#include "judge/keyword_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "addon/build_service_keywords.h"
#include "findings/finding_text.h"

namespace kistel {
namespace {

using LoadKind = addon::LoadFinding::Kind;
using addon::KeywordFile;
using addon::KeywordFill;

// The keywords the scanner finds in `text` of the archive's file `file`, as the run's
// keyword scan reports them: one finding per file.
Finding scanned(const std::string& file, const std::string& text) {
    const std::optional<KeywordFile> kind = addon::keyword_file_kind(file);
    return load_check_finding({}, {.kind = LoadKind::keywords_left,
                                   .file = file,
                                   .keywords = addon::keywords_left(text, *kind, false, false)});
}

// A TOC file of top folder `folder` with these keywords left in its fields.
Finding placeholders(const std::string& folder, std::vector<std::string> keywords) {
    return load_check_finding(
        folder,
        {.kind = LoadKind::placeholders, .file = folder + ".toc", .names = std::move(keywords)});
}

Finding missing(const std::string& file) {
    return load_check_finding("Pack",
                              {.kind = LoadKind::missing_file, .file = file, .other = "Pack.toc"});
}

struct Case {
    const char* name;
    std::vector<Finding> found;
    std::vector<std::string> lines;  // the loading section's texts once grouped
};

TEST(KeywordGroups, OneLinePerKeywordWithItsFiles) {
    std::vector<Finding> locales;
    std::vector<std::string> locale_files;
    for (const char* locale :
         {"deDE", "enUS", "esES", "esMX", "frFR", "itIT", "koKR", "ptBR", "ruRU", "zhCN"}) {
        const std::string file = std::string("Pack/Locales/") + locale + ".lua";
        locales.push_back(scanned(file, "L = @localization(locale=\"" + std::string(locale) +
                                            "\", format=\"lua_additive_table\")@\n"));
        locale_files.push_back(file);
    }
    std::string locale_list;
    for (const std::string& file : locale_files) {
        locale_list += (locale_list.empty() ? "" : ", ") + file;
    }
    std::vector<Finding> tocs;
    std::string toc_list;
    for (int i = 1; i <= 25; ++i) {
        const std::string folder = "Pack_" + std::to_string(i);
        tocs.push_back(placeholders(folder, {"@project-version@"}));
        toc_list += (toc_list.empty() ? "" : ", ") + folder + "/" + folder + ".toc";
    }
    const std::vector<Case> cases = {
        {"ten locale files are one line",
         locales,
         {"Packager-Schlüsselwort @localization(...)@ steht noch in 10 Dateien \u2013 nur der "
          "Build-Dienst von CurseForge setzt es um: " +
          locale_list + "."}},
        {"twenty-five TOC files are one line",
         tocs,
         {"Platzhalter @project-version@ steht noch in 25 TOC-Dateien; das Spiel zeigt ihn so "
          "an: " +
          toc_list + "."}},
        {"format placeholders and binary bytes are no keywords",
         {scanned("Pack/Spells.lua", "s = \"@SPELLID@ hits @ACTORNAME@\"\n"),
          scanned("Pack/Data.lua", std::string("\x01@A7q_x@\xff\xfe@zz@\x00", 14)),
          placeholders("Pack", {"@ACTORNAME@"})},
         {}},
        {"a keyword among format placeholders is still named",
         {scanned("Pack/Spells.lua", "s = \"@SPELLID@\" v = \"@project-version@\"\n")},
         {"Datei Pack/Spells.lua enthält noch das Packager-Schlüsselwort @project-version@ "
          "\u2013 ein Release-Build (wie der Build-Dienst) setzt es um."}},
        {"keywords that stand in the same files and are filled alike share a line",
         {scanned("Pack/A.lua",
                  "--@debug@\nx()\n--@end-debug@\nv = '@project-version@'\n"
                  "L = @localization(locale=\"enUS\")@\n"),
          scanned("Pack/B.lua", "--@debug@\ny()\n--@end-debug@\n")},
         {"Packager-Schlüsselwort @debug@ steht noch in 2 Dateien \u2013 ein Release-Build (wie "
          "der Build-Dienst) setzt es um: Pack/A.lua, Pack/B.lua.",
          "Datei Pack/A.lua enthält noch das Packager-Schlüsselwort @project-version@ \u2013 ein "
          "Release-Build (wie der Build-Dienst) setzt es um.",
          "Datei Pack/A.lua enthält noch das Packager-Schlüsselwort @localization(...)@ \u2013 "
          "nur der Build-Dienst von CurseForge setzt es um."}},
        {"the groups stand where their kind first stood",
         {missing("Gone.lua"), placeholders("Pack", {"@project-version@", "@SPELLID@"}),
          scanned("Pack/A.lua", "-- @file-revision@ @project-version@\n"), missing("Late.lua"),
          placeholders("Pack_Two", {"@project-version@", "@project-date-iso@"}),
          scanned("Pack/B.lua", "-- @file-revision@ @project-version@\n")},
         {"Datei fehlt im Archiv: Gone.lua (geladen von Pack.toc)",
          "Platzhalter @project-version@ steht noch in 2 TOC-Dateien; das Spiel zeigt ihn so "
          "an: Pack/Pack.toc, Pack_Two/Pack_Two.toc.",
          "TOC-Datei Pack_Two/Pack_Two.toc enthält noch den Platzhalter @project-date-iso@; das "
          "Spiel zeigt ihn so an.",
          "Packager-Schlüsselwort @file-revision@ steht noch in 2 Dateien \u2013 nur der "
          "Build-Dienst von CurseForge setzt es um: Pack/A.lua, Pack/B.lua.",
          "Packager-Schlüsselwort @project-version@ steht noch in 2 Dateien \u2013 ein "
          "Release-Build (wie der Build-Dienst) setzt es um: Pack/A.lua, Pack/B.lua.",
          "Datei fehlt im Archiv: Late.lua (geladen von Pack.toc)"}},
        {"several keywords of one TOC file",
         {placeholders("Pack", {"@project-version@", "@project-author@"})},
         {"TOC-Datei Pack/Pack.toc enthält noch die Platzhalter @project-version@, "
          "@project-author@; das Spiel zeigt sie so an."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Findings findings;
        for (const Finding& finding : c.found) findings.add(finding);
        group_keywords_left(findings);
        std::vector<std::string> lines;
        for (const Finding& finding : findings.section(FindingSection::loading)) {
            lines.push_back(finding_text(finding));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// A program reads the keyword as the detail and every file, the first as the finding's own.
TEST(KeywordGroups, AProgramReadsTheKeywordsAndEveryFile) {
    Findings findings;
    findings.add(scanned("Pack/A.lua", "-- @project-hash@ @project-author@\n"));
    findings.add(scanned("Pack/B.lua", "-- @project-author@ @project-hash@\n"));
    group_keywords_left(findings);
    const std::vector<Finding>& loading = findings.section(FindingSection::loading);
    ASSERT_EQ(loading.size(), 1u);
    const ReportedFinding reported = reported_finding(loading.front());
    EXPECT_EQ(reported.kind, "keywords_left");
    EXPECT_EQ(reported.file, "Pack/A.lua");
    EXPECT_EQ(reported.detail, "@project-hash@, @project-author@");
    EXPECT_EQ(reported.files, (std::vector<std::string>{"Pack/A.lua", "Pack/B.lua"}));
    EXPECT_FALSE(reported.blocking);
    // Findings of other kinds stand for one file and list none.
    EXPECT_TRUE(reported_finding(missing("Gone.lua")).files.empty());
}

// The table knows the build service's keywords and block markers, and nothing else.
TEST(KeywordGroups, TheBuildServicesKeywords) {
    for (const addon::ServiceKeyword& keyword : addon::build_service_keywords()) {
        EXPECT_TRUE(addon::is_build_service_keyword(keyword.keyword)) << keyword.keyword;
    }
    for (const char* known :
         {"@localization(...)@", "@debug@", "@end-debug@", "@non-debug@", "@do-not-package@",
          "@end-version-cata@", "@retail@", "@alpha@", "@no-lib-strip@", "@DEBUG@"}) {
        EXPECT_TRUE(addon::is_build_service_keyword(known)) << known;
    }
    for (const char* unknown : {"@SPELLID@", "@ACTORNAME@", "@project-versions@", "@file@",
                                "@end-@", "@@", "@", "", "@non-non-debug@", "project-version"}) {
        EXPECT_FALSE(addon::is_build_service_keyword(unknown)) << unknown;
    }
}

}  // namespace
}  // namespace kistel
