#include "history/history_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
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

// What the appender asks of its file operations, in order: the slot's name and whether it
// was asked about the history's own file.
struct Recorded {
    FileOps files = system_file_ops();
    std::vector<std::string> calls;
};

// The system's operations, each call noted; `sync_fails` and `write_fails` make those
// slots report an I/O error (the write after half its bytes).
void record_calls(Recorded& recorded, bool write_fails, bool sync_fails) {
    auto history = std::make_shared<FileHandle>(no_file);
    auto note = [&recorded, history](const char* slot, FileHandle file) {
        recorded.calls.push_back(std::string(slot) + (file == *history ? "" : " (other file)"));
    };
    recorded.files.open_append = [history, note](const std::filesystem::path& path,
                                                 std::error_code& error) {
        const AppendFile file = system_file_ops().open_append(path, error);
        *history = file.handle;
        note("open_append", file.handle);
        return file;
    };
    recorded.files.write = [note, write_fails](FileHandle file, const void* data, std::size_t size,
                                               std::error_code& error) {
        note("write", file);
        if (!write_fails) return system_file_ops().write(file, data, size, error);
        system_file_ops().write(file, data, size / 2, error);
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    recorded.files.truncate = [note](FileHandle file, std::uint64_t size, std::error_code& error) {
        note("truncate", file);
        return system_file_ops().truncate(file, size, error);
    };
    recorded.files.sync = [note, sync_fails](FileHandle file, std::error_code& error) {
        note("sync", file);
        if (!sync_fails) return system_file_ops().sync(file, error);
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    recorded.files.close = [note](FileHandle file, std::error_code& error) {
        note("close", file);
        return system_file_ops().close(file, error);
    };
}

// The line is forced to storage before the file is closed: a crash after the run has said
// "done" keeps it. A sync that fails leaves the line where it is and says so; a write that
// fails is cut back and has nothing to sync.
TEST(HistoryFile, AppendedLineIsSyncedBeforeTheFileIsClosed) {
    const std::string before = "{\"version\":1}\n";
    struct Case {
        const char* what;
        bool write_fails;
        bool sync_fails;
        bool appended;
        bool written;  // as the failure tells it
        std::vector<std::string> calls;
        bool line_stays;
    };
    const Case cases[] = {
        {"all goes well",
         false,
         false,
         true,
         false,
         {"open_append", "status", "write", "sync", "close"},
         true},
        {"the sync fails",
         false,
         true,
         false,
         true,
         {"open_append", "status", "write", "sync", "close"},
         true},
        {"the write fails",
         true,
         false,
         false,
         false,
         {"open_append", "status", "write", "truncate", "close"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::filesystem::path log = dir / "history.jsonl";
        test::write_file(log, before);
        Recorded recorded;
        record_calls(recorded, c.write_fails, c.sync_fails);
        recorded.files.status = [&recorded, inner = system_file_ops().status](
                                    FileHandle file, FileIdentity& identity,
                                    std::error_code& error) {
            recorded.calls.push_back("status");
            return inner(file, identity, error);
        };
        HistoryWriteFailure failure;
        const HistoryRecord record = record_of(2, "s");
        EXPECT_EQ(append_history_line(dir.path(), record, recorded.files, failure), c.appended);
        EXPECT_EQ(recorded.calls, c.calls);
        EXPECT_EQ(failure.written, c.written);
        if (!c.appended) {
            EXPECT_EQ(failure.file, log);
            EXPECT_EQ(failure.system, std::make_error_code(std::errc::io_error));
        }
        std::string line = format_history_line(record);
        line.pop_back();
        const std::string expected =
            c.line_stays ? before + line + std::string(native_line_end()) : before;
        EXPECT_EQ(test::read_file(log), expected);
    }
}

}  // namespace
}  // namespace kistel
