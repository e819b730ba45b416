#include "judge/load_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "addon/block_markers.h"
#include "platform/error_text.h"
#include "platform/utf8.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path inside the folder -> bytes

// The folder's files on disk and its entry list as the walk gives it: every folder
// before its contents, sorted by path. The entries' texts are views into `paths`.
struct Folder {
    std::set<std::string> paths;
    std::vector<FolderEntry> entries;
};

void add_entry(Folder& folder, const std::string& path, bool is_dir,
               const std::string& source_name) {
    const std::string_view kept = *folder.paths.insert(path).first;
    const std::string_view source = *folder.paths.insert(source_name).first;
    folder.entries.push_back({kept, is_dir, source});
}

const Folder& folder_of(Folder& folder, const test::TempDir& dir, const Files& files) {
    std::set<std::string> folders;
    for (const auto& [path, bytes] : files) {
        test::write_file(dir / path, bytes);
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            folders.insert(path.substr(0, slash));
        }
    }
    std::map<std::string, bool> sorted;
    for (const std::string& name : folders) sorted[name] = true;
    for (const auto& [path, bytes] : files) sorted[path] = false;
    for (const auto& [path, is_dir] : sorted) add_entry(folder, path, is_dir, path);
    return folder;
}

LoadCheckResult check(const test::TempDir& dir, const Files& files,
                      const LoadCheckOptions& options = {}) {
    Folder folder;
    return check_addon_loading("MyAddon", dir.path(), folder_of(folder, dir, files).entries,
                               options);
}

std::string missing(const std::string& path, const std::string& toc) {
    return "Datei fehlt im Archiv: " + path + " (geladen von " + toc + ")";
}

std::string nested(const std::string& folder, const std::string& toc) {
    return "Unterordner " + folder + " enthält " + toc +
           ", wird aber nicht geladen. Das Spiel liest TOC-Dateien nur in den obersten Ordnern "
           "des Archivs; dieses Addon gehört als eigener oberster Ordner ins Archiv, zum "
           "Beispiel über move-folders in der Paketbeschreibung (.pkgmeta).";
}

std::string no_interface(const std::string& toc) {
    return "TOC-Datei " + toc + " hat kein ## Interface:-Feld.";
}

std::string blocks(const std::string& toc) {
    return "TOC-Datei " + toc +
           " enthält Packager-Blöcke (#@...@); Kistel übernimmt sie "
           "unverändert.";
}

const std::string header = "## Interface: 110002\n## Title: My Addon\n";

struct LoadCase {
    const char* label;
    Files files;
    std::vector<std::string> warnings;
    bool ready;
    bool apply_keywords = false;
};

TEST(LoadChecks, FindingsPerFixtureAddon) {
    const std::vector<LoadCase> cases = {
        {"everything listed is there",
         {{"MyAddon.toc", header + "# a comment\n\nCore.lua\nLocales\\deDE.lua\n"},
          {"Core.lua", ""},
          {"Locales/deDE.lua", ""}},
         {},
         true},
        {"toc lists a missing lua file",
         {{"MyAddon.toc", header + "Core.lua\nOptions.lua\n"}, {"Core.lua", ""}},
         {missing("Options.lua", "MyAddon.toc")},
         false},
        {"names match ignoring case, either separator",
         {{"MyAddon.toc", header + "CORE.LUA\nlibs\\libstub\\LibStub.lua\n"},
          {"core.lua", ""},
          {"Libs/LibStub/LibStub.lua", ""}},
         {},
         true},
        {"xml includes a missing file, backslash path, other case",
         {{"MyAddon.toc", header + "Libs\\Embeds.XML\n"},
          {"libs/embeds.xml",
           "<Ui>\n  <Script file=\"LIBSTUB\\LibStub.lua\"/>\n"
           "  <Include file='CallbackHandler-1.0\\CallbackHandler-1.0.xml'/>\n</Ui>\n"},
          {"libs/LibStub/LibStub.lua", ""}},
         {missing("libs/CallbackHandler-1.0/CallbackHandler-1.0.xml", "MyAddon.toc")},
         false},
        {"xml references relative to the xml's folder, followed recursively",
         {{"MyAddon.toc", header + "Modules/modules.xml\n"},
          {"Modules/modules.xml", "<Ui><Include file=\"Bags/bags.xml\"/></Ui>"},
          {"Modules/Bags/bags.xml",
           "<Ui><Script file=\"Bags.lua\"/><Script file=\"..\\Shared.lua\"/>"
           "<Script file=\"..\\..\\Gone.lua\"/></Ui>"},
          {"Modules/Bags/Bags.lua", ""},
          {"Modules/Shared.lua", ""}},
         {missing("Gone.lua", "MyAddon.toc")},
         false},
        {"includes in a circle are read once",
         {{"MyAddon.toc", header + "a.xml\n"},
          {"a.xml", "<Ui><Include file=\"b.xml\"/><Script file=\"x.lua\"/></Ui>"},
          {"b.xml", "<Ui><Include file=\"a.xml\"/><Script file=\"x.lua\"/></Ui>"}},
         {missing("x.lua", "MyAddon.toc")},
         false},
        {"a missing file listed by two tocs is reported once, for the first",
         {{"MyAddon.toc", header + "Gone.lua\n"},
          {"MyAddon_Vanilla.toc", "## Interface: 11507\nGone.lua\n"}},
         {missing("Gone.lua", "MyAddon.toc")},
         false},
        {"load conditions are no part of the name",
         {{"MyAddon.toc", header + "Retail.lua [AllowLoadGameType mainline, classic]\n"
                                   "German.lua [AllowLoadTextLocale deDE, frFR]\n"
                                   "Tight.lua[AllowLoadGameType vanilla]\n"},
          {"Retail.lua", ""},
          {"German.lua", ""},
          {"Tight.lua", ""}},
         {},
         true},
        {"variables stand for any text within one name",
         {{"MyAddon.toc", header + "Locales\\[TextLocale].lua\nFlavor/[Family]/init.lua\n"
                                   "Game_[Game].lua\nBuild/[Family].xml\n"},
          {"Locales/deDE.lua", ""},
          {"Locales/enUS.lua", ""},
          {"Flavor/Mainline/Sub/init.lua", ""},
          {"Game_Classic.lua", ""}},
         {missing("Flavor/[Family]/init.lua", "MyAddon.toc"),
          missing("Build/[Family].xml", "MyAddon.toc")},
         false},
        {"variable files that are xml are followed",
         {{"MyAddon.toc", header + "Flavor\\[Family].xml\n"},
          {"Flavor/Mainline.xml", "<Ui><Script file=\"Mainline.lua\"/></Ui>"},
          {"Flavor/Classic.xml", "<Ui><Script file=\"Classic.lua\"/></Ui>"},
          {"Flavor/Mainline.lua", ""}},
         {missing("Flavor/Classic.lua", "MyAddon.toc")},
         false},
        {"lines in packager blocks are checked as the game reads them",
         {{"MyAddon.toc", header + "#@do-not-package@\nDev.lua\n#@end-do-not-package@\n"
                                   "#@non-debug@\n# Libs\\LibStub.lua\n#@end-non-debug@\n"}},
         {"Datei fehlt im Archiv: Dev.lua (geladen von MyAddon.toc, aus einem "
          "#@do-not-package@-Block; ein Release-Build (wie der Build-Dienst) lässt diese "
          "Zeile weg)",
          blocks("MyAddon.toc")},
         false},
        {"a file an xml block loads is named with the block and the xml file holding it",
         {{"MyAddon.toc", header + "ui.xml\n"},
          {"ui.xml",
           "<Ui>\n<!--@debug@-->\n<Script file=\"Debug.lua\"/>\n<!--@end-debug@-->\n"
           "<Script file=\"Gone.lua\"/>\n<!--@foo@-->\n<Script file=\"Foo.lua\"/>\n"
           "<!--@do-not-package@-->\n<Include file=\"dev\\dev.xml\"/>\n"
           "<!--@END-DO-NOT-PACKAGE@-->\n<Script file=\"After.lua\"/>\n</Ui>\n"},
          {"dev/dev.xml", "<Ui><Script file=\"DevOnly.lua\"/></Ui>"}},
         {"Datei fehlt im Archiv: Debug.lua (geladen von MyAddon.toc, aus einem "
          "<!--@debug@-->-Block in ui.xml; ein Release-Build (wie der Build-Dienst) lässt diese "
          "Zeile weg)",
          missing("Gone.lua", "MyAddon.toc"), missing("Foo.lua", "MyAddon.toc"),
          "Datei fehlt im Archiv: dev/DevOnly.lua (geladen von MyAddon.toc, aus einem "
          "<!--@do-not-package@-->-Block in ui.xml; ein Release-Build (wie der Build-Dienst) "
          "lässt diese Zeile weg)",
          missing("After.lua", "MyAddon.toc")},
         false},
        {"keywords applied: the toc is judged as it is written",
         {{"MyAddon.toc", header + "#@do-not-package@\nDev.lua\n#@end-do-not-package@\n"
                                   "#@non-debug@\n# Libs\\LibStub.lua\n#@end-non-debug@\n"
                                   "#@debug@\nDebug.lua\n#@end-debug@\n"}},
         {missing("Libs/LibStub.lua", "MyAddon.toc")},
         false,
         true},
        {"keywords applied keep the warning for blocks they leave",
         {{"MyAddon.toc", header + "#@my-block@\nCore.lua\n#@end-my-block@\n"}, {"Core.lua", ""}},
         {blocks("MyAddon.toc")},
         true,
         true},
        {"nested sub-addons: loaded, not loaded, embedded library",
         {{"MyAddon.toc", header + "Core\\core.lua\nLibs\\LibStub\\LibStub.lua\n"},
          {"Core/MyAddon_Core.toc", "## Interface: 110002\ncore.lua\n"},
          {"Core/core.lua", ""},
          {"plugins/MyAddon_Stats/MyAddon_Stats.toc", "## Interface: 110002\nstats.lua\n"},
          {"plugins/MyAddon_Stats/stats.lua", ""},
          {"Libs/LibStub/LibStub.toc", "## Interface: 110002\nLibStub.lua\n"},
          {"Libs/LibStub/LibStub.lua", ""},
          {"Libs/LibOld/LibOld.toc", "LibOld.lua\n"}},
         {nested("plugins/MyAddon_Stats", "MyAddon_Stats.toc")},
         false},
        {"a sub-addon loaded through xml, deeper down, and one named in other case",
         {{"MyAddon.toc", header + "load.xml\n"},
          {"load.xml", "<Ui><Script file=\"Options/Panels/panel.lua\"/></Ui>"},
          {"Options/MyAddon_Options.toc", "panel.lua\n"},
          {"Options/Panels/panel.lua", ""},
          {"extra/MYADDON_Extra.toc", "x.lua\n"},
          {"extra/x.lua", ""}},
         {nested("extra", "MYADDON_Extra.toc")},
         false},
        {"placeholders and block markers",
         {{"MyAddon.toc",
           "## Interface: 110002\n## Version: @project-version@\n## X-Date: @project-date-iso@ "
           "@project-version@\n## Author: a@example.org\n#@debug@\n#@end-debug@\n"},
          {"MyAddon_Vanilla.toc", "## Interface: 11507\n## Version: @project-version@\n"}},
         {"TOC-Datei MyAddon.toc enthält noch die Platzhalter @project-version@, "
          "@project-date-iso@; das Spiel zeigt sie so an.",
          blocks("MyAddon.toc"),
          "TOC-Datei MyAddon_Vanilla.toc enthält noch den Platzhalter @project-version@; das "
          "Spiel zeigt ihn so an."},
         true},
        {"placeholders outside the fields are left alone",
         {{"MyAddon.toc", header + "# @project-version@\n"}},
         {},
         true},
        {"applied keywords leave only the placeholders they do not know",
         {{"MyAddon.toc",
           "## Interface: 110002\n## Version: @project-version@\n## X-Date: @project-date-iso@\n"}},
         {"TOC-Datei MyAddon.toc enthält noch den Platzhalter @project-date-iso@; das Spiel "
          "zeigt ihn so an."},
         true,
         true},
        {"toc without interface",
         {{"MyAddon.toc", "## Title: X\n## Interface:   \n"},
          {"MyAddon_Cata.toc", "## Title: Y\n"}},
         {no_interface("MyAddon.toc"), no_interface("MyAddon_Cata.toc")},
         true},
        {"byte-order mark and CR LF",
         {{"MyAddon.toc", "\xEF\xBB\xBF## Interface: 110002\r\nCore.lua\r\nGone.lua\r\n"},
          {"Core.lua", ""}},
         {missing("Gone.lua", "MyAddon.toc")},
         false},
        {"unreadable lines and xml are warned about, the rest still checked",
         {{"MyAddon.toc", header + "Locales/[TextLocale.lua\nui.xml\nGone.lua\n"},
          {"ui.xml", "<Ui>\n<Script file=\"a.lua\"/>\n<!-- broken\n<Script file=\"b.lua\"/>\n"},
          {"a.lua", ""}},
         {"TOC-Datei MyAddon.toc, Zeile 3: eckige Klammer ohne Gegenstück; die Zeile wurde "
          "nicht geprüft.",
          "XML-Datei ui.xml, Zeile 3: Kommentar wird nicht geschlossen; was danach steht, wurde "
          "nicht geprüft.",
          missing("Gone.lua", "MyAddon.toc")},
         false},
        {"a folder is no file",
         {{"MyAddon.toc", header + "Libs\n"}, {"Libs/x.lua", ""}},
         {missing("Libs", "MyAddon.toc")},
         false},
        {"tocs only count at the folder's top; other top files are no tocs",
         {{"readme.txt", "Gone.lua\n"}},
         {},
         true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const LoadCheckResult result = check(dir, c.files, {c.apply_keywords, "v0007"});
        EXPECT_EQ(result.warnings, c.warnings);
        EXPECT_EQ(result.ready, c.ready);
    }
}

// A TOC's game versions: "## Interface:" is what every client reads; "## Interface-Type:"
// lines only become that through the release build's TOC split. Without the split such a
// TOC alone blocks an upload; with it the archive holds flavour TOCs the clients read.
TEST(LoadChecks, GameVersionsPerFlavourOnlyNeedTheReleaseSplit) {
    using Kind = addon::LoadFinding::Kind;
    const std::string interface = "## Interface: 110002\n";
    const std::string flavours = "## Interface-Mainline: 110002\n## Interface-Vanilla: 11507\n";
    struct TocCase {
        const char* label;
        std::string toc;
        bool release;
        bool split;
        std::vector<std::string> plain_copy;
        std::vector<Kind> kinds;
        bool ready;
        std::vector<std::string> archive_tocs;  // the TOC files the archive holds
    };
    const std::vector<TocCase> cases = {
        {"interface only", interface, false, false, {}, {}, true, {"MyAddon.toc"}},
        {"interface only, split", interface, true, true, {}, {}, true, {"MyAddon.toc"}},
        {"flavours only",
         flavours,
         false,
         false,
         {},
         {Kind::flavour_interfaces_only},
         false,
         {"MyAddon.toc"}},
        {"flavours only, release without split",
         flavours,
         true,
         false,
         {},
         {Kind::flavour_interfaces_only},
         false,
         {"MyAddon.toc"}},
        {"flavours only, split asked without the release",
         flavours,
         false,
         true,
         {},
         {Kind::flavour_interfaces_only},
         false,
         {"MyAddon.toc"}},
        {"flavours only, release with split",
         flavours,
         true,
         true,
         {},
         {Kind::toc_split},
         true,
         {"MyAddon_Mainline.toc", "MyAddon_Vanilla.toc"}},
        {"flavours only, split but plain-copy keeps it",
         flavours,
         true,
         true,
         {"*.toc"},
         {Kind::flavour_interfaces_only},
         false,
         {"MyAddon.toc"}},
        {"a flavour the split does not know is not split",
         "## Interface-Future: 990000\n",
         true,
         true,
         {},
         {Kind::flavour_interfaces_only},
         false,
         {"MyAddon.toc"}},
        {"both", interface + flavours, false, false, {}, {}, true, {"MyAddon.toc"}},
        {"both, release with split",
         interface + flavours,
         true,
         true,
         {},
         {Kind::toc_split},
         true,
         {"MyAddon.toc", "MyAddon_Mainline.toc", "MyAddon_Vanilla.toc"}},
        {"neither", "## Title: X\n", false, false, {}, {Kind::no_interface}, true, {"MyAddon.toc"}},
        {"flavour lines without values",
         "## Interface-Mainline:\n## Interface-Vanilla: ,\n",
         false,
         false,
         {},
         {Kind::no_interface},
         true,
         {"MyAddon.toc"}},
    };
    for (const TocCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Folder folder;
        AddonLoadCheck load_check(
            "MyAddon", dir.path(),
            folder_of(folder, dir, {{"MyAddon.toc", c.toc + "Core.lua\n"}, {"Core.lua", ""}})
                .entries,
            {.apply_keywords = c.release,
             .version_text = "v0007",
             .split_tocs = c.split,
             .plain_copy = c.plain_copy});
        std::vector<std::string> tocs;
        for (const ReadFile& file : load_check.toc_files()) {
            if (!file.omitted) tocs.push_back(file.path);
        }
        std::sort(tocs.begin(), tocs.end());
        const LoadCheckResult result = load_check.finish();
        std::vector<Kind> kinds;
        for (const addon::LoadFinding& finding : result.findings) kinds.push_back(finding.kind);
        EXPECT_EQ(kinds, c.kinds) << testing::PrintToString(result.warnings);
        EXPECT_EQ(result.ready, c.ready);
        EXPECT_EQ(tocs, c.archive_tocs);
    }
    // The words name the fields, the release build and the package file's key.
    test::TempDir dir;
    const LoadCheckResult result = check(dir, {{"MyAddon.toc", flavours}});
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
              "TOC-Datei MyAddon.toc hat kein ## Interface:-Feld, nur ## Interface-Mainline:, "
              "## Interface-Vanilla:; so liest kein Spielclient eine Spielversion daraus, und das "
              "Addon gilt als veraltet. Abhilfe: Release-Build (wie der Build-Dienst) mit "
              "enable-toc-creation: yes in der Paketbeschreibung, der je Spielversion eine "
              "TOC-Datei mit ## Interface: anlegt, oder eine ## Interface:-Zeile in der "
              "TOC-Datei.");
}

TEST(LoadChecks, EveryMissingFileIsListed) {
    std::string toc = header;
    for (int i = 1; i <= 25; ++i) toc += "File" + std::to_string(i) + ".lua\n";
    test::TempDir dir;
    const LoadCheckResult result = check(dir, {{"MyAddon.toc", toc}});
    ASSERT_EQ(result.warnings.size(), 25u);
    ASSERT_EQ(result.findings.size(), 25u);
    EXPECT_EQ(result.warnings.front(), missing("File1.lua", "MyAddon.toc"));
    EXPECT_EQ(result.warnings.back(), missing("File25.lua", "MyAddon.toc"));
    EXPECT_EQ(result.findings.back().file, "File25.lua");
    EXPECT_FALSE(result.ready);
}

TEST(LoadChecks, InterfaceValuesPerToc) {
    test::TempDir dir;
    const LoadCheckResult result =
        check(dir, {{"MyAddon.toc", "## Title: A\n##Interface : 110002, 40400 ,11507,\n"},
                    {"MyAddon_Vanilla.toc", "## interface: 11507\n## Interface: 1\n"},
                    {"MyAddon_Cata.toc", "## Title: none\n"},
                    {"Sub/Other.toc", "## Interface: 9\n"}});
    ASSERT_EQ(result.interfaces.size(), 3u);
    EXPECT_EQ(result.interfaces[0].toc_file, "MyAddon.toc");
    EXPECT_EQ(result.interfaces[0].values, (std::vector<std::string>{"110002", "40400", "11507"}));
    EXPECT_EQ(result.interfaces[1].toc_file, "MyAddon_Cata.toc");
    EXPECT_TRUE(result.interfaces[1].values.empty());
    EXPECT_EQ(result.interfaces[2].toc_file, "MyAddon_Vanilla.toc");
    EXPECT_EQ(result.interfaces[2].values, std::vector<std::string>{"11507"});
    EXPECT_EQ(result.warnings, std::vector<std::string>{no_interface("MyAddon_Cata.toc")});
}

// The TOC files, the XML files they reach and the XML files nothing loads come back with
// the bytes the archive is to hold, so that the writer need not read them again; only
// changed TOCs are marked, and a file of more than a MiB is left to the writer.
TEST(LoadChecks, FilesReadComeBackWithTheirArchivedBytes) {
    test::TempDir dir;
    const std::string changing = "## Interface: 1\n## Version: @project-version@\nui.xml\n";
    const std::string ui = "<Ui><Include file=\"sub/more.xml\"/><Include file=\"big.xml\"/></Ui>";
    const Files files = {{"MyAddon.toc", changing},
                         {"MyAddon_Vanilla.toc", "## Interface: 1\n"},
                         {"ui.xml", ui},
                         {"sub/more.xml", "<Ui/>"},
                         {"unused.xml", "<Ui/>"},
                         {"big.xml", std::string(1024 * 1024 + 1, ' ')}};
    auto listed = [](const LoadCheckResult& result) {
        std::vector<std::tuple<std::string, std::string, bool>> found;
        for (const ReadFile& file : result.files) {
            found.emplace_back(file.path, file.bytes.size() > 100 ? "..." : file.bytes,
                               file.rewritten);
        }
        return found;
    };
    const LoadCheckResult applied =
        check(dir, files, {.apply_keywords = true, .version_text = "v0012"});
    using Listed = std::vector<std::tuple<std::string, std::string, bool>>;
    EXPECT_EQ(listed(applied),
              (Listed{{"MyAddon.toc", "## Interface: 1\n## Version: v0012\nui.xml\n", true},
                      {"MyAddon_Vanilla.toc", "## Interface: 1\n", false},
                      {"ui.xml", ui, false},
                      {"sub/more.xml", "<Ui/>", false},
                      {"unused.xml", "<Ui/>", false}}));
    EXPECT_EQ(test::read_file(dir / "MyAddon.toc"), changing);  // the source stays

    const LoadCheckResult kept = check(dir, files);
    EXPECT_EQ(listed(kept), (Listed{{"MyAddon.toc", changing, false},
                                    {"MyAddon_Vanilla.toc", "## Interface: 1\n", false},
                                    {"ui.xml", ui, false},
                                    {"sub/more.xml", "<Ui/>", false},
                                    {"unused.xml", "<Ui/>", false}}));
}

TEST(LoadChecks, FilesThatCannotBeReadAreNamed) {
    test::TempDir dir;
    Folder folder;
    folder_of(folder, dir, {{"MyAddon.toc", header + "ui.xml\n"}});
    add_entry(folder, "Other.toc", false, "nicht-da.toc");
    add_entry(folder, "ui.xml", false, "auch-nicht-da.xml");
    const LoadCheckResult result = check_addon_loading("MyAddon", dir.path(), folder.entries, {});
    // Each named with what the system said: on Windows its own code for a missing file,
    // which stands for the same condition.
    ASSERT_EQ(result.findings.size(), 2u);
    EXPECT_EQ(result.findings[0].cause, std::errc::no_such_file_or_directory);
    EXPECT_EQ(result.findings[1].cause, std::errc::no_such_file_or_directory);
    const std::string missing = " (" + error_text(result.findings[0].cause) + ").";
    EXPECT_FALSE(error_text(result.findings[0].cause).empty());
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "XML-Datei ui.xml kann nicht gelesen werden" + missing,
                                   "TOC-Datei Other.toc kann nicht gelesen werden" + missing}));
    EXPECT_TRUE(result.ready);
}

TEST(LoadChecks, AFailingReadIsNamedAndEndsNothing) {
    test::TempDir dir;
    Folder folder;
    folder_of(folder, dir, {{"MyAddon.toc", header + "ui.xml\n"}, {"ui.xml", "<Ui/>"}});
    test::BrokenFiles broken;
    test::break_read(broken, 1);
    const LoadCheckResult result =
        check_addon_loading("MyAddon", dir.path(), folder.entries, {}, broken.files);
    EXPECT_EQ(result.warnings, std::vector<std::string>{
                                   "TOC-Datei MyAddon.toc kann nicht gelesen werden (" +
                                   error_text(std::make_error_code(std::errc::io_error)) + ")."});
    EXPECT_TRUE(result.files.empty());
}

// --- the build service's keywords --------------------------------------------------------

TEST(PackagerKeywords, WrittenAsForARelease) {
    struct Case {
        const char* label;
        std::string source;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"version everywhere",
         "## Version: @project-version@\n## X: @project-version@-@project-version@\n",
         "## Version: v0007\n## X: v0007-v0007\n"},
        {"do-not-package removed with its markers",
         "a.lua\n#@do-not-package@\ndev.lua\n# note\n#@end-do-not-package@\nb.lua\n",
         "a.lua\nb.lua\n"},
        {"debug lines commented out, markers kept",
         "#@debug@\ndebug.lua\n# already\n#@end-debug@\n",
         "#@debug@\n# debug.lua\n# # already\n#@end-debug@\n"},
        {"non-debug lines uncommented, one space taken",
         "#@non-debug@\n# Libs\\LibStub.lua\n#Libs\\x.lua\n#  "
         "two.lua\nplain.lua\n#@end-non-debug@\n",
         "#@non-debug@\nLibs\\LibStub.lua\nLibs\\x.lua\n two.lua\nplain.lua\n#@end-non-debug@\n"},
        {"CR LF and byte-order mark stay",
         "\xEF\xBB\xBF#@do-not-package@\r\nx\r\n#@end-do-not-package@\r\n#@debug@\r\ny\r\n"
         "#@end-debug@\r\n## V: @project-version@\r\n",
         "\xEF\xBB\xBF#@debug@\r\n# y\r\n#@end-debug@\r\n## V: v0007\r\n"},
        {"markers with blanks around them", "  #@do-not-package@ \nx\n\t#@end-do-not-package@\n",
         ""},
        {"do-not-package inside debug",
         "#@debug@\na\n#@do-not-package@\nb\n#@end-do-not-package@\n"
         "c\n#@end-debug@\n",
         "#@debug@\n# a\n# c\n#@end-debug@\n"},
        {"unclosed do-not-package removes the rest", "a\n#@do-not-package@\nb\n", "a\n"},
        {"other blocks stay as written", "#@retail@\nr.lua\n#@end-retail@\n",
         "#@retail@\nr.lua\n#@end-retail@\n"},
        {"last line without line feed", "#@debug@\nx\n#@end-debug@", "#@debug@\n# x\n#@end-debug@"},
        {"nothing to do", "## Title: T\ncore.lua", "## Title: T\ncore.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(apply_packager_keywords(c.source, "v0007"), c.written);
    }
}

// --- reading TOC lines and XML files -----------------------------------------------------

TEST(TocLines, NamesWithoutLoadConditions) {
    struct Case {
        std::string line, name, problem;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"   \t", "", ""},
        {"## Interface: 1", "", ""},
        {"# Libs\\x.lua", "", ""},
        {"  core.lua \t", "core.lua", ""},
        {"Core\\Init.lua\r", "Core\\Init.lua", ""},
        {"a.lua [AllowLoadGameType mainline, classic]", "a.lua", ""},
        {"a.lua\t[AllowLoadTextLocale deDE, frFR] [AllowLoadGameType classic]", "a.lua", ""},
        {"a.lua[allowloadgametype mainline]", "a.lua", ""},
        {"Locales/[TextLocale].lua", "Locales/[TextLocale].lua", ""},
        {"Flavor/[Family]", "Flavor/[Family]", ""},
        {"Flavor/[Family] [AllowLoadGameType mainline]", "Flavor/[Family]", ""},
        {"Some Dir\\file.lua", "Some Dir\\file.lua", ""},
        {"Locales/[TextLocale.lua", "", "eckige Klammer ohne Gegenstück"},
        {"Locales/TextLocale].lua", "", "eckige Klammer ohne Gegenstück"},
        {"a/[b/c].lua", "", "eckige Klammer ohne Gegenstück"},
        {"x]", "", "eckige Klammer ohne Gegenstück"},
        {"[AllowLoadGameType mainline]", "", "Ladebedingung ohne Dateinamen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TocLine line = read_toc_line(c.line);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.problem, c.problem);
    }
}

TEST(XmlReferences, ScriptAndIncludeFilesInOrder) {
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\n"
        "  <!-- <Script file=\"commented.lua\"/>\n  -->\n"
        "  <Script file=\"a.lua\"/>\n"
        "  <Include file='libs\\b.xml' />\n"
        "  <Script\n     file = \"c.lua\"></Script>\n"
        "  <Script file=d.lua/>\n"
        "  <Script>print(1)</Script>\n"
        "  <script file=\"lower.lua\"/>\n"
        "  <Scripts file=\"other.lua\"/>\n"
        "  <Frame name=\"F\" file=\"frame.lua\"><Scripts><OnLoad>x()</OnLoad></Scripts></Frame>\n"
        "  <![CDATA[ <Script file=\"cdata.lua\"/> ]]>\n"
        "  <Include file=\"a&amp;b.xml\"/>\n"
        "</Ui>\n";
    const XmlScan scan = scan_xml_references(text);
    EXPECT_EQ(scan.problem, "");
    EXPECT_EQ(scan.problem_line, 0);
    std::vector<std::pair<std::string, int>> found;
    for (const XmlReference& reference : scan.references) {
        found.emplace_back(reference.file, reference.line);
    }
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, int>>{
                  {"a.lua", 5}, {"libs\\b.xml", 6}, {"c.lua", 7}, {"d.lua", 9}, {"a&b.xml", 15}}));
}

// Each reference knows the build service's block it stands in: the innermost open one. Only
// the markers the build service knows open a block, in any letter case, and an end marker
// closes its own block and whatever was opened inside it.
TEST(XmlReferences, EachReferenceKnowsItsBlock) {
    const std::string text =
        "<Ui>\n<Script file=\"a.lua\"/>\n<!--@debug@-->\n<Script file=\"b.lua\"/>\n"
        "<!--@ALPHA@--><Include file=\"c.xml\"/>\n<!--@end-alpha@-->\n"
        "<Script file=\"d.lua\"/>\n<!--@foo@--><Script file=\"e.lua\"/><!-- @retail@ -->"
        "<Script file=\"f.lua\"/>\n<!--@version-cata@--><Script file=\"g.lua\"/>\n"
        "<!--@end-debug@--><Script file=\"h.lua\"/>\n<!--@end-retail@-->"
        "<Script file=\"i.lua\"/>\n</Ui>\n";
    std::vector<std::pair<std::string, std::string>> found;
    for (const XmlReference& reference : scan_xml_references(text).references) {
        found.emplace_back(reference.file, reference.block);
    }
    using Found = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(found, (Found{{"a.lua", ""},
                            {"b.lua", "debug"},
                            {"c.xml", "alpha"},
                            {"d.lua", "debug"},
                            {"e.lua", "debug"},
                            {"f.lua", "debug"},
                            {"g.lua", "version-cata"},
                            {"h.lua", ""},
                            {"i.lua", ""}}));
}

TEST(XmlReferences, TheFirstProblemNamesItsLine) {
    struct Case {
        const char* label;
        std::string text;
        int line;
        std::string problem;
        std::size_t references;
    };
    const std::vector<Case> cases = {
        {"comment", "<Ui>\n<Script file=\"a.lua\"/>\n<!-- x\n\n", 3,
         "Kommentar wird nicht geschlossen", 1},
        {"quote", "<Ui>\n<Script file=\"a.lua\"/>\n<Script\nfile=\"b.lua/>\n</Ui>\n", 4,
         "Anführungszeichen wird nicht geschlossen", 1},
        {"tag", "<Ui>\n\n<Script file=\"a.lua\"\n", 3, "Tag wird nicht geschlossen", 0},
        {"tag cut by the next", "<Ui>\n<Script file=\"a.lua\"\n<Script file=\"b.lua\"/>", 2,
         "Tag wird nicht geschlossen", 0},
        {"end tag", "<Ui></Ui", 1, "Tag wird nicht geschlossen", 0},
        {"cdata", "<Ui><![CDATA[\n", 1, "CDATA-Abschnitt wird nicht geschlossen", 0},
        {"stray less-than is text", "<Ui> a < b <Script file=\"x.lua\"/></Ui>", 0, "", 1},
        {"empty", "", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const XmlScan scan = scan_xml_references(c.text);
        EXPECT_EQ(scan.problem_line, c.line);
        EXPECT_EQ(scan.problem, c.problem);
        EXPECT_EQ(scan.references.size(), c.references);
    }
}

// Whatever bytes a TOC or XML file holds, reading them ends normally, and a problem names a
// line the text has.
TEST(LoadChecks, ArbitraryBytesNeverBreakTheReaders) {
    std::mt19937 random(20261221);
    const std::string pieces[] = {"<",
                                  ">",
                                  "/>",
                                  "<!--",
                                  "-->",
                                  "<Script",
                                  "<Include",
                                  " file=",
                                  "\"",
                                  "'",
                                  "\n",
                                  "\r\n",
                                  "[",
                                  "]",
                                  "#@debug@",
                                  "#@end-debug@",
                                  "#@non-debug@",
                                  "#@do-not-package@",
                                  "## ",
                                  "@project-version@",
                                  "..\\",
                                  "a.lua",
                                  "&amp;",
                                  "\xEF\xBB\xBF",
                                  std::string(1, '\0'),
                                  "\xFF",
                                  " "};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(testing::PrintToString(text));

        const XmlScan scan = scan_xml_references(text);
        const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        if (!scan.problem.empty()) {
            EXPECT_GE(scan.problem_line, 1);
            EXPECT_LE(scan.problem_line, lines);
        }
        for (const XmlReference& reference : scan.references) {
            EXPECT_GE(reference.line, 1);
            EXPECT_LE(reference.line, lines);
        }
        // A TOC whose blocks do not pair up stays as it is; any other loses the keyword.
        const std::string written = apply_packager_keywords(text, "v0001");
        if (addon::block_fault(text, addon::KeywordFile::toc)) {
            EXPECT_EQ(written, text);
        } else {
            EXPECT_EQ(written.find("@project-version@"), std::string::npos);
        }
        for (const std::string& line : {text, written}) {
            const TocLine read = read_toc_line(line);
            EXPECT_TRUE(read.name.empty() || read.problem.empty());
        }
    }
}

// --- a source folder that holds several addons --------------------------------------------

FileList source_entries(const std::vector<std::string>& paths) {
    FileList entries;
    for (std::string path : paths) {
        const bool is_dir = path.ends_with("/");
        if (is_dir) path.pop_back();
        entries.add(path, is_dir);
    }
    return entries;
}

TEST(SeveralAddons, SubfoldersWithTheirOwnToc) {
    struct Case {
        const char* label;
        std::vector<std::string> paths;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {"repository top with three addons",
         {"BigMod/", "BigMod/BigMod.toc", "BigMod_Config/", "BigMod_Config/BigMod_Config.toc",
          "BigMod_Config/BigMod_Config_Vanilla.toc", "BigMod_Raid/",
          "BigMod_Raid/BigMod_Raid_Mainline.toc", "README.md", "docs/", "docs/index.toc"},
         {"BigMod", "BigMod_Config", "BigMod_Raid"}},
        {"a toc that does not fit its folder, or lies deeper, does not count",
         {"A/", "A/a.toc", "B/", "B/B-Classic.toc", "C/", "C/sub/", "C/sub/C.toc"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(addon_subfolders(source_entries(c.paths)), c.folders);
    }
    EXPECT_EQ(several_addons_warning({"BigMod", "BigMod_Config", "BigMod_Raid"}),
              "Der Quellordner enthält mehrere Addons (BigMod, BigMod_Config, BigMod_Raid); "
              "bitte jedes einzeln verpacken oder eine Paketbeschreibung (.pkgmeta) anlegen.");
}

}  // namespace
}  // namespace kistel
