#include "history/versions.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/history_line.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::TempDir;
using test::write_file;

// The reference: the regular expression the history lines are searched with.
std::string regex_version(const std::string& line) {
    static const std::regex pattern("\"version\"\\s*:\\s*([0-9]+)", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) return {};
    return match[1].str();
}

TEST(FindHistoryVersion, MatchesTheRegularExpressionOnTrickyLines) {
    const std::vector<std::string> lines = {
        "{\"version\":7,\"date\":\"x\"}",
        "\"version\" \t\v\f\r: \r\n 0012",
        "\"version\":",
        "\"version\": x12",
        "\"version\"::5",
        "\"Version\":5",
        "version:5",
        "'version':5",
        "\"version\":\"5\"",
        "\"version\"\"version\":6",
        "\"version\":\"version\":8",
        "\"version\": ,\"version\": 9",
        "\"version\"\xa0:3",
        "\"version\":-4",
        "\"version\":+4",
        "\"version\":1.5",
        "\"version\":00000000000000000000000000000003",
        "\"vers\"version\":ion\":2",
        "\"version\"version\":8",  // the second key starts at the first one's closing quote
        "\"version\":3 \"version\":4",
        std::string("\"version\"\0:1", 12),
        std::string("\"version\":\0"
                    "1",
                    12),
        "\"version\":99999999999999999999",
        "",
        "\"",
        "\"version",
        "\"version\"",
        "\"version\" :\r",
        "\"version\":٣",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string(find_history_version(line)), regex_version(line)) << "line: " << line;
    }
}

TEST(FindHistoryVersion, MatchesTheRegularExpressionOnRandomLines) {
    std::mt19937 random(4711);
    // Blanks that \s takes and look-alikes it does not (NUL, no-break space, NEL, bytes of
    // a UTF-8 character).
    const std::vector<std::string> blanks = {
        " ", "\t", "\v", "\f", "\r", "\n", std::string(1, '\0'), "\xa0", "\x85", "\xc3\xa4"};
    const std::vector<std::string> noise = {
        "\"", ":", "0", "7", "123", "x", ",", "{", "}", "-", "version", "\"versioN\"", "\"versio"};
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    const auto maybe_blanks = [&] {
        std::string text;
        for (int i = static_cast<int>(random() % 4); i > 0; --i) text += pick(blanks);
        return text;
    };
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        for (int piece = static_cast<int>(random() % 6); piece > 0; --piece) {
            if (random() % 3 == 0) {
                line += pick(noise);
                continue;
            }
            line += "\"version\"" + maybe_blanks();
            if (random() % 5 != 0) line += ":";
            line += maybe_blanks();
            for (int i = static_cast<int>(random() % 4); i > 0; --i) line += pick(noise);
        }
        const std::string expected = regex_version(line);
        if (!expected.empty()) ++matched;
        ASSERT_EQ(std::string(find_history_version(line)), expected) << "line: " << line;
    }
    // Guards the generator: a mix that hardly ever matched would compare little of use.
    EXPECT_GT(matched, 1000);
}

class NextVersion : public ::testing::Test {
  protected:
    void history(const std::string& text) { write_file(dir_ / "history.jsonl", text); }
    void file(const std::string& name) { write_file(dir_ / name, "x"); }
    std::int32_t next(const std::string& name = "MyAddon") {
        return next_version(dir_.path(), name);
    }

    TempDir dir_;
};

TEST_F(NextVersion, EmptyOrMissingFolderStartsAtOne) {
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next_version(dir_ / "missing", "MyAddon"), 1);
}

TEST_F(NextVersion, UnreadableHistoryContributesNothing) {
    std::filesystem::create_directory(dir_ / "history.jsonl");
    file("MyAddon-v0002.zip");
    EXPECT_EQ(next(), 3);
}

TEST_F(NextVersion, PipeNamedLikeTheHistoryIsNotOpened) {
    const std::filesystem::path pipe = dir_ / "history.jsonl";
    if (!test::make_fifo(pipe)) GTEST_SKIP() << "no named pipes here";
    file("MyAddon-v0004.zip");
    std::int32_t version = 0;
    const bool unaided = test::returns_by_itself([&] { version = next(); },
                                                 [&] { write_file(pipe, "{\"version\":41}\n"); });
    EXPECT_TRUE(unaided) << "opening the pipe blocked";
    EXPECT_EQ(version, 5);
}

TEST_F(NextVersion, HighestHistoryVersionWins) {
    history("{\"version\":3}\n{\"version\":7}\n{\"version\":5}\n");
    EXPECT_EQ(next(), 8);
}

TEST_F(NextVersion, HistoryLinesMayEndInCarriageReturnsOrBeGarbage) {
    history(
        "{\"version\":2}\r\nnot json at all\r\n\r\n{\"version\": 0011 ,\"x\":1}\r\n"
        "{\"version\":\"99\"}\n{\"project\":\"Other\",\"version\":6}");
    EXPECT_EQ(next(), 12);
}

TEST_F(NextVersion, ArchiveNamesCountAlongsideHistory) {
    history("{\"version\":1}\n{\"version\":4}\n");
    file("MyAddon-v0009.zip");
    EXPECT_EQ(next(), 10);
}

TEST_F(NextVersion, ArchiveNumberNeedsNoPadding) {
    file("MyAddon-v9.zip");
    EXPECT_EQ(next(), 10);
}

TEST_F(NextVersion, ArchiveFolderCountsLikeAFile) {
    std::filesystem::create_directory(dir_ / "MyAddon-v0005.zip");
    EXPECT_EQ(next(), 6);
}

TEST_F(NextVersion, IgnoresNamesThatDoNotFit) {
    for (const char* name :
         {"MyAddon-v0050.ZIP", "MyAddon-v0051.zip.part", "MyAddon-v.zip", "MyAddon-v00x2.zip",
          "MyAddon-v-3.zip", "myaddon-v0053.zip", "MYADDON-v0054.zip", "MyAddon-V0055.zip",
          "MyAddon_v0056.zip", "MyAddon-v 57.zip", "Other-v0058.zip", "MyAddon-v0059.zip.bak",
          "xMyAddon-v0060.zip", "MyAddon-v0061"}) {
        file(name);
    }
    file("MyAddon-v0002.zip");
    EXPECT_EQ(next(), 3);
}

TEST_F(NextVersion, PrefixOfAnotherProjectDoesNotCount) {
    file("MyAddon-v0004.zip");
    EXPECT_EQ(next("MyAddon-v00"), 1);  // "MyAddon-v00-v" is not a prefix of that name
    EXPECT_EQ(next("My"), 1);
}

TEST_F(NextVersion, LongRunOfLeadingZerosIsInRange) {
    history("{\"version\":" + std::string(40, '0') + "9}\n");
    file("MyAddon-v" + std::string(40, '0') + "12.zip");
    EXPECT_EQ(next(), 13);
}

TEST_F(NextVersion, LargestVersionStillFits) {
    history("{\"version\":2147483646}\n");
    EXPECT_EQ(next(), 2147483647);
}

// Numbers no run hands out come from somebody else; one such entry must not block the
// project for good, so it is skipped with a warning that names it.
TEST_F(NextVersion, ForeignNumbersAreSkippedWithAWarning) {
    using Source_ = SkippedVersion::Source;
    struct Source {
        const char* label;
        std::string history;
        std::string archive;
        SkippedVersion named;  // what is named as skipped
    };
    const std::vector<Source> sources = {
        {"history just over",
         "{\"version\":2147483648}\n",
         "",
         {Source_::history_line, 1, "", "2147483648"}},
        {"history far over",
         "{\"version\":3}\n{\"version\":999999999999}\n",
         "",
         {Source_::history_line, 2, "", "999999999999"}},
        {"archive just over",
         "",
         "MyAddon-v2147483648.zip",
         {Source_::archive_name, 0, "MyAddon-v2147483648.zip", "2147483648"}},
        {"archive far over",
         "",
         "MyAddon-v99999999999.zip",
         {Source_::archive_name, 0, "MyAddon-v99999999999.zip", "99999999999"}},
        // No version after the largest one: wrapping around would hand out a used number.
        {"history at the top",
         "{\"version\":2147483647}\n",
         "",
         {Source_::history_line, 1, "", "2147483647"}},
        {"archive at the top",
         "",
         "MyAddon-v2147483647.zip",
         {Source_::archive_name, 0, "MyAddon-v2147483647.zip", "2147483647"}},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.label);
        TempDir dir;
        write_file(dir / "history.jsonl", source.history + "{\"version\":4}\n");
        if (!source.archive.empty()) write_file(dir / source.archive, "x");
        std::vector<SkippedVersion> skipped;
        EXPECT_EQ(next_version(dir.path(), "MyAddon", &skipped), 5);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].source, source.named.source);
        EXPECT_EQ(skipped[0].line, source.named.line);
        EXPECT_EQ(skipped[0].file_name, source.named.file_name);
        EXPECT_EQ(skipped[0].digits, source.named.digits);
    }
}

TEST_F(NextVersion, HundredsOfDigitsAreCutShortInTheWarning) {
    history("{\"version\":" + std::string(500, '7') + "}\n");
    std::vector<SkippedVersion> skipped;
    EXPECT_EQ(next_version(dir_.path(), "MyAddon", &skipped), 1);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].digits, std::string(24, '7') + "…");
}

// A history that is a link may lead to the history of another project; it is not read.
TEST_F(NextVersion, LinkedHistoryIsNotFollowed) {
    TempDir elsewhere;
    write_file(elsewhere / "history.jsonl", "{\"version\":40}\n");
    std::error_code error;
    std::filesystem::create_symlink(elsewhere / "history.jsonl", dir_ / "history.jsonl", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    file("MyAddon-v0002.zip");
    EXPECT_EQ(next(), 3);
}

TEST_F(NextVersion, UmlautNamesCompareByBytes) {
    file("Grüße-v0003.zip");
    file("Grüsse-v0008.zip");
    EXPECT_EQ(next("Grüße"), 4);
}

// --- the lines and archives a run compares ---------------------------------------------

// The versions of the lines, in their order, and the last of them as read from the tail:
// lines naming none, or a number no run hands out, are passed over by both.
TEST_F(NextVersion, LoggedVersionsAndTheLastOfThem) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int32_t> logged;
        std::int32_t last;
    };
    const Case cases[] = {
        {"no history", "", {}, 0},
        {"in order", "{\"version\":1}\n{\"version\":2}\n", {1, 2}, 2},
        {"the last line is older", "{\"version\":5}\n{\"version\":3}\r\n\r\n", {5, 3}, 3},
        {"a last line naming none", "{\"version\":2}\n{\"version\":4}\nkaputt\n", {2, 4}, 4},
        {"a cut-off last line", "{\"version\":2}\n{\"version\":3,\"date\":\"2026", {2, 3}, 3},
        {"a foreign number last",
         "{\"version\":6}\n{\"version\":2147483647}\n{\"version\":99999999999}\n",
         {6},
         6},
        {"a version 0 last", "{\"version\":6}\n{\"version\":0}\n", {6}, 6},
        {"nothing but garbage", "a\nb\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir_ / "history.jsonl");
        if (!c.text.empty()) history(c.text);
        EXPECT_EQ(logged_versions(dir_.path()), c.logged);
        EXPECT_EQ(last_logged_version(dir_.path()), c.last);
    }
}

TEST_F(NextVersion, LinkedHistoryNamesNoVersionsEither) {
    TempDir elsewhere;
    write_file(elsewhere / "history.jsonl", "{\"version\":40}\n");
    std::error_code error;
    std::filesystem::create_symlink(elsewhere / "history.jsonl", dir_ / "history.jsonl", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(logged_versions(dir_.path()), std::vector<std::int32_t>{});
    EXPECT_EQ(last_logged_version(dir_.path()), 0);
}

// Only the names a run gives its archives, in version order; whatever stands under them.
TEST_F(NextVersion, StoredArchivesAreTheNamesARunWrites) {
    for (const char* name :
         {"MyAddon-v0010.zip", "MyAddon-v0002.zip", "MyAddon-v12345.zip", "MyAddon-v02.zip",
          "MyAddon-v00003.zip", "MyAddon-v0000.zip", "MyAddon-v2147483647.zip",
          "MyAddon-v0004.zip.part", "myaddon-v0005.zip", "Other-v0006.zip", "MyAddon-v0007.ZIP"}) {
        file(name);
    }
    std::filesystem::create_directory(dir_ / "MyAddon-v0008.zip");
    EXPECT_EQ(stored_archives(dir_.path(), "MyAddon"),
              (std::vector<StoredArchive>{{2, "MyAddon-v0002.zip"},
                                          {8, "MyAddon-v0008.zip"},
                                          {10, "MyAddon-v0010.zip"},
                                          {12345, "MyAddon-v12345.zip"}}));
    EXPECT_EQ(stored_archives(dir_ / "missing", "MyAddon"), std::vector<StoredArchive>{});
}

}  // namespace
}  // namespace kistel
