#include "reading/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/processors.h"
#include "platform/utf8.h"
#include "reading/source_file.h"
#include "reading/whole_file.h"
#include "tests/support/test_support.h"
#include "zip/crc32.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;

std::uint32_t crc_of(std::string_view data) {
    return crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
}

fs::path file_at(const test::TempDir& dir, std::size_t index) {
    return dir / ("f" + std::to_string(index) + ".bin");
}

// Every file comes back in its place in the order, whichever reader read it: those below
// 1 MiB whole with the checksum the readers were given, larger and missing ones left to the
// writer.
TEST(FileReadAhead, HandsOutFilesInOrder) {
    test::TempDir dir;
    constexpr std::size_t count = 300;
    std::vector<std::string> contents(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = i % 50 == 7 ? FileReadAhead::ahead_file_limit
                                             : (i * 37) % 5000 + (i % 50 == 9 ? 70000 : 0);
        contents[i] = random_bytes(size, static_cast<unsigned>(i));
        if (i % 50 != 13) test::write_file(file_at(dir, i), contents[i]);
    }
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(threads);
        FileReadAhead ahead(
            system_file_ops(), count, [&](std::size_t index) { return file_at(dir, index); },
            threads, crc_of);
        for (std::size_t i = 0; i < count; ++i) {
            const ReadAheadFile file = ahead.next();
            const bool large = i % 50 == 7;
            const bool missing = i % 50 == 13;
            ASSERT_EQ(file.whole, !large && !missing) << i;
            // A large file comes opened for the writer to stream; a missing one it tries itself.
            EXPECT_EQ(file.opened != nullptr, large) << i;
            if (large || missing) continue;
            ASSERT_TRUE(file.data == contents[i]) << i;
            EXPECT_EQ(file.checksum, crc_of(contents[i])) << i;
            EXPECT_FALSE(file.changed_while_read) << i;
        }
    }
}

// The readers leave the writer a processor of its own: none start where the process may
// use one processor only (the build runs this test once more under taskset for that).
TEST(FileReadAhead, ReadersLeaveTheWriterAProcessor) {
    const std::size_t usable = usable_processors();
    const std::size_t readers = FileReadAhead::default_threads();
    if (usable == 1) {
        EXPECT_EQ(readers, 0u);
    } else {
        EXPECT_GE(readers, 1u);
        EXPECT_LE(readers, usable - 1);
    }
}

// Without readers the writer reads every file itself.
TEST(FileReadAhead, NoReadersLeavesEveryFileToTheWriter) {
    test::TempDir dir;
    test::write_file(file_at(dir, 0), "x");
    FileReadAhead ahead(
        system_file_ops(), 1, [&](std::size_t) { return file_at(dir, 0); }, 0);
    EXPECT_FALSE(ahead.next().whole);
}

// A place without a path (a folder's, in the writer) is passed over without any call.
TEST(FileReadAhead, EmptyPathIsPassedOverUnopened) {
    test::TempDir dir;
    test::write_file(file_at(dir, 1), "eins");
    std::atomic<int> opened{0};
    FileOps files = system_file_ops();
    files.open_read = [&](const fs::path& path, std::uint64_t& length, std::error_code& error) {
        ++opened;
        return system_file_ops().open_read(path, length, error);
    };
    FileReadAhead ahead(
        files, 3, [&](std::size_t index) { return index == 1 ? file_at(dir, 1) : fs::path(); }, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        const ReadAheadFile file = ahead.next();
        EXPECT_EQ(file.whole, i == 1) << i;
        EXPECT_EQ(file.opened, nullptr) << i;
        if (i == 1) {
            EXPECT_EQ(file.data, "eins");
        }
    }
    EXPECT_EQ(opened.load(), 1);
}

// The readers stop 64 files ahead of the writer, each smaller than 64 KiB.
TEST(FileReadAhead, StaysAFewFilesAheadOfTheWriter) {
    test::TempDir dir;
    constexpr std::size_t count = 200;
    const std::string content = random_bytes(60 * 1024, 9);
    for (std::size_t i = 0; i < count; ++i) test::write_file(file_at(dir, i), content);
    std::atomic<std::size_t> opened{0};
    FileOps files = system_file_ops();
    files.open_read = [&](const fs::path& path, std::uint64_t& length, std::error_code& error) {
        ++opened;
        return system_file_ops().open_read(path, length, error);
    };
    FileReadAhead ahead(
        files, count, [&](std::size_t index) { return file_at(dir, index); }, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(opened.load(), 64u);
    EXPECT_GE(opened.load(), 1u);
    for (std::size_t i = 0; i < count; ++i) {
        ReadAheadFile file = ahead.next();
        ASSERT_TRUE(file.whole) << i;
        EXPECT_TRUE(file.data == content) << i;
        ahead.recycle(std::move(file.data));
    }
    EXPECT_EQ(opened.load(), count);
}

// An Encode that stands for the archive's deflate: every other file "shrinks" to its
// first half, so the readers' verdict can be checked against the file.
bool halve_even_sizes(std::string_view data, std::string& out) {
    if (data.size() % 2 != 0) return false;
    out.assign(data.substr(0, data.size() / 2));
    return true;
}

// With an Encode, files up to 1 MiB are read and encoded ahead; from 1 MiB on they come
// opened for the writer, as a missing one comes to it unread.
TEST(FileReadAhead, EncodingReadsLargerFilesAheadAndEncodesThem) {
    test::TempDir dir;
    const std::vector<std::size_t> sizes = {
        0,
        1,
        64 * 1024 - 1,
        64 * 1024,
        64 * 1024 + 1,
        300001,
        1024 * 1024 - 2,
        1024 * 1024,
        5,
        1024 * 1024 + 6,
        2,
        1,
    };
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        contents.push_back(random_bytes(sizes[i], static_cast<unsigned>(i) + 40));
        test::write_file(file_at(dir, i), contents[i]);
    }
    fs::remove(file_at(dir, 10));
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(threads);
        FileReadAhead ahead(
            system_file_ops(), sizes.size(), [&](std::size_t index) { return file_at(dir, index); },
            threads, crc_of, 0, halve_even_sizes);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(i);
            ReadAheadFile file = ahead.next();
            const bool missing = i == 10;
            const bool large = sizes[i] >= FileReadAhead::ahead_file_limit;
            ASSERT_EQ(file.whole, !missing && !large);
            EXPECT_EQ(file.opened != nullptr, large);
            if (!file.whole) continue;
            ASSERT_TRUE(file.data == contents[i]);
            EXPECT_EQ(file.checksum, crc_of(contents[i]));
            const bool encoded = sizes[i] % 2 == 0;
            ASSERT_EQ(file.is_encoded, encoded);
            if (encoded) {
                EXPECT_TRUE(file.encoded == contents[i].substr(0, sizes[i] / 2));
            }
            ahead.recycle(std::move(file.data));
            ahead.recycle(std::move(file.encoded));
        }
    }
}

// Files between 64 KiB and 1 MiB read ahead (here also encoded) stay within their budget, however
// slowly the writer takes them, and never hold up the file the writer waits for: with
// more of them than the budget holds the readers still hand out every one, in order.
TEST(FileReadAhead, LargeFilesReadAheadStayWithinTheirBudget) {
    test::TempDir dir;
    constexpr std::size_t count = 40;
    constexpr std::size_t size = 900 * 1024;
    const std::string content = random_bytes(size, 77);
    for (std::size_t i = 0; i < count; ++i) test::write_file(file_at(dir, i), content);
    std::mutex mutex;
    std::size_t encoded = 0;  // files encoded so far, by all readers
    std::size_t taken = 0;    // files the writer took so far
    std::size_t most_ahead = 0;
    const FileReadAhead::Encode counting = [&](std::string_view data, std::string& out) {
        std::lock_guard<std::mutex> lock(mutex);
        ++encoded;
        most_ahead = std::max(most_ahead, encoded - taken);
        return halve_even_sizes(data, out);
    };
    FileReadAhead ahead(
        system_file_ops(), count, [&](std::size_t index) { return file_at(dir, index); }, 4, crc_of,
        0, counting);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            // Counted before it is taken, so that a reader encoding the next file at once
            // does not see this one as still ahead.
            std::lock_guard<std::mutex> lock(mutex);
            ++taken;
        }
        ReadAheadFile file = ahead.next();
        ASSERT_TRUE(file.whole) << i;
        EXPECT_TRUE(file.data == content) << i;
    }
    // The budget holds eight of them; the one the writer waits for may come on top.
    EXPECT_LE(most_ahead, FileReadAhead::large_bytes_budget / size + 1);
    EXPECT_GE(most_ahead, 1u);
}

// A file changing while it is read ahead is reported like one the writer reads itself.
TEST(FileReadAhead, ReportsAFileThatGrewAfterItWasOpened) {
    test::TempDir dir;
    const fs::path path = file_at(dir, 0);
    test::write_file(path, "1234");
    FileOps files = system_file_ops();
    files.open_read = [&](const fs::path& opened, std::uint64_t& length, std::error_code& error) {
        const FileHandle handle = system_file_ops().open_read(opened, length, error);
        test::write_file(opened, "12345678");
        return handle;
    };
    FileReadAhead ahead(
        files, 1, [&](std::size_t) { return path; }, 2);
    const ReadAheadFile file = ahead.next();
    ASSERT_TRUE(file.whole);
    EXPECT_EQ(file.data, "1234");
    EXPECT_TRUE(file.changed_while_read);
}

// A file read whole by one read and left alone since well before `settled_before` is not
// asked for its times once more; a file that grew or shrank still shows in what the read
// gave, and one read in parts or changed shortly before is asked again.
TEST(SourceFile, SettledFileReadInOneReadIsNotAskedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' status of an open file gives no change time, so no file is "
                    "settled there and each is asked about again after its read";
#endif
    enum class Change { none, grow, shrink, same_size };
    constexpr std::int64_t everything_settled = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        std::int64_t settled_before;
        Change change;
        std::size_t capacity;  // of each read_next
        bool changed;
        int statuses;  // asked for by the source file, the one after the open included
    };
    const Case cases[] = {
        {"unchanged, not settled", 0, Change::none, 4096, false, 2},
        {"unchanged, settled", everything_settled, Change::none, 4096, false, 1},
        {"grown, settled", everything_settled, Change::grow, 4096, true, 1},
        {"shrunk, settled", everything_settled, Change::shrink, 4096, true, 1},
        {"rewritten at its size, not settled", 0, Change::same_size, 4096, true, 2},
        // What the shortcut gives up: bytes swapped at the same size under a file nobody
        // had touched for a while, between its open and its one read.
        {"rewritten at its size, settled", everything_settled, Change::same_size, 4096, false, 1},
        {"read in parts, settled", everything_settled, Change::none, 7, false, 2},
    };
    test::TempDir dir;
    const fs::path path = dir / "datei.txt";
    const std::string original = "zwanzig Bytes lang..";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(path, original);
        FileOps files = system_file_ops();
        int statuses = 0;
        bool first_read = true;
        files.status = [&](FileHandle file, FileIdentity& identity, std::error_code& error) {
            ++statuses;
            return system_file_ops().status(file, identity, error);
        };
        files.read = [&](FileHandle file, void* data, std::size_t size, std::size_t& got,
                         std::error_code& error) {
            if (first_read) {
                first_read = false;
                if (c.change == Change::grow) test::write_file(path, original + "mehr");
                if (c.change == Change::shrink) test::write_file(path, "kurz");
                if (c.change == Change::same_size) {
                    // The file's times move on by at least one tick of its clock.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    test::write_file(path, std::string(original.size(), 'X'));
                }
            }
            return system_file_ops().read(file, data, size, got, error);
        };
        SourceFile source(files, c.settled_before);
        ASSERT_TRUE(source.open(path));
        std::string buffer(c.capacity, '\0');
        std::size_t got = 0;
        while (!source.at_end()) ASSERT_TRUE(source.read_next(buffer.data(), buffer.size(), got));
        EXPECT_EQ(source.changed(), c.changed);
        EXPECT_EQ(statuses, c.statuses);
    }
}

// A whole file comes back as it was when opened, or with the step that failed and the
// system's reason for it.
TEST(ReadWholeFile, ReadsUpToTheSizeAtOpeningOrSaysWhatFailed) {
    enum class Change { none, grows, shrinks, read_fails };
    struct Case {
        const char* what;
        const char* content;  // nullptr: no such file
        Change change;
        bool ok;
        const char* bytes;
        ReadFailure::Step step;
    };
    const Case cases[] = {
        {"a small file", "<Ui/>\n", Change::none, true, "<Ui/>\n", {}},
        {"an empty file", "", Change::none, true, "", {}},
        {"a file that grew after opening", "1234", Change::grows, true, "1234", {}},
        {"a file that shrank after opening", "12345678", Change::shrinks, true, "12", {}},
        {"a missing file", nullptr, Change::none, false, "", ReadFailure::Step::open},
        {"a failing read", "abc", Change::read_fails, false, "", ReadFailure::Step::read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path path = dir / "datei.xml";
        if (c.content != nullptr) test::write_file(path, c.content);
        FileOps files = system_file_ops();
        files.open_read = [&](const fs::path& opened, std::uint64_t& length,
                              std::error_code& error) {
            const FileHandle handle = system_file_ops().open_read(opened, length, error);
            if (c.change == Change::grows) test::write_file(opened, "12345678");
            if (c.change == Change::shrinks) test::write_file(opened, "12");
            return handle;
        };
        if (c.change == Change::read_fails) {
            files.read = [](FileHandle, void*, std::size_t, std::size_t&, std::error_code& error) {
                error = std::make_error_code(std::errc::io_error);
                return false;
            };
        }
        std::string bytes = "stale";
        ReadFailure failure;
        ASSERT_EQ(read_whole_file(files, path, bytes, failure), c.ok);
        EXPECT_EQ(bytes, c.bytes);
        if (c.ok) continue;
        EXPECT_EQ(failure.step, c.step);
        if (c.step == ReadFailure::Step::read) {
            EXPECT_EQ(failure.system, std::make_error_code(std::errc::io_error));
        } else {
            EXPECT_TRUE(failure.system);  // the system's own code for a missing file
        }
    }
}

}  // namespace
}  // namespace kistel
