#include "addon/load_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "addon/folder_index.h"
#include "addon/nested_addons.h"
#include "addon/toc_file.h"

namespace kistel::addon {
namespace {

// A folder in memory: its entries (a path ending in "/" is a folder) and the bytes of the
// files that can be read. The entries' texts are views into `paths`, which never grows
// once they are taken.
struct Folder {
    explicit Folder(std::vector<std::string> listed, std::map<std::string, std::string> bytes = {})
        : paths(std::move(listed)), files(std::move(bytes)) {
        for (std::string& path : paths) {
            const bool is_dir = path.ends_with('/');
            if (is_dir) path.pop_back();
            entries.push_back({path, is_dir, path});
        }
    }

    std::size_t index_of(const std::string& path) const {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].path == path) return i;
        }
        ADD_FAILURE() << "no entry " << path;
        return 0;
    }

    // Reads from `files`, counting the reads of each path; a path without bytes fails.
    LoadGraph::ReadXml reader() {
        return [this](std::size_t index) -> std::optional<std::string_view> {
            const std::string path(entries[index].path);
            ++reads[path];
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }

    std::vector<std::string> paths;
    std::map<std::string, std::string> files;
    std::vector<FolderEntry> entries;
    std::map<std::string, int> reads;
};

using Finding = std::tuple<LoadFinding::Kind, std::string, std::string, std::size_t>;

std::vector<Finding> summary(const std::vector<LoadFinding>& findings) {
    std::vector<Finding> found;
    for (const LoadFinding& finding : findings) {
        found.emplace_back(finding.kind, finding.file, finding.other, finding.line);
    }
    return found;
}

std::vector<Finding> all_findings(LoadGraph& graph) {
    std::vector<Finding> found = summary(graph.problems());
    for (const Finding& missing : summary(graph.missing())) found.push_back(missing);
    return found;
}

TEST(FolderIndex, EveryFileFoundInAnyCaseFoldersNot) {
    std::vector<std::string> listed = {"Libs/"};
    for (int i = 0; i < 500; ++i) listed.push_back("Libs/Part" + std::to_string(i) + ".Lua");
    Folder folder(listed);
    FolderIndex index(folder.entries);
    ASSERT_EQ(index.file_count(), 500u);
    EXPECT_EQ(index.file_of(0), no_file_number);
    EXPECT_FALSE(index.find("Libs").found());
    for (int i = 0; i < 500; ++i) {
        const FolderMatch match = index.find("LIBS/part" + std::to_string(i) + ".LUA");
        ASSERT_NE(match.file, no_file_number) << i;
        EXPECT_EQ(index.entry(match.file).path, folder.paths[static_cast<std::size_t>(i) + 1]);
        EXPECT_EQ(index.file_of(index.entry_of(match.file)), match.file);
    }
    const FolderMatch missing = index.find("Libs/Part500.Lua");
    EXPECT_FALSE(missing.found());
    EXPECT_EQ(missing.path, "Libs/Part500.Lua");
    EXPECT_EQ(missing.lowered, "libs/part500.lua");
}

TEST(FolderIndex, NamesWithVariablesMatchInListOrder) {
    Folder folder({"Locales/", "Locales/frFR.lua", "Locales/deDE.lua", "Locales/deDE.txt",
                   "Locales/Old/", "Locales/Old/enUS.lua"});
    FolderIndex index(folder.entries);
    const FolderMatch match = index.find("locales/[TextLocale].LUA");
    std::vector<std::string_view> matched;
    for (const FileNumber file : match.matches) matched.push_back(index.entry(file).path);
    EXPECT_EQ(matched, (std::vector<std::string_view>{"Locales/frFR.lua", "Locales/deDE.lua"}));
    EXPECT_FALSE(index.find("Flavor/[Family].lua").found());
}

TEST(LoadGraph, EachXmlFileIsReadOnceAndOnlyWhenNotGiven) {
    Folder folder({"a.xml", "b.xml", "c.lua", "ui.xml"},
                  {{"ui.xml",
                    "<Ui><Include file='a.xml'/><Include file='A.XML'/>"
                    "<Include file='b.xml'/></Ui>"},
                   {"a.xml", "<Ui><Include file='ui.xml'/><Script file='c.lua'/></Ui>"},
                   {"b.xml", "<Ui><Script file='gone.lua'/></Ui>"}});
    LoadGraph graph(folder.entries, folder.reader());
    graph.prepare(folder.index_of("b.xml"), "<Ui><Script file='c.lua'/></Ui>");
    graph.follow_toc("MyAddon.toc", read_toc_file("ui.xml\na.xml\nb.xml\n", false));
    EXPECT_EQ(folder.reads, (std::map<std::string, int>{{"a.xml", 1}, {"ui.xml", 1}}));
    // The bytes given for b.xml count, not those a read would have found.
    EXPECT_TRUE(graph.nothing_missing());
    EXPECT_TRUE(all_findings(graph).empty());
}

TEST(LoadGraph, FollowsDepthFirstInTheOrderReferencesAreWritten) {
    Folder folder({"UI/", "UI/one.xml", "UI/two.xml", "ui.xml"},
                  {{"ui.xml", "<Ui><Include file='UI\\one.xml'/><Script file='m3.lua'/></Ui>"},
                   {"UI/one.xml", "<Ui><Include file='two.xml'/><Script file='m2.lua'/></Ui>"},
                   {"UI/two.xml", "<Ui><Script file='../m1.lua'/></Ui>"}});
    LoadGraph graph(folder.entries, folder.reader());
    graph.follow_toc("MyAddon.toc", read_toc_file("ui.xml\nm4.lua\n", false));
    using Kind = LoadFinding::Kind;
    EXPECT_EQ(all_findings(graph),
              (std::vector<Finding>{{Kind::missing_file, "m1.lua", "MyAddon.toc", 0},
                                    {Kind::missing_file, "UI/m2.lua", "MyAddon.toc", 0},
                                    {Kind::missing_file, "m3.lua", "MyAddon.toc", 0},
                                    {Kind::missing_file, "m4.lua", "MyAddon.toc", 0}}));
}

TEST(LoadGraph, EveryMissingFileOnceIgnoringCaseWithItsBlock) {
    std::string toc = "Gone.lua\n";
    for (int i = 0; i < 25; ++i) toc += "gone" + std::to_string(i) + ".lua\n";
    toc += "GONE.LUA\n#@do-not-package@\ntests.xml\n#@end-do-not-package@\n";
    Folder folder({"Core.lua"});
    LoadGraph graph(folder.entries, folder.reader());
    graph.follow_toc("MyAddon.toc", read_toc_file(toc, false));
    graph.follow_toc("MyAddon_Vanilla.toc", read_toc_file("gone.lua\nother.lua\n", false));
    const std::vector<LoadFinding>& missing = graph.missing();
    // Nothing is cut off: the window and the JSON result list every one.
    ASSERT_EQ(missing.size(), 28u);
    EXPECT_EQ(missing.front().file, "Gone.lua");
    EXPECT_EQ(missing[25].file, "gone24.lua");
    EXPECT_EQ(missing[26].file, "tests.xml");
    EXPECT_EQ(missing[26].block, "do-not-package");
    EXPECT_EQ(missing.back().file, "other.lua");
    EXPECT_EQ(missing.back().other, "MyAddon_Vanilla.toc");
    EXPECT_TRUE(missing.back().block.empty());
    EXPECT_FALSE(graph.nothing_missing());
}

// Given bytes only move the reading earlier: the walk finds the same, in the same order.
TEST(LoadGraph, GivenOrReadTheFindingsAreTheSame) {
    const std::map<std::string, std::string> bytes = {
        {"ui.xml",
         "<Ui><Include file='broken.xml'/><Include file='lost.xml'/>"
         "<Script file='a.lua'/><Include file='deep.xml'/></Ui>"},
        {"broken.xml", "<Ui><Script file='b.lua'/>\n<!-- open"},
        {"deep.xml", "<Ui><Script file='c.lua'/></Ui>"}};
    const std::vector<std::string> listed = {"broken.xml", "deep.xml", "lost.xml", "ui.xml"};
    const std::string toc = "ui.xml\n[AllowLoad x]\nd.lua\n";

    Folder read(listed, bytes);
    LoadGraph reading(read.entries, read.reader());
    reading.follow_toc("MyAddon.toc", read_toc_file(toc, false));

    Folder given(listed, bytes);
    LoadGraph prepared(given.entries, given.reader());
    for (const auto& [path, text] : bytes) prepared.prepare(given.index_of(path), text);
    prepared.follow_toc("MyAddon.toc", read_toc_file(toc, false));

    using Kind = LoadFinding::Kind;
    const std::vector<Finding> expected = {{Kind::xml_problem, "broken.xml", "", 2},
                                           {Kind::xml_unreadable, "lost.xml", "", 0},
                                           {Kind::toc_line, "MyAddon.toc", "", 2},
                                           {Kind::missing_file, "b.lua", "MyAddon.toc", 0},
                                           {Kind::missing_file, "a.lua", "MyAddon.toc", 0},
                                           {Kind::missing_file, "c.lua", "MyAddon.toc", 0},
                                           {Kind::missing_file, "d.lua", "MyAddon.toc", 0}};
    EXPECT_EQ(all_findings(reading), expected);
    EXPECT_EQ(all_findings(prepared), expected);
    EXPECT_EQ(given.reads, (std::map<std::string, int>{{"lost.xml", 1}}));
    EXPECT_EQ(reading.problems().front().xml_problem, XmlProblem::comment_open);
}

TEST(NestedAddons, HiddenUnlessSomethingBelowThemIsLoaded) {
    Folder folder({"Loaded/", "Loaded/MyAddon_Loaded.toc", "Loaded/x.lua", "Plugins/",
                   "Plugins/Stats/", "Plugins/Stats/MYADDON_Stats.toc",
                   "Plugins/Stats/myaddon_Stats_Vanilla.toc", "Plugins/Other.toc", "MyAddon.toc"});
    LoadGraph graph(folder.entries, folder.reader());
    graph.follow_toc("MyAddon.toc", read_toc_file("loaded\\X.lua\n", false));
    using Kind = LoadFinding::Kind;
    EXPECT_EQ(
        summary(hidden_addons("MyAddon", folder.entries, graph)),
        (std::vector<Finding>{{Kind::nested_addon, "Plugins/Stats", "MYADDON_Stats.toc", 0}}));
}

}  // namespace
}  // namespace kistel::addon
