// Packing runs whose package file names externals, fetched from git repositories the test
// makes (file:// addresses stand in for the hosts).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/check_project.h"
#include "engine/pack_project.h"
#include "history/history_line.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "report/result_json.h"
#include "report/summary.h"
#include "tests/support/repository_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::central_names;
using test::entry_data;
using test::file_url;
using test::read_file;
using test::TempDir;
using test::tree_of;
using test::write_file;

// Runs git with none of the user's settings; the test fails when git does.
void git(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "git");
    test::run(std::move(arguments));
}

// The files folder of the one entry the cache below `root` published.
fs::path published_files(const fs::path& root) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_directory() && path_to_utf8(entry.path().filename()).size() == 16) {
            entries.push_back(entry.path() / "files");
        }
    }
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? fs::path() : entries.front();
}

// The findings of `kind`, by the library they name.
std::vector<ReportedFinding> findings_of(const PackResult& result, const std::string& kind) {
    std::vector<ReportedFinding> found;
    for (const ReportedFinding& finding : result.findings) {
        if (finding.kind == kind) found.push_back(finding);
    }
    return found;
}

class ExternalsPack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_program("git").empty()) GTEST_SKIP() << "git is not installed";
        const fs::path lib = tmp / "hosts" / "LibThing";
        git({"init", "-q", "-b", "main", path_to_utf8(lib)});
        write_file(lib / "LibThing.lua", "-- thing 1\n");
        write_file(lib / "LibThing.xml", "<Ui><Script file=\"LibThing.lua\"/></Ui>\n");
        write_file(lib / ".gitignore", "*.bak\n");
        git({"-C", path_to_utf8(lib), "add", "-A"});
        git({"-C", path_to_utf8(lib), "commit", "-q", "-m", "one"});
        git({"-C", path_to_utf8(lib), "tag", "v1"});
        lib_url = file_url(lib);

        source = tmp / "src" / "Pack";
        write_file(
            source / "Pack.toc",
            "## Interface: 110000\n## Title: Pack\nLibs\\LibThing\\LibThing.xml\ncore.lua\n");
        write_file(source / "core.lua", "-- core\n");
        // What the author keeps locally at a library's place gives way to the fetched one.
        write_file(source / "Libs" / "LibThing" / "Old.lua", "-- stale copy\n");
    }

    void describe(const std::string& externals) {
        write_file(source / ".pkgmeta", "externals:\n" + externals);
    }

    PackOptions options() const {
        PackOptions result;
        result.source_dir = source;
        result.project_name = "Pack";
        result.archive_root = tmp / "Archiv";
        result.externals_cache = tmp / "cache";
        // The fixture's library is a repository on this machine.
        result.allow_local_externals = true;
        return result;
    }

    TempDir tmp;
    fs::path source;
    std::string lib_url;
};

TEST_F(ExternalsPack, FetchedLibraryIsPackedAtItsPathAndChecked) {
    describe("  Libs/LibThing:\n    url: " + lib_url + "\n    tag: v1\n");
    std::vector<std::string> lines;
    PackOptions first = options();
    first.observer.fetching = [&lines](const std::string& line) { lines.push_back(line); };
    const PackResult result = pack_project(first);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Hole externe Bibliothek 1 / 1: Libs/LibThing \u2026"}));
    EXPECT_EQ(central_names(result.zip_path),
              (std::vector<std::string>{
                  "Pack/", "Pack/Libs/", "Pack/Libs/LibThing/", "Pack/Libs/LibThing/LibThing.lua",
                  "Pack/Libs/LibThing/LibThing.xml", "Pack/Pack.toc", "Pack/core.lua"}));
    EXPECT_EQ(entry_data(result.zip_path, "Pack/Libs/LibThing/LibThing.lua"), "-- thing 1\n");
    // The load checks follow the TOC into the library's XML and find its Lua file.
    EXPECT_TRUE(result.curseforge_ready)
        << (result.warnings.empty() ? "" : result.warnings.front());
    ASSERT_EQ(result.externals.size(), 1u);
    EXPECT_EQ(result.externals[0].path, "Libs/LibThing");
    EXPECT_EQ(result.externals[0].url, lib_url);
    EXPECT_EQ(result.externals[0].revision.size(), 40u);
    EXPECT_FALSE(result.externals[0].from_cache);
    EXPECT_NE(success_summary(result).find("Externe Bibliothek: Libs/LibThing \u2013 " + lib_url +
                                           " @ " + result.externals[0].revision),
              std::string::npos);
    EXPECT_NE(result_json(result, std::nullopt).find("\"externals\":[{\"path\":\"Libs/LibThing\""),
              std::string::npos);
    const HistoryRecord record =
        parse_history_line(read_file(result.project_dir / "history.jsonl"));
    EXPECT_EQ(record.externals, (std::vector<std::string>{result.externals[0].revision + " " +
                                                          lib_url + " Libs/LibThing"}));

    // Offline, the pinned tag comes from the cache, byte for byte the same archive content.
    PackOptions offline = options();
    offline.offline = true;
    const PackResult again = pack_project(offline);
    ASSERT_TRUE(again.ok) << again.message;
    ASSERT_EQ(again.externals.size(), 1u);
    EXPECT_TRUE(again.externals[0].from_cache);
    EXPECT_EQ(central_names(again.zip_path), central_names(result.zip_path));
    EXPECT_TRUE(again.curseforge_ready);
}

// The package file's own ignore reaches into its libraries: BigWigs and WeakAuras list
// files of their externals there (a library's docs, its own XML), and they stay out. A
// pattern written "./…" names the source's own files only: EncounterPlanner leaves out its
// local copies of the libraries with "./Libs/Lib*", and the fetched ones are packed.
TEST_F(ExternalsPack, TheTopLevelIgnoreLeavesOutFilesOfALibrary) {
    write_file(source / "Libs" / "LibLocal" / "LibLocal.lua", "-- a local copy\n");
    const fs::path lib = tmp / "hosts" / "LibThing";
    write_file(lib / "Docs" / "guide.txt", "docs\n");
    write_file(lib / "notes.md", "notes\n");
    write_file(lib / "keep.md.lua", "-- kept\n");
    git({"-C", path_to_utf8(lib), "add", "-A"});
    git({"-C", path_to_utf8(lib), "commit", "-q", "-m", "two"});
    write_file(source / ".pkgmeta", "externals:\n  Libs/LibThing: " + lib_url +
                                        "\nignore:\n  - Libs/LibThing/Docs\n"
                                        "  - Libs/LibThing/*.md\n  - ./Libs/Lib*\n");
    const PackResult result = pack_project(options());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(central_names(result.zip_path),
              (std::vector<std::string>{
                  "Pack/", "Pack/Libs/", "Pack/Libs/LibThing/", "Pack/Libs/LibThing/LibThing.lua",
                  "Pack/Libs/LibThing/LibThing.xml", "Pack/Libs/LibThing/keep.md.lua",
                  "Pack/Pack.toc", "Pack/core.lua"}));
    EXPECT_TRUE(result.curseforge_ready)
        << (result.warnings.empty() ? "" : result.warnings.front());
}

// A library that a move makes a top folder of its own is an addon there: its TOC file is
// read from where the library was fetched to, not from the source folder.
TEST_F(ExternalsPack, AFetchedLibraryMovedToTheTopIsCheckedFromWhereItWasFetched) {
    const fs::path addon = tmp / "hosts" / "LibAddon";
    git({"init", "-q", "-b", "main", path_to_utf8(addon)});
    write_file(addon / "LibAddon.toc", "## Interface: 110000\nLibAddon.lua\nGone.lua\n");
    write_file(addon / "LibAddon.lua", "-- addon\n");
    git({"-C", path_to_utf8(addon), "add", "-A"});
    git({"-C", path_to_utf8(addon), "commit", "-q", "-m", "one"});
    write_file(source / ".pkgmeta", "externals:\n  Libs/LibAddon: " + file_url(addon) +
                                        "\nmove-folders:\n  Pack/Libs/LibAddon: LibAddon\n");
    write_file(source / "Pack.toc", "## Interface: 110000\ncore.lua\n");
    fs::remove_all(source / "Libs");
    const PackResult result = pack_project(options());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.zip_roots, (std::vector<std::string>{"LibAddon", "Pack"}));
    // The TOC was read: its one missing file is found, and nothing says it is unreadable.
    EXPECT_EQ(
        result.warnings,
        (std::vector<std::string>{"Datei fehlt im Archiv: Gone.lua (geladen von LibAddon.toc)"}));
    EXPECT_EQ(result.toc_interfaces.front().values, (std::vector<std::string>{"110000"}));
}

TEST_F(ExternalsPack, FailedFetchIsAWarningAndPacksNothingOfIt) {
    describe("  Libs/LibThing:\n    url: " + lib_url + "\n    tag: v9\n" +
             "  Libs/Hostile: ext::sh -c touch%20" + path_to_utf8(tmp / "touched") + "\n");
    const PackResult result = pack_project(options());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_TRUE(result.externals.empty());
    ASSERT_GE(result.warnings.size(), 2u);
    EXPECT_TRUE(
        result.warnings[0].starts_with("Externe Bibliothek Libs/LibThing nicht geholt: git meldet"))
        << result.warnings[0];
    EXPECT_TRUE(result.warnings[1].starts_with(
        "Externe Bibliothek Libs/Hostile nicht geholt: Adresse abgelehnt"))
        << result.warnings[1];
    // The files the TOC would load from the library are counted on its line, not listed.
    EXPECT_NE(result.warnings[0].find(" \u2013 deshalb fehlt Pack/Libs/LibThing/LibThing.xml "
                                      "(geladen von Pack.toc)"),
              std::string::npos)
        << result.warnings[0];
    EXPECT_EQ(std::count_if(result.warnings.begin(), result.warnings.end(),
                            [](const std::string& w) { return w.starts_with("Datei fehlt"); }),
              0);
    EXPECT_FALSE(fs::exists(tmp / "touched"));
    // The source's own copy stays where the fetch failed.
    const std::vector<std::string> names = central_names(result.zip_path);
    EXPECT_NE(std::find(names.begin(), names.end(), "Pack/Libs/LibThing/Old.lua"), names.end());
}

// Without a network every library fails for one cause: it is said once, before them, with
// the hosts and the way out; each library's own line is then short, and git's raw words
// are in none of them.
TEST_F(ExternalsPack, UnreachableHostsAreSaidOnceAndEachLibraryShortly) {
#ifdef _WIN32
    GTEST_SKIP() << "a shell script stands in for git";
#endif
    const test::SavedEnvironment saved("PATH");
    write_file(tmp / "bin" / "git",
               "#!/bin/sh\necho \"fatal: unable to access 'https://x/': Could not resolve host: "
               "x\" >&2\nexit 128\n");
    fs::permissions(tmp / "bin" / "git", fs::perms::owner_all);
    test::set_environment("PATH", path_to_utf8(tmp / "bin"));
    std::string externals;
    std::vector<std::string> paths;
    for (int i = 1; i <= 20; ++i) {
        const std::string path = "Libs/L" + std::to_string(i);
        const std::string url =
            i <= 11   ? "https://github.com/o/ace.git/L" + std::to_string(i)
            : i <= 15 ? "https://github.com/o/lib" + std::to_string(i) + ".git"
                      : "https://repos.example.org/wow/lib" + std::to_string(i) + ".git";
        externals += "  " + path + ": " + url + "\n";
        paths.push_back(path);
    }
    describe(externals);
    PackOptions pack = options();
    pack.offline_way = "--cache-only";  // the words name the front end's own way
    const PackResult result = pack_project(pack);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    const std::vector<ReportedFinding> cause = findings_of(result, "hosts_unreachable");
    ASSERT_EQ(cause.size(), 1u);
    EXPECT_EQ(cause[0].detail, "github.com, repos.example.org");
    EXPECT_NE(cause[0].text.find("kein Netz?"), std::string::npos) << cause[0].text;
    EXPECT_NE(cause[0].text.find("mit --cache-only wird"), std::string::npos) << cause[0].text;
    const std::vector<ReportedFinding> libraries = findings_of(result, "external_not_fetched");
    ASSERT_EQ(libraries.size(), paths.size());
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const std::string host = i < 15 ? "github.com" : "repos.example.org";
        EXPECT_EQ(libraries[i].file, paths[i]);
        EXPECT_EQ(libraries[i].detail, host + " nicht erreichbar");
    }
    // The cause comes first of them, and nothing says git's own words.
    const auto first =
        std::find_if(result.warnings.begin(), result.warnings.end(),
                     [](const std::string& w) { return w.find("Libs/") != std::string::npos; });
    ASSERT_NE(first, result.warnings.begin()) << result.warnings.front();
    EXPECT_EQ(*(first - 1), cause[0].text);
    for (const std::string& warning : result.warnings) {
        EXPECT_EQ(warning.find("fatal"), std::string::npos) << warning;
    }
}

TEST_F(ExternalsPack, SwitchedOffTheyAreNamedAsMissing) {
    describe("  Libs/Absent: " + lib_url + "\n");
    PackOptions off = options();
    off.fetch_externals = false;
    const PackResult result = pack_project(off);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                        "Externe Bibliothek fehlt im Quellordner: Libs/Absent"),
              result.warnings.end());
    EXPECT_FALSE(fs::exists(tmp / "cache"));
}

// A library flattened in place by a move (as WeakAuras does) that did not come: the move
// that finds nothing names it, switched off or failed.
TEST_F(ExternalsPack, AMoveIntoAMissingLibraryNamesTheLibrary) {
    struct Case {
        const char* what;
        bool fetch;
        const char* says;
    };
    const Case cases[] = {
        {"switched off", false, ", die fehlt"},
        {"failed", true, ", die nicht geholt wurde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(source / ".pkgmeta", "externals:\n  Libs/LibThing:\n    url: " + lib_url +
                                            "\n    tag: v9\nmove-folders:\n"
                                            "  Pack/Libs/LibThing/LibThing: Pack/Libs/LibThing\n");
        // Switched off, a library the source holds a copy of is no missing one.
        if (!c.fetch) fs::remove_all(source / "Libs" / "LibThing");
        PackOptions run = options();
        run.fetch_externals = c.fetch;
        const PackResult result = pack_project(run);
        ASSERT_TRUE(result.ok) << result.message;
        const std::string move =
            "Ordner aus move-folders fehlt im Quellordner: "
            "Pack/Libs/LibThing/LibThing \u2013 er k\u00e4me mit der "
            "externen Bibliothek Libs/LibThing" +
            std::string(c.says);
        EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), move),
                  result.warnings.end())
            << testing::PrintToString(result.warnings);
    }
}

TEST_F(ExternalsPack, CancelDuringAFetchEndsTheRun) {
    describe("  Libs/LibThing: " + lib_url + "\n  Libs/Second: " + lib_url + "\n");
    std::atomic<bool> cancel{false};
    PackOptions cancelled = options();
    cancelled.observer.fetching = [&cancel](const std::string&) { cancel = true; };
    cancelled.observer.cancelled = [&cancel] { return cancel.load(); };
    const PackResult result = pack_project(cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "Verpacken abgebrochen.");
    EXPECT_FALSE(fs::exists(tmp / "Archiv" / "Pack" / "Pack-v0001.zip"));
}

// A package file from someone else names a repository of this machine: without the
// user's permission it is not fetched, and the archive is not ready.
TEST_F(ExternalsPack, ALocalLibraryWithoutPermissionIsABlockingFinding) {
    describe("  Libs/LibThing:\n    url: " + lib_url + "\n    tag: v1\n");
    PackOptions refusing = options();
    refusing.allow_local_externals = false;
    const PackResult result = pack_project(refusing);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_TRUE(result.externals.empty());
    const std::vector<ReportedFinding> local = findings_of(result, "external_local");
    ASSERT_EQ(local.size(), 1u) << testing::PrintToString(result.warnings);
    EXPECT_EQ(local[0].file, "Libs/LibThing");
    EXPECT_TRUE(local[0].blocking);
    EXPECT_NE(local[0].text.find(lib_url), std::string::npos) << local[0].text;
    EXPECT_NE(local[0].text.find("--allow-local-externals"), std::string::npos) << local[0].text;
    const std::vector<std::string> names = central_names(result.zip_path);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Pack/Libs/LibThing/LibThing.lua"),
              names.end());
    EXPECT_FALSE(fs::exists(tmp / "cache"));
}

// After the plan has listed a library's files and before the writer reads them, someone
// puts other bytes in their place in the cache: the run fails rather than pack them.
TEST_F(ExternalsPack, ALibraryFileSwappedBeforeItIsWrittenFailsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "links in the cache";
#endif
    const fs::path lib = tmp / "hosts" / "LibThing";
    write_file(lib / "Sub" / "Part.lua", "-- part\n");
    git({"-C", path_to_utf8(lib), "add", "-A"});
    git({"-C", path_to_utf8(lib), "commit", "-q", "-m", "sub"});
    describe("  Libs/LibThing: " + lib_url + "\n");
    const fs::path foreign = tmp / "foreign";
    // Each of the same size as the file it stands in for.
    write_file(foreign / "Part.lua", "-- evil\n");
    write_file(foreign / "LibThing.lua", "-- alien 1\n");

    struct Case {
        const char* what;
        std::function<void(const fs::path& files)> swap;
        std::string file;  // the one the run names
    };
    const std::vector<Case> cases = {
        {"a folder swapped for a link",
         [&](const fs::path& files) {
             fs::rename(files / "Sub", tmp / "moved-away");
             fs::create_symlink(foreign, files / "Sub");
         },
         "Sub/Part.lua"},
        {"a file swapped for a link",
         [&](const fs::path& files) {
             fs::remove(files / "LibThing.lua");
             fs::create_symlink(foreign / "LibThing.lua", files / "LibThing.lua");
         },
         "LibThing.lua"},
        {"a file replaced by another of the same size",
         [&](const fs::path& files) {
             fs::copy_file(foreign / "LibThing.lua", files / "LibThing.lua.new");
             fs::rename(files / "LibThing.lua.new", files / "LibThing.lua");
         },
         "LibThing.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "cache");
        fs::remove_all(tmp / "Archiv");
        fs::remove_all(tmp / "moved-away");
        PackOptions swapping = options();
        bool swapped = false;
        swapping.observer.progress = [&](const PackProgress&) {
            if (swapped) return;
            swapped = true;
            c.swap(published_files(tmp / "cache"));
        };
        const PackResult result = pack_project(swapping);
        ASSERT_TRUE(swapped);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.starts_with("Datei wurde während des Laufs ersetzt"))
            << result.message;
        EXPECT_TRUE(result.message.ends_with(c.file)) << result.message;
        // No archive, and no file anywhere in the archive folder, holds the foreign bytes.
        for (const auto& [name, what] : tree_of(tmp / "Archiv")) {
            EXPECT_FALSE(name.ends_with(".zip")) << name;
            EXPECT_EQ(what.find("-- evil"), std::string::npos) << name;
            EXPECT_EQ(what.find("-- alien"), std::string::npos) << name;
        }
    }
}

// A check (as a pre-commit hook runs it) fetches nothing and writes nothing into the
// cache: a library the cache holds is checked from there, one it lacks is not checked.
TEST_F(ExternalsPack, ACheckTakesOnlyWhatTheCacheHoldsAndLeavesItAsItWas) {
    describe("  Libs/LibThing:\n    url: " + lib_url + "\n    tag: v1\n");
    ASSERT_TRUE(pack_project(options()).ok);
    describe("  Libs/LibThing:\n    url: " + lib_url + "\n    tag: v1\n  Libs/Other: " + lib_url +
             "\n");

    struct Case {
        const char* what;
        fs::path cache;
        std::vector<std::string> not_checked;
    };
    const std::vector<Case> cases = {
        {"the cache holds one", tmp / "cache", {"Libs/Other"}},
        {"no cache", tmp / "no-cache", {"Libs/LibThing", "Libs/Other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = tree_of(tmp / "cache");
        PackOptions checking = options();
        checking.externals_cache = c.cache;
        const CheckResult check = check_project(checking, system_file_ops());
        ASSERT_TRUE(check.result.ok) << check.result.message;
        EXPECT_FALSE(check.result.curseforge_ready);
        std::vector<std::string> not_checked;
        for (const ReportedFinding& finding : findings_of(check.result, "external_not_checked")) {
            EXPECT_TRUE(finding.blocking);
            not_checked.push_back(finding.file);
        }
        EXPECT_EQ(not_checked, c.not_checked);
        std::vector<std::string> names;
        for (const CheckedEntry& entry : check.entries) names.push_back(entry.name);
        EXPECT_EQ(
            std::find(names.begin(), names.end(), "Pack/Libs/LibThing/LibThing.lua") != names.end(),
            c.not_checked.size() == 1)
            << testing::PrintToString(names);
        EXPECT_EQ(tree_of(tmp / "cache"), before);
        EXPECT_FALSE(fs::exists(tmp / "no-cache"));
    }
}

}  // namespace
}  // namespace kistel
