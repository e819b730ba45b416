#include "history/history_file.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

HistoryRecord record_of(std::int32_t version, std::string source) {
    HistoryRecord record;
    record.version = version;
    record.date = "2026-03-07 09:05:41";
    record.source = std::move(source);
    record.zip_roots = {"A", "B"};
    return record;
}

// The last line is looked for only in the file's last few MiB: a history of nothing but
// line feeds, or one endless line, gives none instead of being read whole.
TEST(HistoryFile, LastLineIsLookedForInTheTailOnly) {
    test::TempDir dir;
    const std::filesystem::path log = dir / "history.jsonl";
    const std::string line = "{\"version\":3}";
    struct Case {
        const char* what;
        std::string bytes;
        std::string last;
    };
    const Case cases[] = {
        {"a line, then a MiB of line feeds", line + std::string(1024 * 1024, '\n'), line},
        {"a line just inside the tail", line + "\n" + std::string(history_tail_limit - 64, '\n'),
         line},
        {"a line before more line feeds than the tail",
         line + std::string(history_tail_limit + 1, '\n'), ""},
        {"one line longer than the tail", std::string(history_tail_limit + 10, 'x'), ""},
        {"an endless line after a good one", line + "\n" + std::string(history_tail_limit, 'y'),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(log, c.bytes);
        EXPECT_EQ(last_history_line(log), c.last);
    }
}

// The appender and the last-line reader meet on disk: each record appended is the one read
// back, line end and all, and earlier lines stay as they were.
TEST(HistoryFile, LastLineIsTheLastRecordAppended) {
    test::TempDir dir;
    const std::filesystem::path log = dir / "history.jsonl";
    test::write_file(log, "{\"version\":1}");  // a foreign line without its line end
    std::string expected_file = "{\"version\":1}";
    for (std::int32_t version = 2; version <= 4; ++version) {
        const HistoryRecord record = record_of(version, "Quelle " + std::to_string(version));
        HistoryWriteFailure failure;
        ASSERT_TRUE(append_history_line(dir.path(), record, system_file_ops(), failure))
            << failure.system.message();
        const std::string line = last_history_line(log);
        EXPECT_EQ(parse_history_line(line), record);
        std::string formatted = format_history_line(record);
        EXPECT_EQ(line + "\n", formatted);
        formatted.pop_back();
        expected_file += std::string(native_line_end()) + formatted;
    }
    EXPECT_EQ(test::read_file(log), expected_file + std::string(native_line_end()));
}

TEST(HistoryFile, RefusedOpenGivesTheWarningAndWritesNothing) {
    test::TempDir dir;
    FileOps files = system_file_ops();
    files.open_append = [](const std::filesystem::path&, std::error_code& error) {
        error = std::make_error_code(std::errc::permission_denied);
        return AppendFile{};
    };
    HistoryWriteFailure failure;
    EXPECT_FALSE(append_history_line(dir.path(), record_of(1, "s"), files, failure));
    EXPECT_EQ(failure.file, dir / "history.jsonl");
    EXPECT_EQ(failure.system, std::make_error_code(std::errc::permission_denied));
    EXPECT_FALSE(std::filesystem::exists(dir / "history.jsonl"));
}

}  // namespace
}  // namespace kistel
