#include "report/history.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "base/project_names.h"
#include "history/versions.h"
#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The log is written in text mode, so on disk each line ends the platform's way.
std::string as_written_on_disk(std::string line) {
#ifdef _WIN32
    if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
#endif
    return line;
}

std::string local_now() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    return std::string(text,
                       std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now)));
}

struct LoggedRun {
    PackOptions options;
    PackResult result;
};

LoggedRun addon_run() {
    LoggedRun run;
    run.options.project_name = "MyAddon";
    run.options.source_dir = path_from_utf8("/home/anna/src/MyAddon");
    run.result.ok = true;
    run.result.version = 7;
    run.result.zip_path = path_from_utf8("/home/anna/Archiv/MyAddon/MyAddon-v0007.zip");
    run.result.file_count = 12;
    run.result.total_bytes = 34567;
    run.result.zip_root = "MyAddon";
    run.result.zip_roots = {"MyAddon"};
    run.result.wow_addon = true;
    run.result.curseforge_ready = true;
    return run;
}

TEST(JsonEscape, MapsEachByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"", ""},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\Users\\anna", "C:\\\\Users\\\\anna"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01", "\\u0001"},
        {"\x0b", "\\u000b"},
        {"\x1b[0m", "\\u001b[0m"},
        {"\x1f", "\\u001f"},
        {"\x7f", "\x7f"},
        {"a/b", "a/b"},
        {"Grüße Ärger", "Grüße Ärger"},
        {"\xff\x80", "\xff\x80"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(json_escape(input), expected) << "input: " << input;
    }
}

TEST(HistoryLine, AddonRunByteForByte) {
    const LoggedRun run = addon_run();
    EXPECT_EQ(history_line(run.options, run.result, "2026-03-07 09:05:41"),
              "{\"version\":7,\"date\":\"2026-03-07 09:05:41\",\"project\":\"MyAddon\","
              "\"zip\":\"MyAddon-v0007.zip\",\"source\":\"/home/anna/src/MyAddon\","
              "\"files\":12,\"bytes\":34567,\"zip_root\":\"MyAddon\",\"zip_roots\":[\"MyAddon\"],"
              "\"wow_addon\":true,"
              "\"curseforge_ready\":true,\"warnings\":0,"
              "\"exclude_vcs\":true,\"exclude_editor_temp\":true,\"exclude_caches\":true,"
              "\"extra_patterns\":[],\"apply_keywords\":false,\"use_package_file\":true,"
              "\"fetch_externals\":true,\"compress\":false}\n");
}

// The choices of a run are logged as made, the patterns in their order and escaped.
TEST(HistoryLine, RecordsTheRunsSwitchesAndPatterns) {
    LoggedRun run = addon_run();
    run.options.exclude_vcs = false;
    run.options.exclude_editor_temp = true;
    run.options.exclude_caches = false;
    run.options.extra_patterns = {"*.psd", "Bilder/roh", "a\"b"};
    run.options.apply_keywords = true;
    run.options.use_package_file = false;
    run.options.fetch_externals = false;
    run.options.compress = true;
    const std::string line = history_line(run.options, run.result, "d");
    EXPECT_NE(line.find(",\"warnings\":0,\"exclude_vcs\":false,\"exclude_editor_temp\":true,"
                        "\"exclude_caches\":false,"
                        "\"extra_patterns\":[\"*.psd\",\"Bilder/roh\",\"a\\\"b\"],"
                        "\"apply_keywords\":true,\"use_package_file\":false,"
                        "\"fetch_externals\":false,\"compress\":true}\n"),
              std::string::npos)
        << line;
    const RunSwitches read = parse_history_line(line).switches;
    EXPECT_EQ(read.exclude_vcs, false);
    EXPECT_EQ(read.exclude_editor_temp, true);
    EXPECT_EQ(read.exclude_caches, false);
    EXPECT_EQ(read.extra_patterns, run.options.extra_patterns);
    EXPECT_EQ(read.apply_keywords, true);
    EXPECT_EQ(read.use_package_file, false);
    EXPECT_EQ(read.fetch_externals, false);
    EXPECT_EQ(read.compress, true);
}

TEST(HistoryLine, EscapesTextsAndCountsWarnings) {
    LoggedRun run;
    run.options.project_name = "Grüße \"Quote\" \\ \x1b\x01\x1f\x7f";
    // Written as typed on Windows; on other systems the backslashes are plain name bytes,
    // and either way the text goes into the log as it stands.
    run.options.source_dir = path_from_utf8("C:\\Users\\Jörg\\Projekt");
    run.result.version = 12345;
    run.result.zip_path = path_from_utf8("Grüße-v12345.zip");
    run.result.file_count = 0;
    run.result.total_bytes = 18446744073709551615u;
    run.result.zip_root = "Grüße _Quote_ _";
    run.result.zip_roots = {"Grüße _Quote_ _", "Zwei\"\\"};
    run.result.warnings = {"eins", "zwei", "drei"};
    EXPECT_EQ(history_line(run.options, run.result, "2026-12-31 23:59:59"),
              "{\"version\":12345,\"date\":\"2026-12-31 23:59:59\","
              "\"project\":\"Grüße \\\"Quote\\\" \\\\ \\u001b\\u0001\\u001f\x7f\","
              "\"zip\":\"Grüße-v12345.zip\",\"source\":\"C:\\\\Users\\\\Jörg\\\\Projekt\","
              "\"files\":0,\"bytes\":18446744073709551615,\"zip_root\":\"Grüße _Quote_ _\","
              "\"zip_roots\":[\"Grüße _Quote_ "
              "_\",\"Zwei\\\"\\\\\"],\"wow_addon\":false,\"curseforge_ready\":false,\"warnings\":3,"
              "\"exclude_vcs\":true,\"exclude_editor_temp\":true,\"exclude_caches\":true,"
              "\"extra_patterns\":[],\"apply_keywords\":false,\"use_package_file\":true,"
              "\"fetch_externals\":true,\"compress\":false}\n");
}

TEST(HistoryLine, SourceIsLoggedAsHandedIn) {
    LoggedRun run = addon_run();
    run.options.source_dir = path_from_utf8("./src/../MyAddon/");
    const std::string line = history_line(run.options, run.result, "d");
    EXPECT_NE(line.find(",\"source\":\"./src/../MyAddon/\","), std::string::npos) << line;
}

class AppendHistory : public ::testing::Test {
  protected:
    std::filesystem::path log() const { return dir_ / "history.jsonl"; }

    TempDir dir_;
};

TEST_F(AppendHistory, CreatesTheFileAndAddsOneLinePerCall) {
    LoggedRun first = addon_run();
    LoggedRun second = addon_run();
    second.result.version = 8;
    second.result.warnings = {"Hinweis"};

    const std::string before = local_now();
    append_history(dir_.path(), first.options, first.result);
    EXPECT_EQ(split_lines(read_file(log())).size(), 1u);
    append_history(dir_.path(), second.options, second.result);
    const std::string after = local_now();

    const std::string text = read_file(log());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 2u);

    const std::regex date_member(",\"date\":\"(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\",");
    const LoggedRun* runs[] = {&first, &second};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines[i], match, date_member)) << lines[i];
        const std::string date = match[1].str();
        // The clock is read between the two bounds, so the logged local time lies in between.
        EXPECT_LE(before, date);
        EXPECT_GE(after, date);
        EXPECT_EQ(lines[i] + "\n",
                  as_written_on_disk(history_line(runs[i]->options, runs[i]->result, date)));
    }
}

TEST_F(AppendHistory, KeepsEarlierContent) {
    write_file(log(), "{\"version\":3}\n");
    const LoggedRun run = addon_run();
    append_history(dir_.path(), run.options, run.result);
    const std::vector<std::string> lines = split_lines(read_file(log()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"version\":3}");
    EXPECT_EQ(lines[1].rfind("{\"version\":7,", 0), 0u) << lines[1];
}

TEST_F(AppendHistory, NextVersionReadsTheLoggedVersion) {
    const LoggedRun run = addon_run();
    append_history(dir_.path(), run.options, run.result);
    EXPECT_EQ(next_version(dir_.path(), "NoArchivesUnderThisName"), 8);
}

TEST_F(AppendHistory, UnopenableFileGivesAWarningNamingIt) {
    const LoggedRun run = addon_run();
    const std::filesystem::path missing = dir_ / "missing";
    std::string warning = append_history(missing, run.options, run.result);
    EXPECT_EQ(warning.rfind("Der Verlauf wurde nicht fortgeschrieben: " +
                                path_to_utf8(missing / "history.jsonl") + " (",
                            0),
              0u)
        << warning;
    EXPECT_FALSE(std::filesystem::exists(missing));

    // history.jsonl itself being a folder cannot be opened for writing either.
    std::filesystem::create_directory(log());
    warning = append_history(dir_.path(), run.options, run.result);
    EXPECT_NE(warning.find(path_to_utf8(log())), std::string::npos) << warning;
    EXPECT_TRUE(std::filesystem::is_directory(log()));
}

TEST_F(AppendHistory, PipeOfThatNameIsRefused) {
    if (!test::make_fifo(log())) GTEST_SKIP() << "no named pipes here";
    const LoggedRun run = addon_run();
    std::string warning;
    const bool unaided = test::returns_by_itself(
        [&] { warning = append_history(dir_.path(), run.options, run.result); },
        [&] { read_file(log()); });
    EXPECT_TRUE(unaided) << "opening the pipe blocked";
    EXPECT_FALSE(warning.empty());
    EXPECT_TRUE(std::filesystem::is_fifo(log()));
}

// A history that is a link would carry the line to a file outside the archive root.
TEST_F(AppendHistory, LinkInPlaceOfTheHistoryIsNotFollowed) {
    TempDir elsewhere;
    const std::filesystem::path target = elsewhere / "fremd.txt";
    write_file(target, "fremd\n");
    std::error_code error;
    std::filesystem::create_symlink(target, log(), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const LoggedRun run = addon_run();
    const std::string warning = append_history(dir_.path(), run.options, run.result);
    EXPECT_NE(warning.find(path_to_utf8(log())), std::string::npos) << warning;
    EXPECT_EQ(read_file(target), "fremd\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log()));
}

TEST_F(AppendHistory, LastLineWithoutItsLineEndIsEndedFirst) {
    write_file(log(), "{\"version\":3}");
    const LoggedRun run = addon_run();
    EXPECT_EQ(append_history(dir_.path(), run.options, run.result), "");
    const std::string text = read_file(log());
    const std::string line_end(native_line_end());
    EXPECT_EQ(text.rfind("{\"version\":3}" + line_end + "{\"version\":7,", 0), 0u) << text;
    EXPECT_EQ(split_lines(text).size(), 2u);
    EXPECT_EQ(next_version(dir_.path(), "x"), 8);
}

// The disk fills up after part of the line: the file goes back to what it was, and the
// run hears why.
TEST_F(AppendHistory, WriteFailingPartWayLeavesNoHalfLine) {
    const std::string before = "{\"version\":3}\n";
    write_file(log(), before);
    test::BrokenFiles broken;
    test::break_history_write(broken, 1);
    const LoggedRun run = addon_run();
    const std::string warning = append_history(dir_.path(), run.options, run.result, broken.files);
    EXPECT_EQ(broken.calls, 1) << "one write per line";
    EXPECT_NE(warning.find(error_text(std::make_error_code(std::errc::no_space_on_device))),
              std::string::npos)
        << warning;
    EXPECT_EQ(read_file(log()), before);
}

// The line is in the file but may not outlast a crash: the run hears that, in other words
// than for a line that is missing.
TEST_F(AppendHistory, SyncFailingAfterTheLineGivesAWarning) {
    test::BrokenFiles broken;
    test::break_history_sync(broken, 1);
    const LoggedRun run = addon_run();
    const std::string warning = append_history(dir_.path(), run.options, run.result, broken.files);
    EXPECT_EQ(broken.calls, 1) << "one sync per line";
    EXPECT_EQ(warning,
              "Die Verlaufszeile ist geschrieben, aber vielleicht nicht dauerhaft "
              "gespeichert: " +
                  path_to_utf8(log()) + " (" +
                  error_text(std::make_error_code(std::errc::io_error)) + ")");
    const std::vector<std::string> lines = split_lines(read_file(log()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parse_history_line(lines[0]).version, 7);
}

TEST_F(AppendHistory, ReadOnlyHistoryGivesAWarning) {
    KISTEL_NEEDS_BINDING_PERMISSIONS();
    write_file(log(), "{\"version\":3}\n");
    std::filesystem::permissions(log(), std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    const LoggedRun run = addon_run();
    const std::string warning = append_history(dir_.path(), run.options, run.result);
    EXPECT_NE(warning.find(path_to_utf8(log())), std::string::npos) << warning;
    EXPECT_EQ(read_file(log()), "{\"version\":3}\n");
}

// An independent JSON reader must accept the lines and see the values we meant.
TEST_F(AppendHistory, LinesParseAsJsonWithPython) {
    if (std::system("python3 -c \"\" >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not available";
    }
    LoggedRun run = addon_run();
    run.options.project_name = "Grüße \"Q\" \\ \x1b\x01\x7f\t";
    run.options.source_dir = path_from_utf8("C:\\Users\\Jörg");
    run.result.warnings = {"a", "b", "c"};
    run.result.zip_roots = {"MyAddon", "Zwei \"\\"};
    run.options.exclude_vcs = false;
    run.options.apply_keywords = true;
    run.options.extra_patterns = {"*.psd", "a\"b\\"};
    append_history(dir_.path(), run.options, run.result);
    append_history(dir_.path(), run.options, run.result);

    const std::filesystem::path script = dir_ / "check.py";
    write_file(script,
               "import json, sys\n"
               "lines = open(sys.argv[1], encoding='utf-8', newline='').read().split('\\n')\n"
               "assert lines[-1] == '', 'no final line feed'\n"
               "assert len(lines) == 3, len(lines)\n"
               "for line in lines[:-1]:\n"
               "    obj = json.loads(line)\n"
               "    assert list(obj) == ['version', 'date', 'project', 'zip', 'source',\n"
               "        'files', 'bytes', 'zip_root', 'zip_roots', 'wow_addon',\n"
               "        'curseforge_ready',\n"
               "        'warnings', 'exclude_vcs', 'exclude_editor_temp', 'exclude_caches',\n"
               "        'extra_patterns', 'apply_keywords', 'use_package_file', "
               "'fetch_externals', 'compress'], list(obj)\n"
               "    assert obj['exclude_vcs'] is False and obj['apply_keywords'] is True\n"
               "    assert obj['extra_patterns'] == ['*.psd', 'a\"b\\\\'], obj['extra_patterns']\n"
               "    assert obj['project'] == 'Grüße \"Q\" \\\\ \\x1b\\x01\\x7f\\t', "
               "repr(obj['project'])\n"
               "    assert obj['source'] == 'C:\\\\Users\\\\Jörg', repr(obj['source'])\n"
               "    assert obj['version'] == 7 and obj['warnings'] == 3\n"
               "    assert obj['wow_addon'] is True and obj['files'] == 12\n"
               "    assert obj['zip_roots'] == ['MyAddon', 'Zwei \"\\\\'], obj['zip_roots']\n");
    const std::string command =
        "python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(log()) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(log());
}

}  // namespace
}  // namespace kistel
