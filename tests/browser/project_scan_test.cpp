#include "browser/project_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "history/history_line.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// The plain way: every line read in turn, the last non-empty one kept; a "\r" just before
// a "\n" belongs to the line end, as Windows' text mode would have it.
std::string last_line_read_forwards(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        const bool ended_by_line_feed = !in.eof();
        if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

const ProjectArchiveInfo* find_project(const std::vector<ProjectArchiveInfo>& projects,
                                       const std::string& name) {
    for (const auto& info : projects) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

std::vector<std::string> names_of(const std::vector<ProjectArchiveInfo>& projects) {
    std::vector<std::string> names;
    for (const auto& info : projects) names.push_back(info.name);
    return names;
}

// --- last_history_line ----------------------------------------------------------------

struct LastLineCase {
    const char* label;
    std::string content;
    std::string expected;
};

TEST(LastHistoryLine, FindsLastNonEmptyLine) {
    const std::string long_line(10000, 'x');  // longer than a read block
    const std::string block_line(4095, 'b');  // with its "\n", exactly one block
    const std::string split_crlf(4095, 'c');  // "\r" and "\n" in different blocks
    const std::vector<LastLineCase> cases = {
        {"empty file", "", ""},
        {"one line with line feed", "{\"version\":1}\n", "{\"version\":1}"},
        {"no final line feed", "a\nb", "b"},
        {"trailing blank lines", "a\nb\n\n\n", "b"},
        {"crlf endings", "a\r\nb\r\n", "b"},
        {"crlf blank lines at the end", "a\r\nb\r\n\r\n\r\n", "b"},
        {"only blank lines", "\n\n\r\n\n", ""},
        {"only a line feed", "\n", ""},
        {"blank lines in the middle", "a\n\n\nb\n", "b"},
        {"first line is the only one", "first\n\n\n", "first"},
        {"carriage return at the end stays", "a\nb\r", "b\r"},
        {"lone carriage returns are text", "a\n\r\r\n", "\r"},
        {"blank is not empty", "a\n \n", " "},
        {"long last line", "a\n" + long_line + "\n\n", long_line},
        {"long line first", long_line + "\n\n", long_line},
        {"line of one block", "a\n" + block_line + "\n", block_line},
        {"crlf across blocks", "z\n" + split_crlf + "\r\n", split_crlf},
        {"blank lines over a block", "a\n" + std::string(9000, '\n'), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "history.jsonl", c.content);
        EXPECT_EQ(last_history_line(dir / "history.jsonl"), c.expected);
        EXPECT_EQ(last_line_read_forwards(dir / "history.jsonl"), c.expected);
    }
}

TEST(LastHistoryLine, AgreesWithForwardReadingOnGeneratedFiles) {
    std::mt19937 random(20261221);
    TempDir dir;
    const fs::path file = dir / "history.jsonl";
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int lines = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < lines; ++i) {
            // Mostly short lines, some empty, some longer than a block.
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            const int length = kind < 3   ? 0
                               : kind < 9 ? std::uniform_int_distribution<int>(1, 120)(random)
                                          : std::uniform_int_distribution<int>(3000, 9000)(random);
            for (int j = 0; j < length; ++j) {
                const int pick = std::uniform_int_distribution<int>(0, 30)(random);
                content += pick == 0 ? '\r' : static_cast<char>('a' + pick % 26);
            }
            const bool last = i == lines - 1;
            const int ending = std::uniform_int_distribution<int>(0, 2)(random);
            if (last && ending == 0) break;  // no final line feed
            content += ending == 1 ? "\r\n" : "\n";
        }
        write_file(file, content);
        ASSERT_EQ(last_history_line(file), last_line_read_forwards(file)) << "round " << round;
    }
}

TEST(LastHistoryLine, UnreadableFileHasNoLines) {
    TempDir dir;
    EXPECT_EQ(last_history_line(dir / "missing.jsonl"), "");
    fs::create_directory(dir / "history.jsonl");
    EXPECT_EQ(last_history_line(dir / "history.jsonl"), "");
}

TEST(LastHistoryLine, PipeOfThatNameIsNoHistory) {
    TempDir dir;
    const fs::path fifo = dir / "history.jsonl";
    if (!test::make_fifo(fifo)) GTEST_SKIP() << "no named pipes here";
    std::string line = "unset";
    const bool unaided = test::returns_by_itself(
        [&] { line = last_history_line(fifo); },
        [&] { std::ofstream unblock(fifo); });  // a writer lets a blocked open return
    EXPECT_TRUE(unaided) << "opening the pipe blocked";
    EXPECT_EQ(line, "");
}

// --- history line lookups ---------------------------------------------------------------

TEST(JsonStringValue, ReadsTheValueOfTheKey) {
    struct Case {
        std::string line;
        const char* key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"version":3,"date":"2026-03-07 09:05:41","source":"C:\\Dev\\Addon"})", "date",
         "2026-03-07 09:05:41"},
        {R"({"version":3,"date":"d","source":"C:\\Dev\\Addon"})", "source", "C:\\Dev\\Addon"},
        {R"({"source":"a\"b\/c\\d"})", "source", "a\"b/c\\d"},
        {R"({"source":"\b\f\n\r\t"})", "source", "\b\f\n\r\t"},
        {R"({"source":"\u00e4 \q"})", "source", "ä q"},
        {R"({"source":"a\u0001b\u001F"})", "source",
         "a\x01"
         "b\x1f"},
        {R"({"source":"\u20AC \ud83d\ude00"})", "source", "€ \xF0\x9F\x98\x80"},
        {R"({"source":"\ud83d \ude00 \ud83dx"})", "source",
         "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBDx"},  // lone surrogates
        {R"({"source":"\ud83d\u0041"})", "source",
         "\xEF\xBF\xBD"
         "A"},
        {R"({"source":"\u00g1 \u12"})", "source", "u00g1 u12"},  // not four hex digits
        {R"({"source":""})", "source", ""},
        {R"({"source" :  "spaced"})", "source", "spaced"},
        {R"({"source":"Müller/Ä"})", "source", "Müller/Ä"},
        {R"({"a":"x","source":"first","source":"second"})", "source", "first"},
        {R"({"version":3})", "source", ""},             // key missing
        {R"({"source"})", "source", ""},                // no colon
        {R"({"source":)", "source", ""},                // nothing after the colon
        {R"({"source":")", "source", ""},               // nothing after the quote
        {R"({"source":"cut off)", "source", ""},        // no closing quote
        {R"({"source":"ends in \)", "source", ""},      // escape at the very end
        {R"({"source":5,"files":"x"})", "source", ""},  // a number, not the next key
        {R"({"source":null})", "source", ""},
        {"not json at all", "source", ""},
        {"", "source", ""},
        {R"({"sources":"x"})", "source", ""},  // the key must match between its quotes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(json_string_value(c.line, c.key), c.expected);
    }
}

TEST(JsonIntValue, ReadsLeadingDigits) {
    struct Case {
        std::string line;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {R"({"version":15,"date":"x"})", 15},
        {R"({"version":0})", 0},
        {"{\"version\": \t\r\n\v\f42}", 42},
        {R"({"version":12abc})", 12},
        {R"({"version":-3})", 0},
        {R"({"version":"7"})", 0},
        {R"({"version":})", 0},
        {R"({"version":)", 0},
        {R"({"version":   )", 0},
        {R"({"date":"x"})", 0},
        {R"({"version":2147483647})", int32_max},
        {R"({"version":2147483648})", int32_max},  // too large: clamped, not wrapped
        {R"({"version":99999999999999999999})", int32_max},
        {"garbage", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(json_int_value(c.line, "version"), c.expected);
    }
}

// --- the scan -----------------------------------------------------------------------------

class ScanTest : public ::testing::Test {
  protected:
    // A project folder with the given entries; names ending in "/" become folders.
    fs::path project(const std::string& name, const std::vector<std::string>& entries) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        for (const auto& entry : entries) {
            if (!entry.empty() && entry.back() == '/') {
                fs::create_directories(folder / path_from_utf8(entry.substr(0, entry.size() - 1)));
            } else {
                write_file(folder / path_from_utf8(entry), "PK");
            }
        }
        return folder;
    }

    ProjectArchiveInfo scan_one(const std::string& name) {
        const auto projects = scan_archive_root(root.path());
        const ProjectArchiveInfo* info = find_project(projects, name);
        if (info == nullptr) {
            ADD_FAILURE() << name << " not listed";
            return {};
        }
        return *info;
    }

    TempDir root;
};

TEST_F(ScanTest, VersionAndLatestZipFromNames) {
    struct Case {
        const char* label;
        std::vector<std::string> entries;
        std::int32_t zip_count;
        std::int32_t version;
        std::string latest_zip;
    };
    const std::vector<Case> cases = {
        {"highest of several",
         {"MyAddon-v0002.zip", "MyAddon-v0010.zip", "notes.zip"},
         3,
         10,
         "MyAddon-v0010.zip"},
        {"digits stop at the first other byte",
         {"Demo-v0012-beta.zip"},
         1,
         12,
         "Demo-v0012-beta.zip"},
        {"the last -v decides", {"a-v2-final-v1.zip"}, 1, 1, "a-v2-final-v1.zip"},
        {"upper-case suffix and part files do not count",
         {"Demo-v0004.ZIP", "Demo-v0005.zip.part", "Demo-v0001.zip"},
         1,
         1,
         "Demo-v0001.zip"},
        {"a folder named like a zip counts", {"old-v0007.zip/"}, 1, 7, "old-v0007.zip"},
        {"no -v: counted, not latest", {"Demo.zip"}, 1, 0, ""},
        {"an archive without libraries: counted, never the latest",
         {"Demo-v0007.zip", "Demo-v0007-nolib.zip", "Demo-v0008-nolib.zip"},
         3,
         7,
         "Demo-v0007.zip"},
        {"-v without digits is version 0", {"Demo-v.zip"}, 1, 0, "Demo-v.zip"},
        {"-v without digits loses to a number",
         {"Demo-v.zip", "Demo-v0001.zip"},
         2,
         1,
         "Demo-v0001.zip"},
        {"bare .zip counts", {".zip"}, 1, 0, ""},
        {"too short", {"zip", ".zi"}, 0, 0, ""},
        {"a number too large is clamped",
         {"Big-v99999999999.zip", "Big-v0003.zip"},
         2,
         int32_max,
         "Big-v99999999999.zip"},
        {"no zips at all", {"readme.txt", "sub/"}, 0, 0, ""},
        {"empty folder", {}, 0, 0, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string name = "p" + std::to_string(i);
        project(name, c.entries);
        const ProjectArchiveInfo info = scan_one(name);
        EXPECT_EQ(info.zip_count, c.zip_count);
        EXPECT_EQ(info.latest_version, c.version);
        EXPECT_EQ(info.latest_zip, c.latest_zip);
        EXPECT_EQ(info.folder, root.path() / path_from_utf8(name));
        EXPECT_EQ(info.source, "");
        EXPECT_EQ(info.last_date, "");
    }
}

// The version before the newest, for the comparison in the details: the highest version
// below the newest ZIP's, whatever the history says.
TEST_F(ScanTest, PreviousZipIsTheNewestBelowTheLatest) {
    struct Case {
        const char* label;
        std::vector<std::string> entries;
        std::string latest_zip;
        std::string previous_zip;
        std::int32_t previous_version;
    };
    const std::vector<Case> cases = {
        {"two versions", {"P-v0001.zip", "P-v0002.zip"}, "P-v0002.zip", "P-v0001.zip", 1},
        {"gaps and order of listing",
         {"P-v0007.zip", "P-v0003.zip", "P-v0010.zip", "notes.zip"},
         "P-v0010.zip",
         "P-v0007.zip",
         7},
        {"one version only", {"P-v0004.zip", "P.zip"}, "P-v0004.zip", "", 0},
        {"equal versions are no previous one", {"P-v4.zip", "P-v0004.zip"}, "", "", 0},
        {"version 0 below 1", {"P-v.zip", "P-v0001.zip"}, "P-v0001.zip", "P-v.zip", 0},
        {"none", {}, "", "", 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string name = "prev" + std::to_string(i);
        project(name, c.entries);
        const ProjectArchiveInfo info = scan_one(name);
        if (!c.latest_zip.empty()) {
            EXPECT_EQ(info.latest_zip, c.latest_zip);
        }
        EXPECT_EQ(info.previous_zip, c.previous_zip);
        EXPECT_EQ(info.previous_version, c.previous_version);
    }
    // A history naming a higher version leaves the ZIPs' own versions for the comparison.
    const fs::path folder = project("Hist", {"Hist-v0001.zip", "Hist-v0002.zip"});
    write_file(folder / "history.jsonl",
               "{\"version\":9,\"exclude_vcs\":false,\"extra_patterns\":[\"*.psd\"]}\n");
    const ProjectArchiveInfo info = scan_one("Hist");
    EXPECT_EQ(info.latest_version, 9);
    EXPECT_EQ(info.latest_zip_version, 2);
    EXPECT_EQ(info.previous_version, 1);
    EXPECT_EQ(info.switches.exclude_vcs, false);
    EXPECT_EQ(info.switches.exclude_caches, std::nullopt);
    EXPECT_EQ(info.switches.extra_patterns, std::vector<std::string>{"*.psd"});
}

TEST_F(ScanTest, TieGoesToTheNameListedLater) {
    const fs::path folder = project("Demo", {"Demo-v3.zip", "Demo-v0003.zip"});
    std::string listed_last;
    for (const auto& entry : fs::directory_iterator(folder)) {
        listed_last = path_to_utf8(entry.path().filename());
    }
    const ProjectArchiveInfo info = scan_one("Demo");
    EXPECT_EQ(info.latest_version, 3);
    EXPECT_EQ(info.latest_zip, listed_last);
}

TEST_F(ScanTest, HistoryFillsDateSourceAndCanRaiseTheVersion) {
    const fs::path higher = project("Higher", {"Higher-v0009.zip"});
    write_file(higher / "history.jsonl",
               "{\"version\":8,\"date\":\"2026-01-01 10:00:00\",\"source\":\"old\"}\n"
               "{\"version\":15,\"date\":\"2026-02-03 04:05:06\",\"project\":\"Higher\","
               "\"zip\":\"Higher-v0015.zip\",\"source\":\"/home/u/Higher\",\"files\":3}\n");
    const ProjectArchiveInfo h = scan_one("Higher");
    EXPECT_EQ(h.latest_version, 15);
    EXPECT_EQ(h.latest_zip, "Higher-v0009.zip");  // the file that is actually there
    EXPECT_EQ(h.last_date, "2026-02-03 04:05:06");
    EXPECT_EQ(h.source, "/home/u/Higher");

    // Only the last non-empty line counts, even when an earlier one has a higher version.
    const fs::path lower = project("Lower", {"Lower-v0004.zip"});
    write_file(lower / "history.jsonl",
               "{\"version\":40,\"date\":\"a\",\"source\":\"s40\"}\r\n"
               "{\"version\":2,\"date\":\"b\",\"source\":\"s2\"}\r\n\r\n\r\n");
    const ProjectArchiveInfo l = scan_one("Lower");
    EXPECT_EQ(l.latest_version, 4);
    EXPECT_EQ(l.source, "s2");
    EXPECT_EQ(l.last_date, "b");

    const fs::path broken = project("Broken", {"Broken-v0006.zip"});
    write_file(broken / "history.jsonl", "{\"version\":30,\"source\":\"s\"}\nnot json\n");
    const ProjectArchiveInfo b = scan_one("Broken");
    EXPECT_EQ(b.latest_version, 6);
    EXPECT_EQ(b.source, "");
    EXPECT_EQ(b.last_date, "");

    // A cut-off line loses only the keys it lost.
    const fs::path cut = project("Cut", {});
    write_file(cut / "history.jsonl", "{\"version\":5,\"date\":\"d\",\"source\":\"C:\\\\Da");
    const ProjectArchiveInfo c = scan_one("Cut");
    EXPECT_EQ(c.latest_version, 5);
    EXPECT_EQ(c.last_date, "d");
    EXPECT_EQ(c.source, "");
}

// A line written afterwards from an archive names no source and no switches: the project
// shows its version and date, and no source from an older line.
TEST_F(ScanTest, RecoveredLastLineIsReadLikeAnyOther) {
    const fs::path folder = project("Demo", {"Demo-v0001.zip", "Demo-v0002.zip"});
    HistoryRecord first;
    first.version = 1;
    first.date = "2026-01-01 10:00:00";
    first.source = "/home/u/Demo";
    first.switches.exclude_vcs = false;
    HistoryRecord recovered;
    recovered.version = 2;
    recovered.date = "2026-01-02 11:00:00";
    recovered.project = "Demo";
    recovered.zip = "Demo-v0002.zip";
    recovered.files = 3;
    recovered.zip_roots = {"Demo"};
    recovered.zip_root = "Demo";
    recovered.recovered = true;
    write_file(folder / "history.jsonl",
               format_history_line(first) + format_history_line(recovered));
    const ProjectArchiveInfo info = scan_one("Demo");
    EXPECT_EQ(info.latest_version, 2);
    EXPECT_EQ(info.latest_zip, "Demo-v0002.zip");
    EXPECT_EQ(info.previous_zip, "Demo-v0001.zip");
    EXPECT_EQ(info.last_date, "2026-01-02 11:00:00");
    EXPECT_EQ(info.source, "");
    EXPECT_EQ(info.switches, RunSwitches{});
    EXPECT_EQ(project_details_text(info),
              "Name: Demo\nNeueste Version: v0002\nZIP-Dateien: 2\nLetzte ZIP: Demo-v0002.zip"
              "\nLetztes Datum: 2026-01-02 11:00:00\nArchiv: " +
                  path_to_utf8(folder) + "\nQuelle: -");
}

TEST_F(ScanTest, ListsEveryFolderSortedIgnoringAsciiCase) {
    for (const char* name : {"gamma", "Beta", "alpha", "\xc3\x84rger", ".git", "zulu", "Alpha2"}) {
        project(name, {});
    }
    write_file(root / "loose-v0009.zip", "PK");  // files in the root are no projects
    write_file(root / "notes.txt", "");
    const auto projects = scan_archive_root(root.path());
    const std::vector<std::string> expected = {".git",  "alpha", "Alpha2",      "Beta",
                                               "gamma", "zulu",  "\xc3\x84rger"};
    EXPECT_EQ(names_of(projects), expected);
}

TEST_F(ScanTest, NamesEqualButForCaseSortSteadily) {
    project("demo", {});
    project("DEMO", {});
    project("Demo", {});
    const auto projects = scan_archive_root(root.path());
    if (projects.size() == 1) GTEST_SKIP() << "case-insensitive file system: one folder only";
    ASSERT_EQ(projects.size(), 3u);
    const auto names = names_of(projects);
    EXPECT_EQ(names, (std::vector<std::string>{"DEMO", "Demo", "demo"}));
}

TEST_F(ScanTest, RootThatIsNoFolderGivesNothing) {
    EXPECT_TRUE(scan_archive_root(root.path()).empty());  // empty root
    EXPECT_TRUE(scan_archive_root(root / "missing").empty());
    write_file(root / "file", "x");
    EXPECT_TRUE(scan_archive_root(root / "file").empty());
    EXPECT_TRUE(scan_archive_root(fs::path()).empty());
}

TEST_F(ScanTest, FollowsLinksAndSkipsBrokenOnes) {
    const fs::path real = project("Real", {"Real-v0002.zip"});
    std::error_code error;
    fs::create_directory_symlink(real, root / "Linked", error);
    if (error) GTEST_SKIP() << "symbolic links unavailable: " << error.message();
    fs::create_directory_symlink(root / "gone", root / "Broken", error);
    ASSERT_FALSE(error);
    project("Zeta", {});  // listed after the broken link in any order

    const auto projects = scan_archive_root(root.path());
    EXPECT_EQ(names_of(projects), (std::vector<std::string>{"Linked", "Real", "Zeta"}));
    EXPECT_EQ(projects[0].latest_zip, "Real-v0002.zip");
    EXPECT_EQ(projects[0].folder, root / "Linked");

    TempDir other;
    fs::create_directory_symlink(root.path(), other / "root-link", error);
    ASSERT_FALSE(error);
    EXPECT_EQ(scan_archive_root(other / "root-link").size(), 3u);
}

TEST_F(ScanTest, UnreadableProjectFolderIsListedAndLaterOnesToo) {
    KISTEL_NEEDS_BINDING_PERMISSIONS();
    for (const char* name : {"a", "b", "c", "d"}) project(name, {"x-v0001.zip"});
    const fs::path locked = root / "b";
    write_file(locked / "history.jsonl", "{\"version\":3}\n");
    fs::permissions(locked, fs::perms::owner_write);  // no listing, no reading

    const auto projects = scan_archive_root(root.path());
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(names_of(projects), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(projects[1].zip_count, 0);
    EXPECT_EQ(projects[1].latest_version, 0);
    EXPECT_EQ(projects[3].zip_count, 1);
}

TEST_F(ScanTest, OnlyReads) {
    const fs::path folder = project("P", {"P-v0001.zip"});
    write_file(folder / "history.jsonl", "{\"version\":1}\n");
    std::vector<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(root.path())) {
        before.push_back(generic_utf8(e.path()));
    }
    scan_archive_root(root.path());
    std::vector<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(root.path())) {
        after.push_back(generic_utf8(e.path()));
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    EXPECT_EQ(test::read_file(folder / "history.jsonl"), "{\"version\":1}\n");
}

// --- texts --------------------------------------------------------------------------------

TEST(ProjectListLine, NameVersionAndCount) {
    struct Case {
        std::string name;
        std::int32_t version;
        std::int32_t zips;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"MyAddon", 3, 3, "MyAddon  v0003  (3 ZIPs)"},
        {"Tools", 1, 1, "Tools  v0001  (1 ZIP)"},
        {"Empty", 0, 0, "Empty  v0000  (0 ZIPs)"},
        {"Big", 12345, 2, "Big  v12345  (2 ZIPs)"},
        {"@b Odd|name", 7, 11, "@b Odd|name  v0007  (11 ZIPs)"},  // not escaped
    };
    for (const auto& c : cases) {
        ProjectArchiveInfo info;
        info.name = c.name;
        info.latest_version = c.version;
        info.zip_count = c.zips;
        EXPECT_EQ(project_list_line(info), c.expected);
    }
}

TEST(ProjectDetailsText, SevenLinesWithDashesForMissingFacts) {
    ProjectArchiveInfo full;
    full.name = "MyAddon";
    full.folder = path_from_utf8("/archive") / "MyAddon";
    full.zip_count = 3;
    full.latest_version = 3;
    full.latest_zip = "MyAddon-v0003.zip";
    full.last_date = "2026-03-07 09:05:41";
    full.source = "/src/MyAddon";
    EXPECT_EQ(project_details_text(full),
              "Name: MyAddon\n"
              "Neueste Version: v0003\n"
              "ZIP-Dateien: 3\n"
              "Letzte ZIP: MyAddon-v0003.zip\n"
              "Letztes Datum: 2026-03-07 09:05:41\n"
              "Archiv: " +
                  path_to_utf8(full.folder) +
                  "\n"
                  "Quelle: /src/MyAddon");

    ProjectArchiveInfo bare;
    bare.name = "Leer";
    bare.folder = path_from_utf8("/archive") / "Leer";
    bare.latest_version = 12345;
    EXPECT_EQ(project_details_text(bare),
              "Name: Leer\n"
              "Neueste Version: v12345\n"
              "ZIP-Dateien: 0\n"
              "Letzte ZIP: -\n"
              "Letztes Datum: -\n"
              "Archiv: " +
                  path_to_utf8(bare.folder) +
                  "\n"
                  "Quelle: -");
}

TEST(ProjectNameFromFolder, LastComponentWithoutTrailingSeparators) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"D:/Dev/MyAddon/", "MyAddon"},
        {"D:\\Dev\\MyAddon\\\\", "MyAddon"},
        {"/home/u/mixed\\sep/", "sep"},
        {"C:/", "C:"},
        {"Plain", "Plain"},
        {"/", ""},
        {"", ""},
        {"/home/u/Gäste", "Gäste"},
        {"/with space/ name ", " name "},  // not cleaned here; the run sanitises it
    };
    for (const auto& [chosen, expected] : cases) {
        EXPECT_EQ(project_name_from_folder(chosen), expected) << chosen;
    }
}

}  // namespace
}  // namespace kistel
