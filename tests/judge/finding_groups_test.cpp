#include "judge/finding_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "findings/finding.h"

namespace kistel {
namespace {

using LoadKind = addon::LoadFinding::Kind;

// A file that the TOC `toc` of top folder `folder` loads and the archive lacks; `block` the
// packager block its line is in.
Finding missing(std::string folder, std::string file, std::string toc = "Pack.toc",
                std::string block = "", std::string block_file = "") {
    return load_check_finding(std::move(folder), {.kind = LoadKind::missing_file,
                                                  .file = std::move(file),
                                                  .other = std::move(toc),
                                                  .block = std::move(block),
                                                  .block_file = std::move(block_file)});
}

Finding library(FindingKind kind, std::string path, std::string lands = "") {
    return {.kind = kind, .path = std::move(path), .other = std::move(lands)};
}

Finding missing_move(std::string source) {
    return {.kind = FindingKind::missing_move, .path = std::move(source)};
}

// A finding's kind and the facts the grouping sets, in words a failing case prints.
std::string facts(const Finding& finding) {
    std::string line = std::string(kind_name(finding.kind)) + " " +
                       (finding.path.empty() ? archive_path_of(finding) : finding.path);
    if (finding.kind == FindingKind::block_files) {
        line += " counts " + std::to_string(finding.missing.count);
    } else if (finding.missing.count > 0) {
        line += " takes " + std::to_string(finding.missing.count) + " from " +
                finding.missing.first + " loaded by " + finding.missing.loaded_by;
    }
    if (finding.comes_with) {
        line += " with " + finding.comes_with->path + " (" +
                std::string(kind_name(finding.comes_with->kind)) + ")";
    }
    return line;
}

struct Case {
    const char* name;
    std::vector<FolderMove> moves;
    std::vector<Finding> found;
    std::vector<std::string> grouped;  // the package section, then the loading section
};

// The grouping works on the findings' facts: a missing file goes to the first library or
// move whose place it lies in, matched as the game matches names (in any letter case) and
// only at a folder boundary, so that Libs/BB is never taken for Libs/B.
TEST(FindingGroups, MissingFilesGoToTheLibraryOrMoveTheyLieIn) {
    using K = FindingKind;
    const std::vector<Case> cases = {
        {"a TOC spells the library's folder in other letters",
         {},
         {library(K::missing_external, "Libs/LibStub", "Pack/Libs/LibStub"),
          missing("Pack", "LIBS/libstub/LibStub.lua")},
         {"missing_external Libs/LibStub takes 1 from Pack/LIBS/libstub/LibStub.lua loaded by "
          "Pack.toc"}},
        {"a TOC spells a moved folder in other letters",
         {{"Pack/Modules/Raid", "Pack_Raid"}},
         {missing("Pack", "modules/RAID/raid.lua", "Pack.toc"),
          missing("Pack", "MODULES/raid/two.lua", "Pack_Vanilla.toc")},
         {"moved_away Pack/Modules/Raid takes 2 from Pack/modules/RAID/raid.lua loaded by "
          "Pack.toc"}},
        {"a move's folder spelled otherwise would come with a library",
         {},
         {library(K::external_not_fetched, "Libs/Ace"), missing_move("Pack/LIBS/ace/Sub")},
         {"external_not_fetched Libs/Ace",
          "missing_move Pack/LIBS/ace/Sub with Libs/Ace (external_not_fetched)"}},
        {"Libs/B beside Libs/BB",
         {},
         {library(K::external_not_fetched, "Libs/B"), library(K::external_local, "Libs/BB"),
          missing_move("Pack/Libs/BB/Other"), missing("Pack", "Libs/BB/BB.lua"),
          missing("Pack", "Libs/B/B.lua"), missing("Pack", "Libs/BB/Two.lua"),
          load_check_finding("Pack", {.kind = LoadKind::xml_unreadable, .file = "Libs/B/B.xml"})},
         {"external_not_fetched Libs/B takes 1 from Pack/Libs/B/B.lua loaded by Pack.toc",
          "external_local Libs/BB takes 2 from Pack/Libs/BB/BB.lua loaded by Pack.toc",
          "missing_move Pack/Libs/BB/Other with Libs/BB (external_local)",
          "xml_unreadable Pack/Libs/B/B.xml"}},
        {"Libs/B moved away beside Libs/BB, which stays",
         {{"Pack/Libs/B", "LibB"}},
         {library(K::external_not_fetched, "Libs/B"), library(K::external_not_checked, "Libs/BB"),
          missing("Pack", "Libs/BB/x.lua"), missing("LibB", "b.lua", "LibB.toc")},
         {"external_not_fetched Libs/B takes 1 from LibB/b.lua loaded by LibB.toc",
          "external_not_checked Libs/BB takes 1 from Pack/Libs/BB/x.lua loaded by Pack.toc"}},
        {"a folder moved into a sibling whose name starts the same has moved away",
         {{"Pack/B", "Pack/BB"}, {"Pack/C", "Pack/C/Inner"}},
         {missing("Pack", "B/x.lua"), missing("Pack", "C/y.lua")},
         {"missing_file Pack/C/y.lua",
          "moved_away Pack/B takes 1 from Pack/B/x.lua loaded by Pack.toc"}},
        {"a move that finds nothing in a folder moved away before names no library",
         {{"Pack/Modules", "Pack_Modules"}},
         {missing_move("Pack/Modules/Raid"), missing("Pack", "Modules/Raid/raid.lua")},
         {"missing_move Pack/Modules/Raid",
          "moved_away Pack/Modules takes 1 from Pack/Modules/Raid/raid.lua loaded by Pack.toc"}},
        {"a library that lands elsewhere is found where it lands",
         {},
         {library(K::missing_external, "Libs/M", "Pack_M"), missing("Pack_M", "m.lua"),
          missing("Pack", "Libs/M/m.lua")},
         {"missing_external Libs/M takes 1 from Pack_M/m.lua loaded by Pack.toc",
          "missing_file Pack/Libs/M/m.lua"}},
        {"the files of one packager block are one line, never a library's",
         {{"Pack/dev", "Pack_Dev"}},
         {library(K::external_not_fetched, "Libs/B"),
          missing("Pack", "dev/a.lua", "Pack.toc", "do-not-package"),
          missing("Pack", "Libs/B/in.lua", "Pack.toc", "do-not-package"),
          missing("Pack", "Libs/B/dbg.lua", "Pack.toc", "debug"),
          missing("Pack", "dev/b.lua", "Pack.toc", "do-not-package"),
          missing("Pack", "dev/c.lua", "Pack_Vanilla.toc", "do-not-package"),
          missing("Other", "dev/d.lua", "Pack.toc", "do-not-package")},
         {"external_not_fetched Libs/B", "block_files Pack/dev/a.lua counts 3",
          "missing_file Pack/Libs/B/dbg.lua", "missing_file Pack/dev/c.lua",
          "missing_file Other/dev/d.lua"}},
        {"an XML file's block is a block too, apart from the TOC's and other XML files'",
         {{"Pack/Debug", "Pack_Debug"}},
         {missing("Pack", "Debug/a.lua", "Pack.toc", "debug", "ui.xml"),
          missing("Pack", "Debug/b.lua", "Pack.toc", "debug", "ui.xml"),
          missing("Pack", "Debug/c.lua", "Pack.toc", "debug"),
          missing("Pack", "Debug/d.lua", "Pack.toc", "debug", "other.xml"),
          missing("Pack", "Debug/e.lua", "Pack.toc")},
         {"block_files Pack/Debug/a.lua counts 2", "missing_file Pack/Debug/c.lua",
          "missing_file Pack/Debug/d.lua",
          "moved_away Pack/Debug takes 1 from Pack/Debug/e.lua loaded by Pack.toc"}},
    };
    for (const Case& c : cases) {
        ArchivePlan plan;
        plan.package_name = "Pack";
        plan.moved_away = c.moves;
        Findings findings;
        for (const Finding& finding : c.found) findings.add(finding);
        group_missing_files(plan, findings);
        std::vector<std::string> grouped;
        for (const FindingSection section : {FindingSection::package, FindingSection::loading}) {
            for (const Finding& finding : findings.section(section)) {
                grouped.push_back(facts(finding));
            }
        }
        EXPECT_EQ(grouped, c.grouped) << c.name;
    }
}

}  // namespace
}  // namespace kistel
