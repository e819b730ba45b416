#include "history/history_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kistel {
namespace {

constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

HistoryRecord addon_record() {
    HistoryRecord record;
    record.version = 7;
    record.date = "2026-03-07 09:05:41";
    record.project = "MyAddon";
    record.zip = "MyAddon-v0007.zip";
    record.source = "/home/anna/src/MyAddon";
    record.files = 12;
    record.bytes = 34567;
    record.zip_root = "MyAddon";
    record.zip_roots = {"MyAddon"};
    record.wow_addon = true;
    record.curseforge_ready = true;
    return record;
}

TEST(FormatHistoryLine, KeysInTheirOrderByteForByte) {
    EXPECT_EQ(format_history_line(addon_record()),
              "{\"version\":7,\"date\":\"2026-03-07 09:05:41\",\"project\":\"MyAddon\","
              "\"zip\":\"MyAddon-v0007.zip\",\"source\":\"/home/anna/src/MyAddon\","
              "\"files\":12,\"bytes\":34567,\"zip_root\":\"MyAddon\",\"zip_roots\":[\"MyAddon\"],"
              "\"wow_addon\":true,\"curseforge_ready\":true,\"warnings\":0}\n");
    HistoryRecord bare;
    EXPECT_EQ(format_history_line(bare),
              "{\"version\":0,\"date\":\"\",\"project\":\"\",\"zip\":\"\",\"source\":\"\","
              "\"files\":0,\"bytes\":0,\"zip_root\":\"\",\"zip_roots\":[],"
              "\"wow_addon\":false,\"curseforge_ready\":false,\"warnings\":0}\n");
    // The libraries follow the older members only when there are any.
    HistoryRecord fetched = addon_record();
    fetched.externals = {"0123abcd https://example.org/lib.git Libs/Lib",
                         "r12 svn://example.org/x/trunk Libs/X"};
    EXPECT_EQ(format_history_line(fetched),
              "{\"version\":7,\"date\":\"2026-03-07 09:05:41\",\"project\":\"MyAddon\","
              "\"zip\":\"MyAddon-v0007.zip\",\"source\":\"/home/anna/src/MyAddon\","
              "\"files\":12,\"bytes\":34567,\"zip_root\":\"MyAddon\",\"zip_roots\":[\"MyAddon\"],"
              "\"wow_addon\":true,\"curseforge_ready\":true,\"warnings\":0,"
              "\"externals\":[\"0123abcd https://example.org/lib.git Libs/Lib\","
              "\"r12 svn://example.org/x/trunk Libs/X\"]}\n");
    // A release build's facts follow, each only when there is one.
    HistoryRecord released = addon_record();
    released.release_version = "v1.2";
    released.release_type = "beta";
    released.nolib_zip = "MyAddon-v0007-nolib.zip";
    released.changelog_file = "MyAddon/Docs/Changes.txt";
    released.changelog_markup = "markdown";
    EXPECT_TRUE(format_history_line(released).ends_with(
        "\"warnings\":0,\"release_version\":\"v1.2\",\"release_type\":\"beta\","
        "\"nolib_zip\":\"MyAddon-v0007-nolib.zip\",\"changelog_file\":\"MyAddon/Docs/Changes.txt\","
        "\"changelog_markup\":\"markdown\"}\n"))
        << format_history_line(released);
    released.changelog_file.clear();  // a changelog the archive does not hold: its markup only
    EXPECT_TRUE(format_history_line(released).ends_with(
        "-nolib.zip\",\"changelog_markup\":\"markdown\"}\n"));
    // A line written afterwards from its archive says so last; no other line names the key.
    HistoryRecord recovered = addon_record();
    recovered.source.clear();
    recovered.wow_addon = false;
    recovered.curseforge_ready = false;
    recovered.recovered = true;
    EXPECT_EQ(format_history_line(recovered),
              "{\"version\":7,\"date\":\"2026-03-07 09:05:41\",\"project\":\"MyAddon\","
              "\"zip\":\"MyAddon-v0007.zip\",\"source\":\"\","
              "\"files\":12,\"bytes\":34567,\"zip_root\":\"MyAddon\",\"zip_roots\":[\"MyAddon\"],"
              "\"wow_addon\":false,\"curseforge_ready\":false,\"warnings\":0,"
              "\"recovered\":true}\n");
    recovered.externals = fetched.externals;
    EXPECT_TRUE(format_history_line(recovered).ends_with("Libs/X\"],\"recovered\":true}\n"));
}

// Whatever the writer puts in a line, the reader gets back.
TEST(ParseHistoryLine, ReadsBackWhatWasWritten) {
    std::vector<HistoryRecord> records(7, addon_record());
    records[1] = HistoryRecord{};
    records[2].project = "Grüße \"Q\" \\ \x1b\x01\x7f\t\n/";
    records[2].source = "C:\\Users\\Jörg";
    records[2].zip_roots = {"MyAddon", "Zwei \"\\", "", "version\":9"};
    records[2].wow_addon = false;
    records[3].version = int32_max;
    records[3].files = uint64_max;
    records[3].bytes = uint64_max - 1;
    records[3].warnings = 3;
    records[3].curseforge_ready = false;
    records[4].date = "\"date\":\"not this\"";  // a value that looks like a key comes later
    records[4].zip_root = "[\"x\"]";
    records[4].zip_roots = {"]", ",", "[\""};
    // A value ending in a later key's name: its closing quote makes "files" of the text, and
    // the next colon belongs to another member.
    records[5].date = "x\",\"files";
    records[5].project = "\",\"bytes";
    // Switches of every kind, and a pattern list with names that look like the keys.
    records[1].switches.exclude_vcs = false;
    records[1].switches.extra_patterns = std::vector<std::string>{};
    records[2].switches = {true,  false, true,  std::vector<std::string>{"*.psd", "a\"b", ""},
                           false, true,  false, true};
    records[3].switches.compress = false;
    records[5].switches.extra_patterns = std::vector<std::string>{"\"exclude_vcs\":true", "]"};
    records[5].switches.use_package_file = false;
    records[6].externals = {"abc https://h/x.git Libs/\"Q\" \\", "r1 svn://h/t Libs/Y"};
    records[6].release_version = "v1.0-beta\"";
    records[6].release_type = "beta";
    records[6].changelog_file = "MyAddon/Docs/Neu \"es\".txt";
    records[6].changelog_markup = "html";
    records[0].changelog_markup = "text";
    records.push_back(records[6]);
    records.back().recovered = true;
    records.push_back(HistoryRecord{});
    records.back().recovered = true;
    for (const HistoryRecord& record : records) {
        const std::string line = format_history_line(record);
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_history_line(line), record);
    }
}

TEST(ParseHistoryLine, LinesOfOtherWritersAndBrokenLines) {
    struct Case {
        std::string line;
        HistoryRecord expected;
    };
    HistoryRecord spaced;
    spaced.version = 3;
    spaced.source = "s";
    spaced.zip_roots = {"a", "b"};
    spaced.wow_addon = true;
    spaced.files = 5;
    HistoryRecord clamped;
    clamped.version = int32_max;
    clamped.bytes = uint64_max;
    HistoryRecord roots_only;
    roots_only.zip_roots = {"a"};
    HistoryRecord recovered;
    recovered.version = 4;
    recovered.recovered = true;
    const std::vector<Case> cases = {
        {"", HistoryRecord{}},
        {"not json", HistoryRecord{}},
        {R"({ "wow_addon" : true , "zip_roots" : [ "a" , "b" ] , "source" : "s",)"
         R"( "files" : 5, "version" : 3 })",
         spaced},
        {R"({"version":99999999999,"bytes":999999999999999999999999})", clamped},
        {R"({"zip_roots":["a"]})", roots_only},
        {R"({"zip_roots":["a",]})", HistoryRecord{}},  // no string after the comma
        {R"({"zip_roots":["a" "b"]})", HistoryRecord{}},
        {R"({"zip_roots":["a")", HistoryRecord{}},  // cut short
        {R"({"zip_roots":["a)", HistoryRecord{}},
        {R"({"zip_roots":"a"})", HistoryRecord{}},
        {R"({"zip_roots":[1]})", HistoryRecord{}},
        {R"({"wow_addon":"true","curseforge_ready":1})", HistoryRecord{}},
        {R"({"version":"7","files":-1,"date":5})", HistoryRecord{}},
        {R"({"version":4,"recovered":true})", recovered},
        {R"({"version":4, "recovered" : true })", recovered},
        {R"({"recovered":"true"})", HistoryRecord{}},
        {R"({"recovered":false})", HistoryRecord{}},
        {R"({"source":"\"recovered\":true"})",
         [] {
             HistoryRecord quoted;
             quoted.source = "\"recovered\":true";
             return quoted;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_history_line(c.line), c.expected);
    }
}

// Lines from before the switches were logged, or with values of another kind, leave each
// switch unknown on its own; the ones that are there are still read.
TEST(ParseHistoryLine, SwitchesAreUnknownUnlessWrittenAsTheirKind) {
    struct Case {
        std::string line;
        RunSwitches expected;
    };
    RunSwitches vcs_off;
    vcs_off.exclude_vcs = false;
    RunSwitches patterns_only;
    patterns_only.extra_patterns = std::vector<std::string>{"*.bak", "tmp"};
    RunSwitches spaced;
    spaced.apply_keywords = true;
    spaced.use_package_file = false;
    spaced.extra_patterns = std::vector<std::string>{};
    RunSwitches compressed;
    compressed.compress = true;
    const std::vector<Case> cases = {
        {R"({"version":3,"warnings":0})", RunSwitches{}},
        {R"({"fetch_externals":"false","compress":true})", compressed},
        {R"({"compress":"true"})", RunSwitches{}},
        {R"({"version":3,"exclude_vcs":false})", vcs_off},
        {R"({"exclude_vcs":false,"exclude_caches":"true","apply_keywords":1})", vcs_off},
        {R"({"extra_patterns":["*.bak","tmp"],"exclude_editor_temp":null})", patterns_only},
        {R"({"extra_patterns":["*.bak",]})", RunSwitches{}},
        {R"({"extra_patterns":"*.bak"})", RunSwitches{}},
        {R"({"extra_patterns":["*.bak")", RunSwitches{}},
        {R"({ "apply_keywords" : true , "extra_patterns" : [ ] , "use_package_file" :false})",
         spaced},
        // A key's name inside a string value is no key.
        {R"({"source":""exclude_vcs":false","zip":"x"})", RunSwitches{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_history_line(c.line).switches, c.expected);
    }
}

// A moment given as local broken-down time comes back as that time, in the logged form.
TEST(HistoryDate, WritesTheLocalTimeOfAMoment) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* expected;
    };
    for (const Case& c : {Case{2024, 5, 6, 7, 8, 9, "2024-05-06 07:08:09"},
                          Case{1999, 12, 31, 23, 59, 58, "1999-12-31 23:59:58"},
                          Case{2031, 1, 2, 13, 0, 0, "2031-01-02 13:00:00"}}) {
        std::tm local = test::local_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(history_date(std::mktime(&local)), c.expected);
    }
}

TEST(HistoryDateNow, HasTheLoggedForm) {
    const std::string date = history_date_now();
    ASSERT_EQ(date.size(), 19u) << date;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char expected = i == 4 || i == 7     ? '-'
                              : i == 10            ? ' '
                              : i == 13 || i == 16 ? ':'
                                                   : '0';
        if (expected == '0') {
            EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
        } else {
            EXPECT_EQ(date[i], expected) << date;
        }
    }
}

}  // namespace
}  // namespace kistel
