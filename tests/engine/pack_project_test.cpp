#include "engine/pack_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "judge/load_checks.h"
#include "plan/entry_names.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::BrokenFiles;
using test::central_names;
using test::disk_full;
using test::entry_data;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> history_lines(const fs::path& project_dir) {
    std::ifstream in(project_dir / "history.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool case_insensitive_file_system(const fs::path& folder) {
    write_file(folder / "probe", "");
    std::error_code error;
    return fs::exists(folder / "PROBE", error);
}

class PackProject : public ::testing::Test {
  protected:
    PackOptions options(const std::string& project) const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = project;
        o.archive_root = root;
        return o;
    }

    TempDir tmp;
    fs::path source = tmp / "Quelle";
    fs::path root = tmp / "Archiv-Wurzel";
};

TEST_F(PackProject, SingleFileGivesRootFolderAndFileEntry) {
    write_file(source / "a.txt", "hallo");
    const PackResult result = pack_project(options("Demo"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Version v0001 wurde erstellt.");
    EXPECT_EQ(result.project_dir, root / "Demo");
    EXPECT_EQ(result.zip_path, root / "Demo" / "Demo-v0001.zip");
    EXPECT_EQ(result.version, 1);
    EXPECT_EQ(result.file_count, 1u);
    EXPECT_EQ(result.total_bytes, 5u);
    EXPECT_EQ(result.zip_root, "Demo");
    EXPECT_FALSE(result.wow_addon);
    EXPECT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(central_names(result.zip_path), (std::vector<std::string>{"Demo/", "Demo/a.txt"}));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_EQ(history_lines(result.project_dir).size(), 1u);
}

TEST_F(PackProject, FoldersComeBeforeTheirContentsAndOnlyFilesCount) {
    write_file(source / "b.lua", "b");
    write_file(source / "a" / "x.lua", "xx");
    write_file(source / "a.txt", "t");
    fs::create_directories(source / "leer");
    const PackResult result = pack_project(options("Demo"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(central_names(result.zip_path),
              (std::vector<std::string>{"Demo/", "Demo/a/", "Demo/a.txt", "Demo/a/x.lua",
                                        "Demo/b.lua", "Demo/leer/"}));
    EXPECT_EQ(result.file_count, 3u);
    EXPECT_EQ(result.total_bytes, 4u);
}

// The summary and the history count the bytes the archive holds, not what a second look at
// the file would say; a file that changes while it is read is named in a warning.
TEST_F(PackProject, FileChangingWhileReadCountsWhatWasStoredAndIsWarnedAbout) {
    write_file(source / "fest.txt", "12345");
    write_file(source / "waechst.log", std::string(1000, 'w'));
    FileOps files = system_file_ops();
    files.open_read = [](const fs::path& path, std::uint64_t& size, std::error_code& error) {
        const FileHandle handle = system_file_ops().open_read(path, size, error);
        if (path.filename() == "waechst.log") write_file(path, std::string(5000, 'w'));
        return handle;
    };
    const PackResult result = pack_project(options("Demo"), files);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.file_count, 2u);
    EXPECT_EQ(result.total_bytes, 1005u);
    const std::string warning =
        "Datei hat sich beim Lesen geändert: " + path_to_utf8(source / "waechst.log");
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), warning),
              result.warnings.end());
    const std::vector<std::string> lines = history_lines(result.project_dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"bytes\":1005,"), std::string::npos) << lines[0];
}

// A folder that went into the archive empty would lose its files without a word.
TEST_F(PackProject, UnreadableFolderFailsTheRunNamingIt) {
    KISTEL_NEEDS_BINDING_PERMISSIONS();
    write_file(source / "a.txt", "a");
    write_file(source / "gesperrt" / "b.txt", "b");
    fs::permissions(source / "gesperrt", fs::perms::none);
    const PackResult result = pack_project(options("Demo"));
    fs::permissions(source / "gesperrt", fs::perms::owner_all);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Ordner kann nicht gelesen werden: " + path_to_utf8(source / "gesperrt") + " (" +
                  error_text(std::make_error_code(std::errc::permission_denied)) + ")");
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
    EXPECT_TRUE(history_lines(root / "Demo").empty());
}

TEST_F(PackProject, AddonFolderNamesTheArchiveRoot) {
    source = tmp / "MyAddon";
    write_file(source / "MyAddon.toc", "## Title: MyAddon");
    write_file(source / "core.lua", "print(1)");
    write_file(source / "package.json", "{}");
    write_file(source / "tools" / "release.sh", "#!/bin/sh");
    const PackResult result = pack_project(options("MyAddon Release"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.zip_path, root / "MyAddon Release" / "MyAddon Release-v0001.zip");
    EXPECT_EQ(result.zip_root, "MyAddon");
    EXPECT_TRUE(result.wow_addon);
    EXPECT_TRUE(result.curseforge_ready);
    EXPECT_EQ(central_names(result.zip_path),
              (std::vector<std::string>{"MyAddon/", "MyAddon/MyAddon.toc", "MyAddon/core.lua",
                                        "MyAddon/tools/"}));
}

// The load checks follow the structure checks, on the files the archive holds.
TEST_F(PackProject, LoadChecksFollowTheStructureChecks) {
    source = tmp / "MyAddon";
    write_file(source / "MyAddon.toc", "## Interface: 110002, 40400\nCore.lua\nGone.lua\n");
    write_file(source / "Core.lua", "");
    write_file(source / "build.sh", "");  // an addon archive leaves it out
    write_file(source / "MyAddon_Vanilla.toc", "## Interface: 11507\nbuild.sh\n");
    const PackResult result = pack_project(options("Projekt"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    // What makes the archive not ready comes first.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "Datei fehlt im Archiv: Gone.lua (geladen von MyAddon.toc)",
                  "Datei fehlt im Archiv: build.sh (geladen von MyAddon_Vanilla.toc)",
                  "Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie das "
                  "Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt 'MyAddon'."}));
    ASSERT_EQ(result.toc_interfaces.size(), 2u);
    EXPECT_EQ(result.toc_interfaces[0].toc_file, "MyAddon.toc");
    EXPECT_EQ(result.toc_interfaces[0].values, (std::vector<std::string>{"110002", "40400"}));
    EXPECT_EQ(result.toc_interfaces[1].values, std::vector<std::string>{"11507"});
    EXPECT_TRUE(result.rewritten_files.empty());
}

// The XML files reach the checks from the writer as it reads them; one too large to be
// read whole reaches them by their own read. Either way the findings are those of the
// folder checked on its own, in the same order, and the archive holds the files unchanged.
TEST_F(PackProject, LoadChecksOfWrittenXmlFilesMatchTheFolderCheck) {
    source = tmp / "MyAddon";
    const std::string big_xml = "<Ui>\n<!--" + std::string(200 * 1024, '.') +
                                "-->\n<Script file=\"Missing_From_Big.lua\"/>\n</Ui>\n";
    write_file(source / "MyAddon.toc",
               "## Interface: 110002\nUI\\Main.xml\nLocales\\[TextLocale].lua\n");
    write_file(source / "UI" / "Main.xml",
               "<Ui>\n  <Script file=\"main.lua\"/>\n  <Include file=\"..\\Libs\\Gone.xml\"/>\n"
               "  <Include file=\"BIG.xml\"/>\n  <Include file=\"Broken.xml\"/>\n</Ui>\n");
    write_file(source / "UI" / "main.lua", "");
    write_file(source / "UI" / "big.xml", big_xml);
    write_file(source / "UI" / "Broken.xml", "<Ui>\n<Script file=\"a.lua\"/>\n<Script file=\"b\n");
    write_file(source / "UI" / "Unused.xml", "<Ui><Script file=\"nowhere.lua\"/></Ui>");
    write_file(source / "Locales" / "deDE.lua", "");
    const PackResult result = pack_project(options("MyAddon"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    const std::vector<std::string> findings = {
        "XML-Datei UI/Broken.xml, Zeile 3: Anführungszeichen wird nicht geschlossen; was danach "
        "steht, wurde nicht geprüft.",
        "Datei fehlt im Archiv: Libs/Gone.xml (geladen von MyAddon.toc)",
        "Datei fehlt im Archiv: UI/Missing_From_Big.lua (geladen von MyAddon.toc)",
        "Datei fehlt im Archiv: UI/a.lua (geladen von MyAddon.toc)"};
    // The run shows what makes the archive not ready first; the folder check keeps the
    // order it found them in.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{findings[1], findings[2], findings[3], findings[0]}));

    std::vector<FolderEntry> entries;
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        names.push_back(item.path().lexically_relative(source).generic_string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        entries.push_back({name, fs::is_directory(source / name), name});
    }
    EXPECT_EQ(check_addon_loading("MyAddon", source, entries, {}).warnings, findings);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/UI/big.xml"), big_xml);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/UI/Unused.xml"),
              "<Ui><Script file=\"nowhere.lua\"/></Ui>");
}

// A run that stops while the checks follow the XML files, by a cancel at any point or a
// failing write, ends at once, with nothing left behind.
TEST_F(PackProject, LoadChecksUnderWayEndWithTheRun) {
    source = tmp / "MyAddon";
    std::string toc = "## Interface: 110002\n";
    for (int i = 0; i < 40; ++i) {
        const std::string module = "Mod" + std::to_string(i);
        toc += module + "\\" + module + ".xml\n";
        write_file(source / module / (module + ".xml"), "<Ui><Script file=\"code.lua\"/></Ui>");
        // 2 MB in all: the writer writes several times before its last file.
        write_file(source / module / "code.lua", std::string(50 * 1000, 'x'));
    }
    write_file(source / "MyAddon.toc", toc);
    const fs::path project_dir = root / "MyAddon";
    auto nothing_left = [&] {
        EXPECT_FALSE(fs::exists(project_dir / "MyAddon-v0001.zip.part")) << "stray part file";
        EXPECT_FALSE(fs::exists(project_dir / "MyAddon-v0001.zip")) << "archive under its name";
        EXPECT_FALSE(fs::exists(project_dir / "history.jsonl")) << "history touched";
    };

    int asks = 0;
    PackOptions counting = options("Zaehlen");
    counting.observer.cancelled = [&] {
        ++asks;
        return false;
    };
    const PackResult full = pack_project(std::move(counting));
    ASSERT_TRUE(full.ok) << full.message;
    EXPECT_TRUE(full.curseforge_ready);
    for (int stop_at = 1; stop_at <= asks; ++stop_at) {
        SCOPED_TRACE("cancelled at ask " + std::to_string(stop_at));
        int asked = 0;
        PackOptions o = options("MyAddon");
        o.observer.cancelled = [&] { return ++asked >= stop_at; };
        const PackResult result = pack_project(std::move(o));
        EXPECT_TRUE(result.cancelled);
        nothing_left();
    }

    for (const int fail_at : {1, 2}) {
        SCOPED_TRACE("write " + std::to_string(fail_at) + " fails");
        FileOps files = system_file_ops();
        int writes = 0;
        files.write = [&](FileHandle file, const void* data, std::size_t size,
                          std::error_code& error) {
            if (++writes == fail_at) {
                error = std::make_error_code(std::errc::no_space_on_device);
                return false;
            }
            return system_file_ops().write(file, data, size, error);
        };
        const PackResult result = pack_project(options("MyAddon"), files);
        EXPECT_FALSE(result.ok);
        // In the data, or in the central directory written after the last file.
        EXPECT_TRUE(result.message.ends_with(
            error_text(std::make_error_code(std::errc::no_space_on_device))))
            << result.message;
        nothing_left();
    }
}

TEST_F(PackProject, RepositoryTopWithSeveralAddonsIsNamed) {
    for (const char* addon : {"BigMod", "BigMod_Config", "BigMod_Raid"}) {
        write_file(source / addon / (std::string(addon) + ".toc"), "## Interface: 110002\n");
    }
    write_file(source / "README.md", "");
    const PackResult result = pack_project(options("BigMod"));

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_EQ(
        result.warnings,
        (std::vector<std::string>{
            "Keine .toc-Datei direkt im obersten Quellordner gefunden. Für einen "
            "CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei liegen.",
            "Der Quellordner enthält mehrere Addons (BigMod, BigMod_Config, BigMod_Raid); "
            "bitte jedes einzeln verpacken oder eine Paketbeschreibung (.pkgmeta) anlegen."}));
}

// With the keywords applied the archive holds the TOC as a release build writes it, the
// source keeps its bytes, and the check judges the written TOC.
TEST_F(PackProject, AppliedKeywordsChangeTheArchivedTocOnly) {
    source = tmp / "MyAddon";
    const std::string toc =
        "## Interface: 110002\r\n## Version: @project-version@\r\n#@do-not-package@\r\n"
        "Dev.lua\r\n#@end-do-not-package@\r\n#@debug@\r\nDebug.lua\r\n#@end-debug@\r\n"
        "Core.lua\r\n";
    const std::string written =
        "## Interface: 110002\r\n## Version: v0004\r\n#@debug@\r\n# Debug.lua\r\n"
        "#@end-debug@\r\nCore.lua\r\n";
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", "print(1)");
    write_file(root / "MyAddon" / "MyAddon-v0002.zip", "");

    PackOptions plain = options("MyAddon");
    const PackResult kept = pack_project(plain);
    ASSERT_TRUE(kept.ok) << kept.message;
    EXPECT_EQ(entry_data(kept.zip_path, "MyAddon/MyAddon.toc"), toc);
    EXPECT_FALSE(kept.curseforge_ready);  // Dev.lua and Debug.lua are missing

    PackOptions applying = options("MyAddon");
    applying.apply_keywords = true;
    const PackResult result = pack_project(applying);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 4);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon.toc"), written);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"), "print(1)");
    EXPECT_EQ(read_file(source / "MyAddon.toc"), toc);
    EXPECT_EQ(result.rewritten_files, std::vector<std::string>{"MyAddon/MyAddon.toc"});
    EXPECT_EQ(result.total_bytes, written.size() + 8);
    EXPECT_TRUE(result.curseforge_ready);
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
}

// A release build writes the Lua and XML files as the build service does, the load checks
// judge them as written, and the keywords no release fills in are named once per file.
TEST_F(PackProject, AppliedKeywordsRewriteLuaAndXmlFiles) {
    source = tmp / "MyAddon";
    const std::string toc = "## Interface: 110002\nui.xml\nCore.lua\nLibs\\Lib.lua\n";
    const std::string xml =
        "<Ui>\r\n\t<!--@do-not-package@-->\r\n\t<Script file=\"Dev.lua\"/>\r\n"
        "\t<!--@end-do-not-package@-->\r\n</Ui>\r\n";
    const std::string lua =
        "local v = \"@project-version@\"\n--@debug@\nprint(v)\n--@end-debug@\n"
        "--@localization(locale=\"enUS\", format=\"lua_additive_table\")@\n";
    const std::string library = "-- no keywords @ all\n";
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "ui.xml", xml);
    write_file(source / "Core.lua", lua);
    write_file(source / "Libs" / "Lib.lua", library);

    const PackResult plain = pack_project(options("MyAddon"));
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_EQ(entry_data(plain.zip_path, "MyAddon/Core.lua"), lua);
    EXPECT_EQ(entry_data(plain.zip_path, "MyAddon/ui.xml"), xml);
    EXPECT_FALSE(plain.curseforge_ready);  // ui.xml loads Dev.lua
    EXPECT_EQ(plain.rewritten_files, std::vector<std::string>{});
    EXPECT_EQ(plain.warnings,
              (std::vector<std::string>{
                  "Datei fehlt im Archiv: Dev.lua (geladen von MyAddon.toc, aus einem "
                  "<!--@do-not-package@-->-Block in ui.xml; ein Release-Build (wie der "
                  "Build-Dienst) lässt diese Zeile weg)",
                  "Datei MyAddon/Core.lua enthält noch die Packager-Schlüsselwörter "
                  "@project-version@, @debug@ \u2013 ein Release-Build (wie der Build-Dienst) "
                  "setzt sie um.",
                  "Datei MyAddon/Core.lua enthält noch das Packager-Schlüsselwort "
                  "@localization(...)@ \u2013 nur der Build-Dienst von CurseForge setzt es um.",
                  "Datei MyAddon/ui.xml enthält noch das Packager-Schlüsselwort "
                  "@do-not-package@ \u2013 ein Release-Build (wie der Build-Dienst) setzt es "
                  "um."}));

    PackOptions applying = options("MyAddon");
    applying.apply_keywords = true;
    const PackResult result = pack_project(applying);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/ui.xml"), "<Ui>\r\n</Ui>\r\n");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"),
              "local v = \"v0002\"\n--[===[@debug@\nprint(v)\n--@end-debug@]===]\n"
              "--@localization(locale=\"enUS\", format=\"lua_additive_table\")@\n");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Libs/Lib.lua"), library);
    EXPECT_EQ(read_file(source / "Core.lua"), lua);
    EXPECT_EQ(read_file(source / "ui.xml"), xml);
    EXPECT_EQ(result.rewritten_files,
              (std::vector<std::string>{"MyAddon/Core.lua", "MyAddon/ui.xml"}));
    EXPECT_TRUE(result.curseforge_ready);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{
                  "Datei MyAddon/Core.lua enthält noch das Packager-Schlüsselwort "
                  "@localization(...)@ \u2013 nur der Build-Dienst von CurseForge setzt es um."});
}

// A file whose block markers do not pair up would break if written as a release: it goes
// into the archive byte for byte as in the source, named with the marker at fault, and
// the archive is not ready. The TOC files the load checks write and the other files are
// kept alike; the files that pair up are still written.
TEST_F(PackProject, UnpairedBlocksKeepTheFileAndTheArchiveIsNotReady) {
    source = tmp / "MyAddon";
    const std::string toc =
        "## Interface: 110002\r\n## Version: @project-version@\r\n#@debug@\r\nDebug.lua\r\n"
        "Core.lua\r\nui.xml\r\nGood.lua\r\n";
    const std::string core =
        "local x = 1\n--@debug@\nprint(x)\n\nlocal y = \"@project-version@\"\n";
    const std::string xml =
        "<Ui>\n<!--@debug@-->\n<Script file=\"Debug.lua\"/>\n<!--@alpha@-->\n"
        "<!--@end-debug@-->\n<!--@end-alpha@-->\n</Ui>\n";
    const std::string good = "--@debug@\nprint(1)\n--@end-debug@\n";
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", core);
    write_file(source / "ui.xml", xml);
    write_file(source / "Good.lua", good);
    write_file(source / "Debug.lua", "");

    PackOptions applying = options("MyAddon");
    applying.apply_keywords = true;
    const PackResult result = pack_project(applying);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon.toc"), toc);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"), core);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/ui.xml"), xml);
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Good.lua"),
              "--[===[@debug@\nprint(1)\n--@end-debug@]===]\n");
    EXPECT_EQ(result.rewritten_files, std::vector<std::string>{"MyAddon/Good.lua"});

    std::vector<std::tuple<std::string, std::string, std::string, bool>> unpaired;
    for (const ReportedFinding& finding : result.findings) {
        if (finding.kind != "unpaired_block") continue;
        unpaired.emplace_back(finding.file, finding.detail, finding.text, finding.blocking);
    }
    using Found = std::tuple<std::string, std::string, std::string, bool>;
    EXPECT_EQ(unpaired,
              (std::vector<Found>{
                  {"MyAddon/Core.lua", "--@debug@",
                   "Release-Build: Block --@debug@ in Zeile 2 wird nicht geschlossen; die Datei "
                   "kommt unver\u00e4ndert ins Archiv: MyAddon/Core.lua",
                   true},
                  {"MyAddon/ui.xml", "<!--@end-debug@-->",
                   "Release-Build: <!--@end-debug@--> in Zeile 5 schlie\u00dft seinen Block, bevor "
                   "der darin ge\u00f6ffnete Block <!--@alpha@--> aus Zeile 4 geschlossen ist; die "
                   "Datei kommt unver\u00e4ndert ins Archiv: MyAddon/ui.xml",
                   true},
                  {"MyAddon/MyAddon.toc", "#@debug@",
                   "Release-Build: Block #@debug@ in Zeile 3 wird nicht geschlossen; die Datei "
                   "kommt unver\u00e4ndert ins Archiv: MyAddon/MyAddon.toc",
                   true}}));
    EXPECT_EQ(read_file(source / "Core.lua"), core);
}

// Files that lines inside a #@do-not-package@ block load (BigWigs loads its modules so
// for development) are one line naming the release build, never a move to undo; a file
// a plain line loads from a moved folder is still put down to the move.
TEST_F(PackProject, FilesOfAPackagerBlockAreOneLineThatNamesTheReleaseBuild) {
    source = tmp / "Pack";
    write_file(source / ".pkgmeta",
               "package-as: Pack\nmove-folders:\n  Pack/Core: Pack_Core\n  Pack/Other: "
               "Pack_Other\n");
    write_file(source / "Pack.toc",
               "## Interface: 110000\n#@do-not-package@\nCore\\A.lua\nCore\\B.lua\n"
               "#@end-do-not-package@\nmain.lua\nOther\\C.lua\n");
    write_file(source / "main.lua", "");
    write_file(source / "Core" / "A.lua", "");
    write_file(source / "Core" / "B.lua", "");
    write_file(source / "Core" / "Pack_Core.toc", "## Interface: 110000\nA.lua\nB.lua\n");
    write_file(source / "Other" / "C.lua", "");
    write_file(source / "Other" / "Pack_Other.toc", "## Interface: 110000\nC.lua\n");

    const PackResult plain = pack_project(options("Pack"));
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_FALSE(plain.curseforge_ready);
    EXPECT_EQ(plain.warnings,
              (std::vector<std::string>{
                  "2 Dateien fehlen im Archiv, die Zeilen in einem #@do-not-package@-Block von "
                  "Pack.toc laden (z. B. Pack/Core/A.lua); ein Release-Build (wie der "
                  "Build-Dienst) l\u00e4sst diese Zeilen weg.",
                  "Ordner Pack/Other wurde per move-folders nach Pack_Other verschoben \u2013 "
                  "deshalb fehlt Pack/Other/C.lua (geladen von Pack.toc)",
                  "TOC-Datei Pack.toc enth\u00e4lt Packager-Bl\u00f6cke (#@...@); Kistel "
                  "\u00fcbernimmt sie unver\u00e4ndert."}));

    PackOptions release = options("Pack");
    release.apply_keywords = true;
    const PackResult built = pack_project(release);
    ASSERT_TRUE(built.ok) << built.message;
    EXPECT_EQ(built.warnings,
              (std::vector<std::string>{
                  "Ordner Pack/Other wurde per move-folders nach Pack_Other verschoben \u2013 "
                  "deshalb fehlt Pack/Other/C.lua (geladen von Pack.toc)"}));
}

// The files a missing library would have brought are put down to it wherever a TOC line
// spells its folder in other letters, and Libs/BB, whose name starts like Libs/B, keeps its
// own; so does a move that finds nothing below it.
TEST_F(PackProject, MissingLibrariesTakeAlongWhatIsLoadedFromTheirFolders) {
    source = tmp / "Pack";
    write_file(source / ".pkgmeta",
               "package-as: Pack\nexternals:\n  Libs/B: https://git.example/b.git\n"
               "  Libs/BB: https://git.example/bb.git\nmove-folders:\n"
               "  Pack/Libs/BB/Other: Other\n");
    write_file(source / "Pack.toc",
               "## Interface: 110000\nlibs\\b\\B.lua\nLibs\\BB\\BB.lua\nLIBS\\bb\\Two.lua\n"
               "main.lua\n");
    write_file(source / "main.lua", "");
    PackOptions off = options("Pack");
    off.fetch_externals = false;
    const PackResult result = pack_project(off);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    std::vector<std::tuple<std::string, std::string, std::string>> found;
    for (const ReportedFinding& finding : result.findings) {
        found.emplace_back(finding.kind, finding.file, finding.detail);
    }
    using Found = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(found, (std::vector<Found>{{"missing_external", "Libs/B", "Pack/Libs/B"},
                                         {"missing_external", "Libs/BB", "Pack/Libs/BB"},
                                         {"missing_move", "Pack/Libs/BB/Other", ""}}));
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "Externe Bibliothek fehlt im Quellordner: Libs/B \u2013 deshalb fehlt "
                  "Pack/libs/b/B.lua (geladen von Pack.toc)",
                  "Externe Bibliothek fehlt im Quellordner: Libs/BB \u2013 deshalb fehlen 2 "
                  "Dateien, die geladen werden (z. B. Pack/Libs/BB/BB.lua, geladen von Pack.toc)",
                  "Ordner aus move-folders fehlt im Quellordner: Pack/Libs/BB/Other \u2013 er "
                  "k\u00e4me mit der externen Bibliothek Libs/BB, die fehlt"}));
}

// enable-toc-creation: the archive holds a TOC per flavour line right after the TOC it
// was made from, a TOC with flavour lines alone is left out, and the checks judge the
// files as written.
TEST_F(PackProject, TocCreationSplitsTocsByFlavour) {
    source = tmp / "MyAddon";
    write_file(source / ".pkgmeta", "package-as: MyAddon\nenable-toc-creation: yes\n");
    const std::string toc =
        "## Interface-Mainline: 110205\n## Interface-Cata: 40402\n"
        "#@version-cata@\nCata.lua\n#@end-version-cata@\nCore.lua\n";
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", "");
    write_file(source / "Cata.lua", "");

    const PackResult plain = pack_project(options("MyAddon"));
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_EQ(central_names(plain.zip_path),
              (std::vector<std::string>{"MyAddon/", "MyAddon/Cata.lua", "MyAddon/Core.lua",
                                        "MyAddon/MyAddon.toc"}));

    PackOptions applying = options("MyAddon");
    applying.apply_keywords = true;
    const PackResult result = pack_project(applying);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(
        central_names(result.zip_path),
        (std::vector<std::string>{"MyAddon/", "MyAddon/Cata.lua", "MyAddon/Core.lua",
                                  "MyAddon/MyAddon_Mainline.toc", "MyAddon/MyAddon_Cata.toc"}));
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon_Cata.toc"),
              "## Interface: 40402\n## Interface-Mainline: 110205\n## Interface-Cata: 40402\n"
              "#@version-cata@\nCata.lua\n#@end-version-cata@\nCore.lua\n");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon_Mainline.toc"),
              "## Interface: 110205\n## Interface-Mainline: 110205\n## Interface-Cata: 40402\n"
              "#@version-cata@\n# Cata.lua\n#@end-version-cata@\nCore.lua\n");
    EXPECT_EQ(result.file_count, 4u);
    EXPECT_EQ(result.rewritten_files, (std::vector<std::string>{"MyAddon/MyAddon_Mainline.toc",
                                                                "MyAddon/MyAddon_Cata.toc"}));
    std::vector<std::string> interfaces;
    for (const TocInterface& t : result.toc_interfaces) {
        interfaces.push_back(t.toc_file + "=" + (t.values.empty() ? "" : t.values[0]));
    }
    EXPECT_EQ(interfaces,
              (std::vector<std::string>{"MyAddon_Mainline.toc=110205", "MyAddon_Cata.toc=40402"}));
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                        "TOC-Datei MyAddon.toc wird nach Spielversionen aufgeteilt "
                        "(enable-toc-creation): MyAddon_Mainline.toc, MyAddon_Cata.toc; sie "
                        "selbst hat kein ## Interface:-Feld und kommt nicht ins Archiv."),
              result.warnings.end());
    EXPECT_EQ(read_file(source / "MyAddon.toc"), toc);
    // The summary names the TOC files the archive holds.
    EXPECT_EQ(result.toc_files,
              (std::vector<std::string>{"MyAddon_Cata.toc", "MyAddon_Mainline.toc"}));
    ASSERT_EQ(result.top_folders.size(), 1u);
    EXPECT_EQ(result.top_folders[0].toc_files, result.toc_files);
    EXPECT_EQ(plain.toc_files, (std::vector<std::string>{"MyAddon.toc"}));

    // A TOC file the package file copies plainly is neither split nor rewritten.
    write_file(source / ".pkgmeta",
               "package-as: MyAddon\nenable-toc-creation: yes\nplain-copy:\n  - MyAddon.toc\n");
    const PackResult copied = pack_project(applying);
    ASSERT_TRUE(copied.ok) << copied.message;
    EXPECT_EQ(central_names(copied.zip_path),
              (std::vector<std::string>{"MyAddon/", "MyAddon/Cata.lua", "MyAddon/Core.lua",
                                        "MyAddon/MyAddon.toc"}));
    EXPECT_EQ(entry_data(copied.zip_path, "MyAddon/MyAddon.toc"), toc);
    EXPECT_TRUE(copied.rewritten_files.empty());
    EXPECT_EQ(copied.toc_files, (std::vector<std::string>{"MyAddon.toc"}));
}

// Files larger than the writer streams are named as well, read once and stored as they are.
TEST_F(PackProject, KeywordsInLargeFilesAreNamed) {
    source = tmp / "MyAddon";
    const std::string big = std::string(300 * 1024, '-') + "\n-- @file-revision@\n";
    write_file(source / "MyAddon.toc", "## Interface: 110002\nBig.lua\n");
    write_file(source / "Big.lua", big);
    const PackResult result = pack_project(options("MyAddon"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Big.lua"), big);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{
                  "Datei MyAddon/Big.lua enthält noch das Packager-Schlüsselwort "
                  "@file-revision@ \u2013 nur der Build-Dienst von CurseForge setzt es um."});
}

// From a git work tree a release build fills in the commit's keywords, as git itself
// reports them; without git they stay and are named.
TEST_F(PackProject, ReleaseBuildTakesCommitKeywordsFromGit) {
    if (find_program("git").empty()) GTEST_SKIP() << "git is not installed";
    source = tmp / "MyAddon";
    const std::string lua =
        "-- @project-hash@ @project-abbreviated-hash@ @project-author@ @project-revision@\n"
        "-- @project-date-iso@ @project-date-integer@ @project-timestamp@\n";
    write_file(source / "MyAddon.toc", "## Interface: 110002\nCore.lua\n");
    write_file(source / "Core.lua", lua);

    PackOptions applying = options("MyAddon");
    applying.apply_keywords = true;
    const PackResult without_git = pack_project(applying);
    ASSERT_TRUE(without_git.ok) << without_git.message;
    const std::string unfilled = entry_data(without_git.zip_path, "MyAddon/Core.lua");
    EXPECT_NE(unfilled.find("@project-hash@ @project-abbreviated-hash@ @project-author@ "
                            "@project-revision@\n"),
              std::string::npos);
    EXPECT_EQ(unfilled.find("@project-date-iso@"), std::string::npos);
    ASSERT_EQ(without_git.warnings.size(), 1u);
    EXPECT_EQ(without_git.warnings[0],
              "Datei MyAddon/Core.lua enthält noch die Packager-Schlüsselwörter @project-hash@, "
              "@project-abbreviated-hash@, @project-author@, @project-revision@ \u2013 nur der "
              "Build-Dienst von CurseForge setzt sie um.");

    auto git = [&](std::vector<std::string> arguments) {
        ProgramRun run;
        run.arguments = {"git", "-c", "user.name=Ann Example", "-c", "user.email=ann@example.org"};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        run.working_dir = source;
        run.environment = {{"GIT_AUTHOR_DATE", "1209663296 +0000"},
                           {"GIT_COMMITTER_DATE", "1209663296 +0000"}};
        const ProgramResult result = run_program(run);
        EXPECT_TRUE(result.succeeded()) << result.errors;
        return std::string(trim_white_space(result.output));
    };
    git({"init", "-q"});
    git({"add", "."});
    git({"commit", "-q", "-m", "first"});
    const std::string hash = git({"rev-parse", "HEAD"});
    const std::string short_hash = git({"rev-parse", "--short", "HEAD"});
    ASSERT_EQ(hash.size(), 40u);

    const PackResult with_git = pack_project(applying);
    ASSERT_TRUE(with_git.ok) << with_git.message;
    EXPECT_EQ(entry_data(with_git.zip_path, "MyAddon/Core.lua"),
              "-- " + hash + " " + short_hash + " Ann Example " + hash +
                  "\n-- 2008-05-01T17:34:56Z 20080501173456 1209663296\n");
    EXPECT_EQ(read_file(source / "Core.lua"), lua);
    EXPECT_EQ(with_git.warnings, std::vector<std::string>{});

    // Without the release build the keywords are named as a release from git would fill them.
    const PackResult plain = pack_project(options("MyAddon"));
    ASSERT_TRUE(plain.ok) << plain.message;
    ASSERT_EQ(plain.warnings.size(), 1u);
    EXPECT_TRUE(plain.warnings[0].starts_with(
        "Datei MyAddon/Core.lua enthält noch die Packager-Schlüsselwörter @project-hash@"))
        << plain.warnings[0];
    EXPECT_NE(plain.warnings[0].find("\u2013 ein Release-Build (wie der Build-Dienst) setzt sie "
                                     "um."),
              std::string::npos)
        << plain.warnings[0];
}

TEST_F(PackProject, VersionsFollowEarlierArchivesAndHistory) {
    write_file(source / "a.txt", "1");
    EXPECT_EQ(pack_project(options("Demo")).version, 1);
    EXPECT_EQ(pack_project(options("Demo")).version, 2);
    write_file(root / "Demo" / "Demo-v0009.zip", "");
    const PackResult tenth = pack_project(options("Demo"));
    EXPECT_EQ(tenth.version, 10);
    EXPECT_EQ(tenth.zip_path.filename(), "Demo-v0010.zip");
    EXPECT_EQ(history_lines(tenth.project_dir).size(), 3u);
}

TEST_F(PackProject, StalePartFileIsReplaced) {
    write_file(source / "a.txt", "neu");
    write_file(root / "Demo" / "Demo-v0001.zip.part", "halb geschrieben");
    const PackResult result = pack_project(options("Demo"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 1);
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_EQ(central_names(result.zip_path), (std::vector<std::string>{"Demo/", "Demo/a.txt"}));
}

TEST_F(PackProject, EmptyArchiveRootMeansArchivInWorkingDirectory) {
    write_file(source / "a.txt", "x");
    PackOptions o = options("Demo");
    o.archive_root.clear();
    PackResult result;
    {
        // Back where it was even if the run throws: later tests in this process would
        // otherwise work inside a removed folder.
        struct WorkingDirectory {
            fs::path saved = fs::current_path();
            ~WorkingDirectory() { fs::current_path(saved); }
        } restore;
        fs::current_path(tmp.path());
        result = pack_project(o);
    }

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(fs::exists(tmp / "Archiv" / "Demo" / "Demo-v0001.zip"));
}

// kistel-pack hands in the name as typed: the project folder, the archive and the history
// line all carry the name the naming rules make of it.
TEST_F(PackProject, TypedNameIsUsedAsSanitisedThroughout) {
    write_file(source / "a.txt", "x");
    const PackResult result = pack_project(options(" Mein:Addon. "));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.zip_path, root / "Mein_Addon" / "Mein_Addon-v0001.zip");
    const std::vector<std::string> lines = history_lines(result.project_dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"project\":\"Mein_Addon\","), std::string::npos) << lines[0];
}

TEST_F(PackProject, ValidationFailuresLeaveNothingBehind) {
    write_file(tmp / "eine-datei", "x");
    fs::create_directories(source);
    struct Case {
        fs::path source;
        std::string project;
        std::string message;
    };
    const Case cases[] = {
        {tmp / "fehlt", "", "Der Projektname darf nicht leer sein."},
        {tmp / "fehlt", "Demo",
         "Der Quellordner existiert nicht oder ist kein Ordner: " + path_to_utf8(tmp / "fehlt")},
        {tmp / "eine-datei", "Demo",
         "Der Quellordner existiert nicht oder ist kein Ordner: " +
             path_to_utf8(tmp / "eine-datei")},
        {"", "Demo", "Der Quellordner existiert nicht oder ist kein Ordner."},
        {"nicht/da", "Demo", "Der Quellordner existiert nicht oder ist kein Ordner: nicht/da"},
        {source, " \t\r\n ", "Der Projektname enthält keine verwendbaren Zeichen."},
        {source, "...", "Der Projektname enthält keine verwendbaren Zeichen."},
    };
    for (const Case& c : cases) {
        PackOptions o = options(c.project);
        o.source_dir = c.source;
        const PackResult result = pack_project(o);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message) << path_to_utf8(c.source) << " / " << c.project;
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(PackProject, NothingLeftToPackWritesNoArchiveAndKeepsTheVersion) {
    write_file(source / ".git" / "config", "x");
    write_file(source / "node_modules" / "m.js", "x");
    fs::create_directories(source / "leer" / "tiefer");
    const PackResult result = pack_project(options("Demo"));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Der Quellordner enthält nach den Ausschlüssen keine Dateien.");
    EXPECT_FALSE(fs::exists(root)) << "folders are made only when there is something to write";

    write_file(source / "a.txt", "x");
    EXPECT_EQ(pack_project(options("Demo")).version, 1);
}

TEST_F(PackProject, ProjectFolderThatCannotBeCreated) {
    write_file(source / "a.txt", "x");
    write_file(root / "Demo", "a file where the project folder belongs");
    const PackResult result = pack_project(options("Demo"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("Projektarchiv kann nicht erstellt werden: ", 0), 0u)
        << result.message;
    EXPECT_EQ(result.project_dir, root / "Demo");
}

TEST_F(PackProject, ArchiveRootThatCannotBeCreated) {
    write_file(source / "a.txt", "x");
    write_file(tmp / "blockiert", "x");
    PackOptions o = options("Demo");
    o.archive_root = tmp / "blockiert" / "Archiv";
    const PackResult result = pack_project(o);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("Archiv-Stammordner kann nicht erstellt werden: ", 0), 0u)
        << result.message;
}

TEST_F(PackProject, PartFileThatCannotBeCreated) {
    write_file(source / "a.txt", "x");
    // A folder under the part file's name can neither be removed (it is not empty) nor
    // opened as a file, whoever runs the test.
    const fs::path part = root / "Demo" / "Demo-v0001.zip.part";
    write_file(part / "inhalt", "x");
    const PackResult result = pack_project(options("Demo"));
    EXPECT_FALSE(result.ok);
    // With the system's reason, in its words (Windows words it its own way).
    EXPECT_EQ(result.message.rfind(
                  "ZIP-Datei kann nicht erstellt werden: " + path_to_utf8(part) + " (", 0),
              0u)
        << result.message;
    EXPECT_TRUE(result.message.ends_with(")")) << result.message;
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));
}

TEST_F(PackProject, WriteFailureRemovesThePartFileAndLogsNothing) {
    write_file(source / "a.txt", "klein");
    const fs::path lost = source / "weg.bin";
    write_file(lost, "wird nie gelesen");
    FileOps files = system_file_ops();
    files.open_read = [&](const fs::path& path, std::uint64_t& size, std::error_code& error) {
        if (path == lost) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return no_file;
        }
        return system_file_ops().open_read(path, size, error);
    };
    const PackResult result = pack_project(options("Demo"), files);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Datei kann nicht gelesen werden: " + path_to_utf8(lost) + " (" +
                  error_text(std::make_error_code(std::errc::no_such_file_or_directory)) + ")");
    EXPECT_EQ(result.version, 1);
    EXPECT_EQ(result.file_count, 1u) << "a.txt was written before the failure";
    EXPECT_EQ(result.total_bytes, 5u);
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_FALSE(fs::exists(result.zip_path));
    EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));

    fs::remove(lost);
    EXPECT_EQ(pack_project(options("Demo")).version, 1);
}

TEST_F(PackProject, ArchiveDifferingOnlyInCaseIsNeverOverwritten) {
    write_file(source / "a.txt", "neu");
    fs::create_directories(root / "Demo");
    if (!case_insensitive_file_system(root / "Demo")) {
        GTEST_SKIP() << "needs a file system that ignores letter case";
    }
    write_file(root / "Demo" / "demo-v0001.zip", "gespeichertes Archiv");
    const PackResult result = pack_project(options("Demo"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("Fertige ZIP-Datei kann nicht abgelegt werden: ", 0), 0u)
        << result.message;
    EXPECT_EQ(read_file(root / "Demo" / "demo-v0001.zip"), "gespeichertes Archiv");
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
}

TEST_F(PackProject, ExceptionsBecomeInternalErrors) {
    write_file(source / "a.txt", std::string(100000, 'a'));
    FileOps files = system_file_ops();
    files.write = [](FileHandle, const void*, std::size_t, std::error_code&) -> bool {
        throw std::runtime_error("kaputt");
    };
    const PackResult result = pack_project_guarded(options("Demo"), files);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Interner Fehler: kaputt");
    EXPECT_TRUE(result.project_dir.empty()) << "a failed run hands back a fresh result";
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
}

// One foreign entry with a number no run hands out must not block the project for good.
TEST_F(PackProject, ForeignVersionNumbersAreSkippedWithAWarning) {
    write_file(source / "a.txt", "x");
    write_file(root / "Demo" / "history.jsonl", "{\"version\":999999999999}\n");
    write_file(root / "Demo" / "Demo-v99999999999.zip", "");
    const PackResult result = pack_project_guarded(options("Demo"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 1);
    auto warned = [&](const std::string& part) {
        return std::any_of(result.warnings.begin(), result.warnings.end(),
                           [&](const std::string& w) { return w.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(warned("Zeile 1 von history.jsonl nennt die Versionsnummer 999999999999"));
    EXPECT_TRUE(warned("Demo-v99999999999.zip"));
}

// --- names the archive cannot hold faithfully --------------------------------------------

TEST_F(PackProject, NamesTheArchiveCannotHoldAreRefusedBeforeAnythingIsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names hold neither backslashes nor stray bytes";
#endif
    struct Case {
        const char* what;
        std::string folder;  // relative to the source; may be empty
        std::string name;
        std::string start;  // of the message
        std::string pattern;
    };
    const Case cases[] = {
        {"backslash beside a slash", "a", "b.txt",
         "Der Dateiname enthält einen Backslash, den ZIP-Programme als Ordnertrenner lesen: ",
         "a\\b.txt"},
        {"Latin-1 file name", "",
         "Gr\xfc\xdf"
         "e.txt",
         "Der Dateiname ist kein gültiges UTF-8 und ließe sich aus dem ZIP-Archiv nicht "
         "unverändert entpacken: ",
         "Gr??e.txt"},
        {"folder with a stray byte", "ok/bad\x80", "x.txt",
         "Der Dateiname ist kein gültiges UTF-8 und ließe sich aus dem ZIP-Archiv nicht "
         "unverändert entpacken: ",
         "bad?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PackOptions o = options("Demo");
        o.source_dir = dir / "Quelle";
        o.archive_root = dir / "Archiv";
        write_file(o.source_dir / "a" / "b.txt", "the file with a slash");
        if (c.pattern == "a\\b.txt") {
            write_file(o.source_dir / "a\\b.txt", "the file with a backslash");
        } else {
            write_file(o.source_dir / c.folder / c.name, "x");
        }
        const PackResult result = pack_project(o);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message.rfind(c.start, 0), 0u) << result.message;
        EXPECT_NE(result.message.find("Ausschlussmuster " + c.pattern + " auslassen."),
                  std::string::npos)
            << result.message;
        EXPECT_TRUE(is_valid_utf8(result.message)) << result.message;
        EXPECT_FALSE(fs::exists(o.archive_root));

        // The suggested pattern does leave the name out.
        o.extra_patterns = {c.pattern};
        const PackResult again = pack_project(o);
        EXPECT_TRUE(again.ok) << again.message;
    }
}

TEST_F(PackProject, ProjectNameOrSourcePathThatIsNoUtf8IsRefused) {
    write_file(source / "a.txt", "x");
    PackResult result =
        pack_project(options("Gr\xfc\xdf"
                             "e"));
    EXPECT_EQ(result.message, "Der Projektname ist kein gültiges UTF-8: Gr\\xFC\\xDFe");
#ifndef _WIN32
    PackOptions o = options("Demo");
    o.source_dir = tmp / "Qu\xe9lle";
    write_file(o.source_dir / "a.txt", "x");
    result = pack_project(o);
    EXPECT_EQ(result.message, "Der Pfad des Quellordners ist kein gültiges UTF-8: " +
                                  path_to_utf8(tmp.path()) + "/Qu\\xE9lle");
#endif
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(PackProject, NamesEqualIgnoringCaseAreWarnedAbout) {
    source = tmp / "MyAddon";
    write_file(source / "MyAddon.toc", "## Interface: 110000\n## Title: MyAddon\n");
    write_file(source / "Media" / "Logo.tga", "1");
    if (case_insensitive_file_system(tmp.path())) {
        GTEST_SKIP() << "needs a file system that tells letter case apart";
    }
    write_file(source / "media" / "logo.tga", "2");
    const PackResult result = pack_project(options("MyAddon"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.wow_addon);
    EXPECT_FALSE(result.curseforge_ready) << "extracted on Windows one file would be lost";
    const std::string start =
        "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim Entpacken "
        "unter Windows ersetzt einer den anderen: ";
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   start + "MyAddon/Media/ und MyAddon/media/",
                                   start + "MyAddon/Media/Logo.tga und MyAddon/media/logo.tga",
                               }));
    EXPECT_EQ(central_names(result.zip_path).size(), 6u) << "both are stored";
}

// --- progress and cancelling -----------------------------------------------------------

TEST_F(PackProject, ReportsProgressBeforeTheFirstAndAfterEveryFile) {
    write_file(source / "a.txt", "12345");
    write_file(source / "b" / "c.lua", std::string(1000, 'c'));
    fs::create_directories(source / "leer");
    write_file(source / "d.bin", "");
    std::vector<PackProgress> reports;
    PackOptions o = options("Demo");
    o.observer.progress = [&reports](const PackProgress& p) { reports.push_back(p); };
    const PackResult result = pack_project(std::move(o));
    ASSERT_TRUE(result.ok) << result.message;

    // List order: a.txt, b/, b/c.lua, d.bin, leer/; folders report nothing.
    const std::uint64_t done[][2] = {{0, 0}, {1, 5}, {2, 1005}, {3, 1005}};
    ASSERT_EQ(reports.size(), std::size(done));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].files_done, done[i][0]);
        EXPECT_EQ(reports[i].bytes_done, done[i][1]);
        EXPECT_EQ(reports[i].files_total, 3u);
        EXPECT_EQ(reports[i].bytes_total, 1005u);
    }
    EXPECT_EQ(reports.back().files_done, result.file_count);
    EXPECT_EQ(reports.back().bytes_done, result.total_bytes);
}

// A large file is streamed in parts; each part moves the bytes on before the file is done,
// so one big file does not leave the progress standing still.
TEST_F(PackProject, ALargeFileMovesTheProgressWhileItIsCopied) {
    constexpr std::uint64_t large = 5 * 1024 * 1024 + 17;
    write_file(source / "a.txt", "12345");
    write_file(source / "gross.bin", std::string(large, 'g'));
    std::vector<PackProgress> reports;
    PackOptions o = options("Demo");
    o.observer.progress = [&reports](const PackProgress& p) { reports.push_back(p); };
    const PackResult result = pack_project(std::move(o));
    ASSERT_TRUE(result.ok) << result.message;

    std::vector<std::uint64_t> within;  // bytes reported while gross.bin was the open file
    for (std::size_t i = 1; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(reports[i].bytes_done, reports[i - 1].bytes_done);
        EXPECT_GE(reports[i].files_done, reports[i - 1].files_done);
        if (reports[i].files_done == 1 && reports[i].bytes_done > 5) {
            within.push_back(reports[i].bytes_done - 5);
        }
    }
    // At least four parts of a megabyte each came in before the file was done, and none
    // counted more than the file holds.
    ASSERT_GE(within.size(), 4u);
    EXPECT_LT(within.front(), large);
    EXPECT_LE(within.back(), large);
    EXPECT_EQ(reports.back().files_done, 2u);
    EXPECT_EQ(reports.back().bytes_done, large + 5);
}

TEST_F(PackProject, NoProgressWhenNothingIsWritten) {
    fs::create_directories(source / "nur-ordner");
    int reports = 0;
    PackOptions o = options("Demo");
    o.observer.progress = [&reports](const PackProgress&) { ++reports; };
    EXPECT_FALSE(pack_project(std::move(o)).ok);
    EXPECT_EQ(reports, 0);
}

// The run asks whether to stop before each step and between entries. Stopping at any of
// those asks leaves nothing under the final name, no part file and no history line; an ask
// after the last one (the archive is in place) never comes.
TEST_F(PackProject, CancellingAtAnyPointLeavesNoTrace) {
    write_file(source / "gross.bin", std::string(3 * 1024 * 1024 + 100, 'g'));
    write_file(source / "a" / "x.lua", "x");
    write_file(source / "klein.txt", "klein");
    const fs::path project_dir = root / "Demo";
    const fs::path part = project_dir / "Demo-v0001.zip.part";

    // A run that is never stopped, counting the asks and noting the first one at which
    // its part file exists.
    int asks = 0;
    int first_part_ask = 0;
    const fs::path counting_part = root / "Zaehlen" / "Zaehlen-v0001.zip.part";
    PackOptions counting = options("Zaehlen");
    counting.observer.cancelled = [&] {
        ++asks;
        if (first_part_ask == 0 && fs::exists(counting_part)) first_part_ask = asks;
        return false;
    };
    ASSERT_TRUE(pack_project(std::move(counting)).ok);
    // One ask before each of the four entries (a/, a/x.lua, gross.bin, klein.txt), then
    // at least the steps that close and move the file.
    ASSERT_GT(first_part_ask, 1);
    ASSERT_GT(asks, first_part_ask + 4);

    for (int stop_at = 1; stop_at <= asks; ++stop_at) {
        SCOPED_TRACE("cancelled at ask " + std::to_string(stop_at));
        int asked = 0;
        bool part_seen = false;
        PackOptions o = options("Demo");
        o.observer.cancelled = [&] {
            part_seen = part_seen || fs::exists(part);
            return ++asked >= stop_at;
        };
        const PackResult result = pack_project(std::move(o));

        EXPECT_EQ(asked, stop_at) << "asked again after the answer was yes";
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.message, "Verpacken abgebrochen.");
        EXPECT_FALSE(fs::exists(part)) << "stray part file";
        EXPECT_FALSE(fs::exists(project_dir / "Demo-v0001.zip")) << "archive under its name";
        EXPECT_FALSE(fs::exists(project_dir / "history.jsonl")) << "history touched";
        EXPECT_EQ(part_seen, stop_at >= first_part_ask);
    }

    const PackResult clean = pack_project(options("Demo"));
    ASSERT_TRUE(clean.ok) << clean.message;
    EXPECT_FALSE(clean.cancelled);
    EXPECT_EQ(clean.version, 1) << "a cancelled run uses up no version";
}

// As the window does it: the request comes while files are being written, and the run
// stops before the next entry.
TEST_F(PackProject, CancelDuringWritingStopsBeforeTheNextEntry) {
    for (int i = 0; i < 6; ++i) write_file(source / ("f" + std::to_string(i)), "inhalt");
    std::uint64_t written = 0;
    PackOptions o = options("Demo");
    o.observer.progress = [&written](const PackProgress& p) { written = p.files_done; };
    o.observer.cancelled = [&written] { return written >= 2; };
    const PackResult result = pack_project(std::move(o));

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.file_count, 2u);
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));
}

// A request that comes while one large file is copied stops the copy within the next part
// of it (a megabyte), not at the file's end: the progress never reports more of the file
// than that, and nothing is left behind.
TEST_F(PackProject, CancelInsideALargeFileStopsWithinOnePart) {
    constexpr std::uint64_t part = 1024 * 1024;
    constexpr std::uint64_t large = 12 * part + 5;
    write_file(source / "a.txt", "12345");
    write_file(source / "gross.bin", std::string(large, 'g'));
    std::uint64_t most_done = 0;
    std::atomic<bool> cancel{false};
    PackOptions o = options("Demo");
    o.observer.progress = [&](const PackProgress& p) {
        most_done = std::max(most_done, p.bytes_done);
        // a.txt is done: two parts of gross.bin are in, ten more would follow.
        if (p.files_done == 1 && p.bytes_done >= 5 + 2 * part) cancel = true;
    };
    o.observer.cancelled = [&cancel] { return cancel.load(); };
    const PackResult result = pack_project(std::move(o));

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "Verpacken abgebrochen.");
    EXPECT_EQ(result.file_count, 1u) << "the large file never counts as written";
    EXPECT_GE(most_done, 5 + 2 * part);
    EXPECT_LE(most_done, 5 + 3 * part) << "copied on after the request";
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));
}

// --- a file operation failing at a chosen point -------------------------------------------

using test::break_close;
using test::break_create;
using test::break_directory_write;
using test::break_history_open;
using test::break_history_write;
using test::break_rename;
using test::break_sync;
using test::break_write;
using test::break_write_at;
using test::break_write_at_byte;
using test::Breaker;

TEST_F(PackProject, EveryFailingFileOperationLeavesNoTrace) {
    // Large enough to be streamed in several blocks with its header patched afterwards.
    const std::size_t big = 3 * 1024 * 1024 + 100;
    write_file(source / "gross.bin", std::string(big, 'g'));
    write_file(source / "klein.txt", "klein");
    const fs::path part = root / "Demo" / "Demo-v0001.zip.part";
    const fs::path final_zip = root / "Demo" / "Demo-v0001.zip";
    // Where the archive's pieces lie: 30 header bytes and the name before each entry.
    const int big_data_start = 30 + 5 + 30 + 14;
    const int directory_start = big_data_start + static_cast<int>(big) + 30 + 14 + 5;
    const std::string full = error_text(disk_full());

    struct Case {
        const char* what;
        Breaker breaker;
        int fail_at;
        std::string message;
        bool completes = false;  // the archive stands; only the history line is missing
    };
    const Case cases[] = {
        {"part file cannot be created", break_create, 1,
         "ZIP-Datei kann nicht erstellt werden: " + path_to_utf8(part) + " (" +
             error_text(std::make_error_code(std::errc::permission_denied)) + ")"},
        {"disk full half-way through the data", break_write, 2,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"disk full before the first byte", break_write_at_byte, 0,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"disk full after one byte", break_write_at_byte, 1,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"disk full inside a local header", break_write_at_byte, 40,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"disk full inside the data", break_write_at_byte, big_data_start + 1024 * 1024 + 7,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"disk full inside the central directory", break_write_at_byte, directory_start + 50,
         "ZIP-Zentralverzeichnis konnte nicht geschrieben werden: " + full},
        {"disk full at the central directory", break_directory_write, 1,
         "ZIP-Zentralverzeichnis konnte nicht geschrieben werden: " + full},
        {"header patch fails", break_write_at, 1,
         "Fehler beim Schreiben in die ZIP-Datei: " + full},
        {"sync fails", break_sync, 1,
         "ZIP-Datei kann nicht dauerhaft gespeichert werden: " +
             error_text(std::make_error_code(std::errc::io_error))},
        {"close fails", break_close, 1,
         "ZIP-Zentralverzeichnis konnte nicht geschrieben werden: " +
             error_text(std::make_error_code(std::errc::io_error))},
        {"final move fails", break_rename, 1,
         "Fertige ZIP-Datei kann nicht abgelegt werden: " +
             error_text(std::make_error_code(std::errc::cross_device_link))},
        {"disk full while the history is written", break_history_write, 1,
         "Der Verlauf wurde nicht fortgeschrieben: " +
             path_to_utf8(root / "Demo" / "history.jsonl") + " (" + full + ")",
         true},
        {"history cannot be opened", break_history_open, 1,
         "Der Verlauf wurde nicht fortgeschrieben: " +
             path_to_utf8(root / "Demo" / "history.jsonl") + " (" +
             error_text(std::make_error_code(std::errc::read_only_file_system)) + ")",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrokenFiles broken;
        c.breaker(broken, c.fail_at);
        const PackResult result = pack_project(options("Demo"), broken.files);

        EXPECT_GE(broken.calls, 1) << "the broken operation was never reached";
        EXPECT_FALSE(fs::exists(part)) << "stray part file";
        if (c.completes) {
            // A complete archive, and a warning instead of the line.
            ASSERT_TRUE(result.ok) << result.message;
            ASSERT_FALSE(result.warnings.empty());
            EXPECT_EQ(result.warnings.back(), c.message);
            EXPECT_EQ(central_names(final_zip),
                      (std::vector<std::string>{"Demo/", "Demo/gross.bin", "Demo/klein.txt"}));
            EXPECT_TRUE(history_lines(root / "Demo").empty()) << "no half line";
            fs::remove_all(root);
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(fs::exists(final_zip)) << "something under the final name";
        EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl")) << "history touched";
    }

    // The same source packs cleanly with the real operations, as version 1.
    const PackResult clean = pack_project(options("Demo"));
    ASSERT_TRUE(clean.ok) << clean.message;
    EXPECT_EQ(clean.zip_path, final_zip);
    EXPECT_EQ(central_names(final_zip),
              (std::vector<std::string>{"Demo/", "Demo/gross.bin", "Demo/klein.txt"}));
    EXPECT_EQ(fs::file_size(final_zip),
              static_cast<std::uintmax_t>(directory_start + 3 * 46 + 5 + 14 + 14 + 22))
        << "the offsets above describe this archive";
}

// A part file of an interrupted run that cannot be removed is never written over.
TEST_F(PackProject, StalePartFileThatCannotBeRemovedIsLeftAlone) {
    write_file(source / "a.txt", "a");
    const fs::path part = root / "Demo" / "Demo-v0001.zip.part";
    write_file(part, "stale");
    BrokenFiles broken;
    test::break_remove(broken, 1);
    const PackResult result = pack_project(options("Demo"), broken.files);
    EXPECT_FALSE(result.ok);
    // With the system's reason, in its words (Windows words it its own way).
    EXPECT_EQ(result.message.rfind(
                  "ZIP-Datei kann nicht erstellt werden: " + path_to_utf8(part) + " (", 0),
              0u)
        << result.message;
    EXPECT_TRUE(result.message.ends_with(")")) << result.message;
    EXPECT_EQ(read_file(part), "stale");
}

// Once the archive stands under its final name, a folder sync that fails changes nothing.
TEST_F(PackProject, FailedFolderSyncAfterTheMoveStillSucceeds) {
    write_file(source / "a.txt", "a");
    BrokenFiles broken;
    test::break_sync_folder(broken, 1);
    const PackResult result = pack_project(options("Demo"), broken.files);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(history_lines(root / "Demo").size(), 1u);
}

// The history line is synced as the archive is; a sync that fails there leaves the line
// and the archive, and only warns.
TEST_F(PackProject, FailedHistorySyncStillSucceeds) {
    write_file(source / "a.txt", "a");
    BrokenFiles broken;
    test::break_history_sync(broken, 1);
    const PackResult result = pack_project(options("Demo"), broken.files);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(broken.calls, 1) << "the history was not synced once";
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_EQ(result.warnings.back(),
              "Die Verlaufszeile ist geschrieben, aber vielleicht nicht dauerhaft gespeichert: " +
                  path_to_utf8(root / "Demo" / "history.jsonl") + " (" +
                  error_text(std::make_error_code(std::errc::io_error)) + ")");
    EXPECT_EQ(history_lines(root / "Demo").size(), 1u);
    EXPECT_EQ(central_names(result.zip_path), (std::vector<std::string>{"Demo/", "Demo/a.txt"}));
}

// --- two runs of one project ---------------------------------------------------------------

// A second run waits for the first, says so, and then takes the next free version.
TEST_F(PackProject, RunWaitsWhileAnotherRunHoldsTheProject) {
    write_file(source / "a.txt", "zweiter Lauf");
    fs::create_directories(root / "Demo");
    auto holder = std::make_unique<FileLock>();
    std::error_code error;
    ASSERT_TRUE(holder->acquire(root / "Demo" / ".kistel.lock", {}, error)) << error.message();

    std::promise<std::string> told;
    PackOptions o = options("Demo");
    o.observer.waiting = [&told](const std::string& message) { told.set_value(message); };
    PackResult result;
    std::thread run([&] { result = pack_project(o); });

    std::future<std::string> message = told.get_future();
    const bool waited = message.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(waited) << "the run never said it waits";
    if (waited) {
        EXPECT_EQ(message.get(), "Warte auf einen anderen Lauf dieses Projekts …");
    }
    // What the other run would have left meanwhile.
    EXPECT_TRUE(fs::is_empty(root / "Demo" / ".kistel.lock"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part")) << "wrote while waiting";
    write_file(root / "Demo" / "Demo-v0001.zip", "the other run's archive");
    holder.reset();
    run.join();

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 2);
    EXPECT_EQ(read_file(root / "Demo" / "Demo-v0001.zip"), "the other run's archive");
}

// The wait for another run can be cancelled like the rest of the run.
TEST_F(PackProject, CancelEndsTheWaitForAnotherRun) {
    write_file(source / "a.txt", "x");
    fs::create_directories(root / "Demo");
    FileLock holder;
    std::error_code error;
    ASSERT_TRUE(holder.acquire(root / "Demo" / ".kistel.lock", {}, error)) << error.message();

    std::atomic<bool> waiting{false};
    std::atomic<bool> cancel{false};
    PackOptions o = options("Demo");
    o.observer.waiting = [&](const std::string&) { waiting = true; };
    o.observer.cancelled = [&] { return cancel.load(); };
    PackResult result;
    std::thread run([&] { result = pack_project(o); });
    for (int i = 0; i < 2000 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << "the run never said it waits";
    cancel = true;
    run.join();  // hangs here if the wait does not look at the request

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "Verpacken abgebrochen.");
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
}

TEST_F(PackProject, LockThatCannotBeTakenStopsTheRun) {
    write_file(source / "a.txt", "x");
    fs::create_directories(root / "Demo" / ".kistel.lock" / "kein-Ordner-darf-hier-stehen");
    const PackResult result = pack_project(options("Demo"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("Projektarchiv kann nicht gesperrt werden: ", 0), 0u)
        << result.message;
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
}

// A history that is a link would carry the line outside the archive root.
TEST_F(PackProject, LinkedHistoryIsNeitherFollowedNorWrittenThrough) {
    write_file(source / "a.txt", "x");
    const fs::path outside = tmp / "anderswo.jsonl";
    write_file(outside, "{\"version\":41}\n");
    fs::create_directories(root / "Demo");
    std::error_code error;
    fs::create_symlink(outside, root / "Demo" / "history.jsonl", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();

    const PackResult result = pack_project(options("Demo"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 1) << "the linked history was read";
    EXPECT_EQ(read_file(outside), "{\"version\":41}\n");
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_EQ(result.warnings.back().rfind("Der Verlauf wurde nicht fortgeschrieben: ", 0), 0u);
}

}  // namespace
}  // namespace kistel
