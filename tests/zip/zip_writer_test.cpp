#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/support/archive_files.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"
#include "zip/crc32.h"

namespace kistel {

// For the messages of failed checks.
std::ostream& operator<<(std::ostream& out, const ZipFailure& failure) {
    return out << "failure " << static_cast<int>(failure.kind) << " '" << failure.name << "' "
               << failure.system.message();
}

namespace {

namespace fs = std::filesystem;
using test::ArchiveFile;
using test::CentralHeader;
using test::escape32;
using test::LocalHeader;
using test::MemoryFile;
using test::parse_archive;
using test::ParsedArchive;
using test::run_quietly;
using test::shell_quoted;
using test::tool_exists;
using test::u16_at;
using test::u32_at;
using test::zip64_values;
using test::Zip64End;

// Checks one failure the writer reported.
void expect_failure(const ZipFailure& failure, ZipFailureKind kind,
                    const std::error_code& system = {}, const std::string& name = {}) {
    EXPECT_EQ(failure.kind, kind) << failure;
    EXPECT_EQ(failure.system, system) << failure;
    EXPECT_EQ(failure.name, name) << failure;
}

// DOS words as one number that grows with time, to compare stamps with the clock.
std::uint32_t stamp_of(std::uint16_t date, std::uint16_t time) {
    return static_cast<std::uint32_t>(date) << 16 | time;
}

std::uint32_t stamp_now() {
    const std::time_t now = std::time(nullptr);
    const DosDateTime words = dos_date_time(*std::localtime(&now));
    return stamp_of(words.date, words.time);
}

std::string binary_data(std::size_t length) {
    return test::random_bytes(length, 20240517);
}

std::uint32_t crc_of(const std::string& data) {
    return crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
}

class ZipWriterTest : public ::testing::Test {
  protected:
    fs::path archive_path() const { return dir / "archiv.zip"; }

    // A writer on a new archive file.
    ZipWriter& open_writer() {
        writer_.reset();
        file_.reset();
        std::error_code ignored;
        fs::remove(archive_path(), ignored);
        file_.emplace(archive_path());
        writer_.emplace(system_file_ops(), file_->handle());
        return *writer_;
    }

    // Closes the writer and its file and reads the archive back.
    ParsedArchive finish_and_parse(ZipWriter& writer) {
        ZipFailure failure;
        EXPECT_TRUE(writer.close(failure)) << failure;
        file_.reset();
        bytes = test::read_file(archive_path());
        return parse_archive(bytes);
    }

    test::TempDir dir;
    std::string bytes;

  private:
    std::optional<ArchiveFile> file_;
    std::optional<ZipWriter> writer_;
};

// --- time and date words ---------------------------------------------------------------

TEST(DosDateTime, PacksFieldsIntoWords) {
    struct Case {
        std::tm local;
        std::uint16_t time, date;
    };
    const Case cases[] = {
        {test::local_time(1980, 1, 1, 0, 0, 0), 0x0000, (1 << 5) | 1},
        {test::local_time(2024, 5, 17, 13, 45, 58), 13 << 11 | 45 << 5 | 29, 44 << 9 | 5 << 5 | 17},
        // odd seconds round down; a leap second still fits the five bits
        {test::local_time(2024, 5, 17, 13, 45, 59), 13 << 11 | 45 << 5 | 29, 44 << 9 | 5 << 5 | 17},
        {test::local_time(2016, 12, 31, 23, 59, 60), 23 << 11 | 59 << 5 | 30,
         36 << 9 | 12 << 5 | 31},
        {test::local_time(2107, 12, 31, 23, 59, 58), 0xBF7D, 127 << 9 | 12 << 5 | 31},
        // before 1980 only the year field is clamped; month and day are kept
        {test::local_time(1979, 12, 31, 23, 59, 58), 0xBF7D, 12 << 5 | 31},
        {test::local_time(1970, 1, 1, 1, 2, 4), 1 << 11 | 2 << 5 | 2, (1 << 5) | 1},
        // after the format's last date every time is that last one, never wrapped to 1980
        {test::local_time(2108, 1, 1, 0, 0, 0), 0xBF7D, 127 << 9 | 12 << 5 | 31},
        {test::local_time(2300, 6, 15, 12, 30, 10), 0xBF7D, 127 << 9 | 12 << 5 | 31},
    };
    for (const Case& c : cases) {
        const DosDateTime words = dos_date_time(c.local);
        EXPECT_EQ(words.time, c.time) << std::asctime(&c.local);
        EXPECT_EQ(words.date, c.date) << std::asctime(&c.local);
    }
}

// --- layout --------------------------------------------------------------------------------

TEST_F(ZipWriterTest, SmallArchiveFollowsTheLayoutByteForByte) {
    test::write_file(dir / "src/check.txt", "123456789");
    test::write_file(dir / "src/leer.txt", "");
    const std::uint32_t before = stamp_now();

    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_folder("Root", failure)) << failure;
    ASSERT_TRUE(writer.add_file(dir / "src/check.txt", "Root/check.txt", failure)) << failure;
    ASSERT_TRUE(writer.add_folder("Root/Sub/", failure)) << failure;
    ASSERT_TRUE(writer.add_file(dir / "src/leer.txt", "Root/Sub/leer.txt", failure)) << failure;
    const ParsedArchive archive = finish_and_parse(writer);
    const std::uint32_t after = stamp_now();
    ASSERT_EQ(archive.problem, "");

    struct Expected {
        std::string name;
        std::string data;
        std::uint32_t crc;
        bool is_dir;
    };
    const Expected expected[] = {
        {"Root/", "", 0, true},
        {"Root/check.txt", "123456789", 0xCBF43926u, false},  // the CRC-32 check value
        {"Root/Sub/", "", 0, true},
        {"Root/Sub/leer.txt", "", 0, false},
    };
    ASSERT_EQ(archive.locals.size(), std::size(expected));
    ASSERT_EQ(archive.centrals.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const LocalHeader& local = archive.locals[i];
        EXPECT_EQ(local.version_needed, 20);
        EXPECT_EQ(local.flags, 0x0800);
        EXPECT_EQ(local.method, 0);
        EXPECT_EQ(local.crc, expected[i].crc);
        EXPECT_EQ(local.compressed_size, expected[i].data.size());
        EXPECT_EQ(local.uncompressed_size, expected[i].data.size());
        EXPECT_EQ(local.extra, "");
        EXPECT_EQ(local.name, expected[i].name);
        EXPECT_EQ(local.data, expected[i].data);
        EXPECT_GE(stamp_of(local.date, local.time), before);
        EXPECT_LE(stamp_of(local.date, local.time), after);

        const CentralHeader& central = archive.centrals[i];
        EXPECT_EQ(central.version_made_by, 3 << 8 | 20);  // Unix, format 2.0
        EXPECT_EQ(central.version_needed, 20);
        EXPECT_EQ(central.flags, 0x0800);
        EXPECT_EQ(central.method, 0);
        EXPECT_EQ(central.time, local.time);
        EXPECT_EQ(central.date, local.date);
        EXPECT_EQ(central.crc, expected[i].crc);
        EXPECT_EQ(central.compressed_size, expected[i].data.size());
        EXPECT_EQ(central.uncompressed_size, expected[i].data.size());
        EXPECT_EQ(central.extra, "");
        EXPECT_EQ(central.comment_length, 0);
        EXPECT_EQ(central.disk_start, 0);
        EXPECT_EQ(central.internal_attributes, 0);
        // Unix modes 040755 and 0100644 in the upper half; the MS-DOS folder bit stays.
        EXPECT_EQ(central.external_attributes, expected[i].is_dir ? 0x41ED0010u : 0x81A40000u);
        EXPECT_EQ(central.name, expected[i].name);
        EXPECT_EQ(central.local_header_offset, local.offset);
        EXPECT_EQ(bytes.compare(central.local_header_offset, 4, "PK\3\4"), 0);
    }
    EXPECT_EQ(archive.end.disk, 0);
    EXPECT_EQ(archive.end.directory_disk, 0);
    EXPECT_EQ(archive.end.records_on_disk, 4);
    EXPECT_EQ(archive.end.records_total, 4);
    EXPECT_EQ(archive.end.directory_offset, archive.directory_start);
    EXPECT_EQ(archive.end.directory_size, bytes.size() - 22 - archive.directory_start);
    EXPECT_EQ(archive.end.comment_length, 0);
    EXPECT_FALSE(archive.zip64);
}

TEST_F(ZipWriterTest, DirectoryNameGetsExactlyOneTrailingSlash) {
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_folder("Ordner", failure)) << failure;
    ASSERT_TRUE(writer.add_folder("Ordner/", failure)) << failure;
    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.centrals.size(), 2u);
    for (const CentralHeader& central : archive.centrals) {
        EXPECT_EQ(central.name, "Ordner/");
        EXPECT_EQ(central.external_attributes, 0x41ED0010u);
        EXPECT_EQ(central.compressed_size, 0u);
        EXPECT_EQ(central.crc, 0u);
    }
}

TEST_F(ZipWriterTest, RootOnlyArchiveHasMinimalLength) {
    const std::string root = "Größe/";  // eight bytes in UTF-8
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_folder(root, failure)) << failure;
    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    EXPECT_EQ(bytes.size(), 30 + root.size() + 46 + root.size() + 22);
}

TEST_F(ZipWriterTest, NameLengthLimitIsSixteenBits) {
    const std::string longest = std::string(65534, 'n') + "/";
    const std::string too_long = std::string(65535, 'n') + "/";
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_folder(longest, failure)) << failure;
    const std::uint64_t written = writer.offset();

    EXPECT_FALSE(writer.add_folder(too_long, failure));
    expect_failure(failure, ZipFailureKind::name_too_long, {}, too_long);
    EXPECT_EQ(writer.offset(), written);
    EXPECT_EQ(writer.entry_count(), 1u);

    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.centrals.size(), 1u);
    EXPECT_EQ(archive.centrals[0].name, longest);
}

// A file changing while it is read: the entry holds the bytes up to the size the file had
// when it was opened, or what there was if it ended early, and its header describes exactly
// those bytes; the change is reported.
TEST_F(ZipWriterTest, FileChangingWhileReadIsCopiedUpToItsSizeWhenOpened) {
    constexpr std::size_t large = 3 * 1024 * 1024 + 11;   // streamed in several blocks
    constexpr std::size_t larger = 5 * 1024 * 1024 + 11;  // read a block ahead as well
    struct Case {
        const char* what;
        std::size_t size;
        std::ptrdiff_t change;  // bytes added (or removed) right after the file is opened
        std::size_t stored;
        bool changed;
    };
    const Case cases[] = {
        {"unchanged small file", 1000, 0, 1000, false},
        {"small file growing", 1000, 500, 1000, true},
        {"small file shrinking", 1000, -600, 400, true},
        {"empty file growing", 0, 10, 0, true},
        {"file of exactly one block", 1024 * 1024, 0, 1024 * 1024, false},
        {"file of exactly one block growing", 1024 * 1024, 1, 1024 * 1024, true},
        {"unchanged large file", large, 0, large, false},
        {"large file growing", large, 4096, large, true},
        {"large file shrinking", large, -2 * 1024 * 1024, large - 2 * 1024 * 1024, true},
        {"unchanged larger file", larger, 0, larger, false},
        {"larger file growing", larger, 4096, larger, true},
        {"larger file shrinking", larger, -3 * 1024 * 1024, larger - 3 * 1024 * 1024, true},
    };
    const fs::path source = dir / "wechselnd.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = binary_data(c.size + (c.change > 0 ? c.change : 0));
        test::write_file(source, content.substr(0, c.size));
        FileOps files = system_file_ops();
        files.open_read = [&](const fs::path& path, std::uint64_t& size, std::error_code& error) {
            const FileHandle handle = system_file_ops().open_read(path, size, error);
            if (c.change > 0) test::write_file(source, content);
            if (c.change < 0) fs::resize_file(source, c.size + c.change);
            return handle;
        };
        MemoryFile disk;
        disk.files.open_read = files.open_read;
        ZipWriter writer(disk.files, 1);
        StoredFile stored;
        ZipFailure failure;
        ASSERT_TRUE(writer.add_file(source, "w.bin", stored, failure)) << failure;
        ASSERT_TRUE(writer.close(failure)) << failure;
        EXPECT_EQ(stored.size, c.stored);
        EXPECT_EQ(stored.changed_while_read, c.changed);
        const ParsedArchive archive = parse_archive(disk.bytes);
        ASSERT_EQ(archive.problem, "");
        ASSERT_EQ(archive.locals.size(), 1u);
        const std::string expected = content.substr(0, c.stored);
        EXPECT_TRUE(archive.locals[0].data == expected);
        EXPECT_EQ(archive.locals[0].uncompressed_size, c.stored);
        EXPECT_EQ(archive.locals[0].crc, crc_of(expected));
        EXPECT_EQ(archive.centrals[0].uncompressed_size, c.stored);
        EXPECT_EQ(archive.centrals[0].crc, crc_of(expected));
    }
}

// --- failures --------------------------------------------------------------------------------

TEST_F(ZipWriterTest, UnreadableSourceFailsBeforeWriting) {
    fs::create_directories(dir / "ein Ordner");
    const fs::path sources[] = {dir / "fehlt.txt", dir / "ein Ordner"};
    for (const fs::path& source : sources) {
        SCOPED_TRACE(path_to_utf8(source));
        ZipWriter& writer = open_writer();
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("R", failure)) << failure;
        const std::uint64_t written = writer.offset();
        EXPECT_FALSE(writer.add_file(source, "R/x", failure));
        EXPECT_EQ(failure.kind, ZipFailureKind::read_source);
        EXPECT_EQ(failure.name, path_to_utf8(source));
        EXPECT_TRUE(failure.system) << "the system's reason for refusing the file";
        EXPECT_EQ(writer.offset(), written);
        EXPECT_EQ(writer.entry_count(), 1u);
    }
}

// Reading /proc/self/mem from offset 0 fails with an I/O error; it must not pass as an
// empty file.
TEST_F(ZipWriterTest, ReadErrorWhileCopyingFailsTheEntry) {
    const fs::path source = "/proc/self/mem";
    std::error_code ignored;
    if (!fs::exists(source, ignored)) GTEST_SKIP() << "needs /proc/self/mem (Linux)";
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    EXPECT_FALSE(writer.add_file(source, "mem", failure));
    EXPECT_EQ(failure.kind, ZipFailureKind::read_source);
    EXPECT_EQ(failure.name, "/proc/self/mem");
    // EIO on Linux; under Wine the read fails with a code of its own.
    EXPECT_TRUE(failure.system) << "the system's reason for the failed read";
    EXPECT_EQ(writer.entry_count(), 0u);
}

// The first failed write ends the archive: the file would no longer match the records.
TEST_F(ZipWriterTest, FailedWriteRefusesEveryLaterCall) {
    struct Case {
        const char* what;
        std::size_t file_size;  // of the file added after the folder
        bool add_fails;         // false: the failure shows at close
        ZipFailureKind close_failure;
    };
    const Case cases[] = {
        // Small entries gather in the writer's buffer until the final flush.
        {"small entries", 3, false, ZipFailureKind::write_directory},
        {"data streamed past the buffer", 3 * 1024 * 1024, true, ZipFailureKind::not_writable},
    };
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir / "a.bin", std::string(c.file_size, 'x'));
        MemoryFile disk;
        disk.files.write = [](FileHandle, const void*, std::size_t, std::error_code& error) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        };
        ZipWriter writer(disk.files, 1);
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("R", failure)) << failure;
        EXPECT_EQ(writer.add_file(dir / "a.bin", "R/a.bin", failure), !c.add_fails);
        if (c.add_fails) {
            expect_failure(failure, ZipFailureKind::write, full);
            EXPECT_FALSE(writer.add_folder("R/S", failure));
            expect_failure(failure, ZipFailureKind::not_writable);
        }
        EXPECT_FALSE(writer.close(failure));
        expect_failure(
            failure, c.close_failure,
            c.close_failure == ZipFailureKind::write_directory ? full : std::error_code());
        EXPECT_FALSE(writer.close(failure));
        expect_failure(failure, ZipFailureKind::not_writable);
    }
}

// A header is patched only after its file's data went out; the patch failing ends the
// archive like any other write.
TEST_F(ZipWriterTest, FailedHeaderPatchEndsTheArchive) {
    test::write_file(dir / "gross.bin", std::string(3 * 1024 * 1024 + 5, 'g'));
    MemoryFile disk;
    disk.files.write_at = [](FileHandle, std::uint64_t, const void*, std::size_t,
                             std::error_code& error) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    ZipWriter writer(disk.files, 1);
    ZipFailure failure;
    EXPECT_FALSE(writer.add_file(dir / "gross.bin", "gross.bin", failure));
    expect_failure(failure, ZipFailureKind::write, std::make_error_code(std::errc::io_error));
    EXPECT_EQ(writer.entry_count(), 0u);
    EXPECT_FALSE(writer.add_folder("R", failure));
    expect_failure(failure, ZipFailureKind::not_writable);
}

// A stop asked for while a large file is copied ends the copy after the part in hand,
// not at the file's end: what reached the file is at most the header and the parts read
// before the stop, and the writer takes nothing more. A file that fits one part is never
// asked about, and a stop that is never asked for leaves the file whole.
TEST_F(ZipWriterTest, StopInsideALargeFileEndsTheCopyAfterThePartInHand) {
    constexpr std::size_t part = 1024 * 1024;
    test::write_file(dir / "gross.bin", std::string(8 * part + 3, 'g'));
    test::write_file(dir / "klein.bin", std::string(part - 10, 'k'));
    struct Case {
        const char* what;
        const char* file;
        int stop_at_ask;  // 0: never
        int asks;         // expected asks
        bool added;
    };
    const Case cases[] = {
        {"stop at the first ask", "gross.bin", 1, 1, false},
        {"stop at the third ask", "gross.bin", 3, 3, false},
        {"never stopped: asked after each later part while more follows", "gross.bin", 0, 7, true},
        {"a file of one part is never asked about", "klein.bin", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile disk;
        ZipWriter writer(disk.files, 1);
        int asks = 0;
        writer.stop_when([&] { return ++asks == c.stop_at_ask; });
        ZipFailure failure;
        EXPECT_EQ(writer.add_file(dir / c.file, c.file, failure), c.added) << failure;
        EXPECT_EQ(asks, c.asks);
        if (c.added) {
            EXPECT_TRUE(writer.close(failure)) << failure;
            continue;
        }
        expect_failure(failure, ZipFailureKind::stopped);
        EXPECT_EQ(writer.entry_count(), 0u);
        // The header and the parts in hand at the stop: the first ask comes after the
        // second part.
        EXPECT_LE(disk.bytes.size(), 100 + static_cast<std::size_t>(c.stop_at_ask + 1) * part);
        EXPECT_FALSE(writer.add_folder("R", failure));
        expect_failure(failure, ZipFailureKind::not_writable);
        EXPECT_FALSE(writer.close(failure));
    }
}

// Large files stream through the buffer and have their header patched; the result must
// be the same bytes as if the header had been known up front.
TEST_F(ZipWriterTest, StreamedFileGetsTheSameHeaderAsASmallOne) {
    const std::string large(2 * 1024 * 1024 + 17, 'L');
    test::write_file(dir / "gross.bin", large);
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(dir / "gross.bin", "R/gross.bin", failure)) << failure;
    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.locals.size(), 1u);
    EXPECT_EQ(archive.locals[0].crc, crc_of(large));
    EXPECT_EQ(archive.locals[0].uncompressed_size, large.size());
    EXPECT_EQ(archive.locals[0].data, large);
}

// An entry from memory is laid out exactly like the same bytes read from a file, between
// entries of the other kind.
TEST_F(ZipWriterTest, EntryFromMemoryMatchesTheSameBytesFromAFile) {
    const std::string content = "\xEF\xBB\xBF## Title: A\r\ncore.lua\r\n";
    test::write_file(dir / "a.toc", content);
    ZipWriter& writer = open_writer();
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(dir / "a.toc", "R/a.toc", failure)) << failure;
    ASSERT_TRUE(writer.add_file_bytes("R/b.toc", content, failure)) << failure;
    ASSERT_TRUE(writer.add_file_bytes("R/leer.txt", "", failure)) << failure;
    ASSERT_TRUE(writer.add_folder("R/Sub", failure)) << failure;
    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.locals.size(), 4u);
    const LocalHeader& from_file = archive.locals[0];
    const LocalHeader& from_memory = archive.locals[1];
    EXPECT_EQ(from_memory.name, "R/b.toc");
    EXPECT_EQ(from_memory.data, content);
    EXPECT_EQ(from_memory.crc, crc_of(content));
    EXPECT_EQ(from_memory.crc, from_file.crc);
    EXPECT_EQ(from_memory.compressed_size, content.size());
    EXPECT_EQ(from_memory.uncompressed_size, content.size());
    EXPECT_EQ(from_memory.flags, from_file.flags);
    EXPECT_EQ(from_memory.method, 0);
    EXPECT_EQ(archive.locals[2].data, "");
    EXPECT_EQ(archive.locals[2].crc, 0u);
    EXPECT_EQ(archive.centrals[1].local_header_offset, from_memory.offset);
    EXPECT_EQ(archive.centrals[1].crc, from_memory.crc);
    EXPECT_EQ(archive.centrals[1].external_attributes, archive.centrals[0].external_attributes);
    EXPECT_EQ(archive.locals[3].name, "R/Sub/");
}

// --- ZIP64 -------------------------------------------------------------------------------

constexpr std::uint16_t made_by_unix_20 = 3 << 8 | 20;
constexpr std::uint16_t made_by_unix_45 = 3 << 8 | 45;

// Only the values that no longer fit their classic field move into ZIP64 records: an entry
// whose header lies beyond 4 GiB gets an extra field with its offset alone, the entries
// before it stay classic, and a central directory beyond 4 GiB brings the ZIP64 end
// record and its locator.
TEST_F(ZipWriterTest, Zip64OnlyWhereTheClassicFieldsRunOut) {
    const std::uint64_t start = 0xFFFFFFFFu - 100;
    MemoryFile disk(start);
    ZipWriter writer(disk.files, 1, start);
    ZipFailure failure;
    const std::string data(200, 'b');
    ASSERT_TRUE(writer.add_folder("a", failure)) << failure;
    ASSERT_TRUE(writer.add_file_bytes("a/b.txt", data, failure)) << failure;
    ASSERT_TRUE(writer.add_folder("a/c", failure)) << failure;
    ASSERT_TRUE(writer.close(failure)) << failure;
    const ParsedArchive archive = parse_archive(disk.bytes, start);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.centrals.size(), 3u);

    for (const LocalHeader& local : archive.locals) {
        EXPECT_EQ(local.extra, "") << local.name;
        EXPECT_EQ(local.version_needed, 20) << local.name;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const CentralHeader& classic = archive.centrals[i];
        EXPECT_EQ(classic.extra, "") << classic.name;
        EXPECT_EQ(classic.version_made_by, made_by_unix_20);
        EXPECT_EQ(classic.version_needed, 20);
        EXPECT_EQ(classic.local_header_offset, archive.locals[i].offset);
    }
    EXPECT_EQ(archive.locals[1].data, data);
    const CentralHeader& far = archive.centrals[2];
    EXPECT_EQ(far.name, "a/c/");
    EXPECT_EQ(far.extra.size(), 4u + 8u);
    EXPECT_EQ(far.version_made_by, made_by_unix_45);
    EXPECT_EQ(far.version_needed, 45);
    EXPECT_EQ(far.local_header_offset, escape32);
    EXPECT_EQ(far.offset, archive.locals[2].offset);
    EXPECT_GT(far.offset, 0xFFFFFFFFu);
    EXPECT_EQ(far.compressed_size, 0u);

    ASSERT_TRUE(archive.zip64);
    const Zip64End& z = *archive.zip64;
    EXPECT_EQ(z.record_size, 44u);
    EXPECT_EQ(z.version_made_by, made_by_unix_45);
    EXPECT_EQ(z.version_needed, 45);
    EXPECT_EQ(z.disk, 0u);
    EXPECT_EQ(z.directory_disk, 0u);
    EXPECT_EQ(z.records_on_disk, 3u);
    EXPECT_EQ(z.records_total, 3u);
    EXPECT_EQ(z.directory_offset, archive.directory_start);
    EXPECT_EQ(z.directory_size, z.found_at - archive.directory_start);
    EXPECT_EQ(z.locator_disk, 0u);
    EXPECT_EQ(z.record_offset, z.found_at);
    EXPECT_EQ(z.disks, 1u);
    EXPECT_EQ(archive.end.records_total, 3);
    EXPECT_EQ(archive.end.directory_offset, escape32);
    EXPECT_EQ(archive.end.directory_size, z.directory_size);
}

// The largest value of a classic field is the escape that points to the ZIP64 record, so
// an offset of 0xFFFFFFFE still fits and one of 0xFFFFFFFF does not.
TEST_F(ZipWriterTest, Zip64BeginsAtTheEscapeValue) {
    const std::uint64_t folder = 30 + 2;  // the local header of "d/"
    struct Case {
        const char* what;
        std::uint64_t start;
        bool offset_in_extra;
        bool zip64_end;
    };
    const Case cases[] = {
        {"directory at 0xFFFFFFFE", 0xFFFFFFFEu - folder, false, false},
        {"directory at 0xFFFFFFFF", 0xFFFFFFFFu - folder, false, true},
        {"header at 0xFFFFFFFE", 0xFFFFFFFEu, false, true},
        {"header at 0xFFFFFFFF", 0xFFFFFFFFu, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile disk(c.start);
        ZipWriter writer(disk.files, 1, c.start);
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("d", failure)) << failure;
        ASSERT_TRUE(writer.close(failure)) << failure;
        const ParsedArchive archive = parse_archive(disk.bytes, c.start);
        ASSERT_EQ(archive.problem, "");
        ASSERT_EQ(archive.centrals.size(), 1u);
        EXPECT_EQ(archive.centrals[0].offset, c.start);
        EXPECT_EQ(archive.centrals[0].extra.empty(), !c.offset_in_extra);
        EXPECT_EQ(archive.zip64.has_value(), c.zip64_end);
        EXPECT_EQ(archive.end.directory_offset, c.zip64_end ? escape32 : archive.directory_start);
    }
}

TEST_F(ZipWriterTest, EntryCountFromSixteenBitsOnGoesIntoTheZip64EndRecord) {
    for (const std::size_t count : {std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
        SCOPED_TRACE(count);
        MemoryFile disk;
        ZipWriter writer(disk.files, 1);
        ZipFailure failure;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(writer.add_folder("d", failure)) << i << ": " << failure;
        }
        EXPECT_EQ(writer.entry_count(), count);
        ASSERT_TRUE(writer.close(failure)) << failure;
        const ParsedArchive archive = parse_archive(disk.bytes);
        ASSERT_EQ(archive.problem, "");
        EXPECT_EQ(archive.centrals.size(), count);
        const bool zip64 = count >= 65535;
        ASSERT_EQ(archive.zip64.has_value(), zip64);
        EXPECT_EQ(archive.end.records_total, zip64 ? 0xFFFF : count);
        EXPECT_EQ(archive.end.records_on_disk, zip64 ? 0xFFFF : count);
        EXPECT_EQ(archive.end.directory_offset, archive.directory_start);
        if (zip64) {
            EXPECT_EQ(archive.zip64->records_total, count);
            EXPECT_EQ(archive.zip64->directory_offset, archive.directory_start);
        }
        for (const CentralHeader& central : archive.centrals) {
            if (central.version_needed != 20 || !central.extra.empty()) {
                ADD_FAILURE() << "an entry of a small archive uses ZIP64";
                break;
            }
        }
    }
}

// A file whose size is 4 GiB or more when it is opened streams with ZIP64 sizes in both
// headers. The local header carries them from the start, so the patch after the copy
// changes no length.
TEST_F(ZipWriterTest, FileOfFourGibOrMoreGetsZip64Sizes) {
#ifdef _WIN32
    GTEST_SKIP() << "relies on sparse files";
#endif
    const fs::path source = dir / "riesig.bin";
    test::write_file(source, "");
    constexpr std::uint64_t size = 0x100000005u;  // sparse: 4 GiB and five zero bytes
    fs::resize_file(source, size);
    // Only the headers are kept; the data passes through as a count.
    struct Headers {
        std::string bytes;
        std::uint64_t written = 0;
    } out;
    FileOps files = system_file_ops();
    files.write = [&](FileHandle, const void* data, std::size_t size, std::error_code&) {
        if (out.written < 4096)
            out.bytes.append(static_cast<const char*>(data), std::min<std::size_t>(size, 4096));
        out.written += size;
        return true;
    };
    files.write_at = [&](FileHandle, std::uint64_t offset, const void* data, std::size_t size,
                         std::error_code&) {
        out.bytes.replace(offset, size, static_cast<const char*>(data), size);
        return true;
    };
    files.start_write_back = nullptr;
    ZipWriter writer(files, 1);
    StoredFile stored;
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(source, "R/riesig.bin", stored, failure)) << failure;
    EXPECT_EQ(stored.size, size);
    EXPECT_FALSE(stored.changed_while_read);
    const std::string& h = out.bytes;
    EXPECT_EQ(u32_at(h, 0), 0x04034B50u);
    EXPECT_EQ(u16_at(h, 4), 45);
    EXPECT_EQ(u32_at(h, 14), 0xB1C2A1A3u);  // CRC-32 of those zeros, by Python's zlib
    EXPECT_EQ(u32_at(h, 18), escape32);
    EXPECT_EQ(u32_at(h, 22), escape32);
    const std::size_t name_length = u16_at(h, 26);
    ASSERT_EQ(u16_at(h, 28), 20);
    const std::string extra = h.substr(30 + name_length, 20);
    EXPECT_EQ(zip64_values(extra), (std::vector<std::uint64_t>{size, size}));
    EXPECT_EQ(out.written, 30 + name_length + 20 + size);
}

// The system may hand out fewer bytes than asked for before the end of a file; that is
// neither the end nor a change.
TEST_F(ZipWriterTest, ShortReadsAreFollowedUp) {
    for (const std::size_t size : {std::size_t{5000}, std::size_t{3 * 1024 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        const std::string content = binary_data(size);
        test::write_file(dir / "stueckweise.bin", content);
        MemoryFile disk;
        disk.files.read = [](FileHandle file, void* data, std::size_t want, std::size_t& got,
                             std::error_code& error) {
            return system_file_ops().read(file, data, std::min<std::size_t>(want, 777), got, error);
        };
        ZipWriter writer(disk.files, 1);
        StoredFile stored;
        ZipFailure failure;
        ASSERT_TRUE(writer.add_file(dir / "stueckweise.bin", "s.bin", stored, failure)) << failure;
        ASSERT_TRUE(writer.close(failure)) << failure;
        EXPECT_EQ(stored.size, size);
        EXPECT_FALSE(stored.changed_while_read);
        const ParsedArchive archive = parse_archive(disk.bytes);
        ASSERT_EQ(archive.problem, "");
        EXPECT_TRUE(archive.locals[0].data == content);
        EXPECT_EQ(archive.centrals[0].crc, crc_of(content));
    }
}

// A file that grows while it is copied is not chased: it ends at the size it had when it
// was opened, right where the classic limit would have been.
TEST_F(ZipWriterTest, FileGrowingWhileCopiedIsNotChasedPastTheLimit) {
    const std::string name = "waechst.log";
    const fs::path source = dir / name;
    test::write_file(source, std::string(100, 'a'));
    MemoryFile disk(0xFFFFFFFFu - 30 - name.size() - 100);
    disk.files.open_read = [&](const fs::path& path, std::uint64_t& size, std::error_code& error) {
        const FileHandle handle = system_file_ops().open_read(path, size, error);
        test::write_file(source, std::string(5000, 'a'));
        return handle;
    };
    ZipWriter writer(disk.files, 1, disk.start);
    StoredFile stored;
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(source, name, stored, failure)) << failure;
    EXPECT_EQ(stored.size, 100u);
    EXPECT_TRUE(stored.changed_while_read);
    EXPECT_EQ(writer.offset(), 0xFFFFFFFFu);
}

// --- independent readers -----------------------------------------------------------------------

struct TreeFile {
    std::string entry;  // name in the archive
    std::string content;
};

// Nested folders, umlaut names, an empty file and binary data over several copy chunks.
class ZipReadersTest : public ZipWriterTest {
  protected:
    void SetUp() override {
        const std::vector<std::string> folders = {"Addon/", "Addon/Übersicht/",
                                                  "Addon/Übersicht/Tiefer Ordner/"};
        files = {
            {"Addon/Addon.toc", "## Interface: 110002\n## Title: Grüße\n"},
            {"Addon/Übersicht/leer.lua", ""},
            {"Addon/Übersicht/Tiefer Ordner/daten.bin", binary_data(3 * 65536 + 4321)},
            {"Addon/Übersicht/Tiefer Ordner/Größe ß.txt", "Größe"},
        };
        ZipWriter& writer = open_writer();
        ZipFailure failure;
        for (const std::string& folder : folders) {
            ASSERT_TRUE(writer.add_folder(folder, failure)) << failure;
            names.push_back(folder);
        }
        for (const TreeFile& file : files) {
            const fs::path source = dir / ("src/" + file.entry);
            test::write_file(source, file.content);
            ASSERT_TRUE(writer.add_file(source, file.entry, failure)) << failure;
            names.push_back(file.entry);
        }
        const ParsedArchive archive = finish_and_parse(writer);
        ASSERT_EQ(archive.problem, "");
    }

    std::vector<TreeFile> files;
    std::vector<std::string> names;
};

struct Reader {
    std::string tool;
    std::string command;  // "%s" stands for the quoted archive path
};

void PrintTo(const Reader& reader, std::ostream* os) {
    *os << reader.tool;
}

class ZipReaderTool : public ZipReadersTest, public ::testing::WithParamInterface<Reader> {};

TEST_P(ZipReaderTool, AcceptsArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "reader tools are run through a POSIX shell";
#endif
    const Reader& reader = GetParam();
    if (!tool_exists(reader.tool)) GTEST_SKIP() << reader.tool << " is not installed";
    std::string command = reader.command;
    command.replace(command.find("%s"), 2, shell_quoted(archive_path()));
    EXPECT_TRUE(run_quietly(command)) << command;
}

INSTANTIATE_TEST_SUITE_P(Tools, ZipReaderTool,
                         ::testing::Values(Reader{"unzip", "unzip -tq %s"}, Reader{"7z", "7z t %s"},
                                           Reader{"bsdtar", "bsdtar -tf %s"}),
                         [](const auto& info) { return info.param.tool; });

// Each reader extracts the umlaut names as they were written (Info-ZIP's unzip translates
// names of archives made on MS-DOS from a DOS code page) and leaves the files readable and
// the folders usable.
class ZipExtractorTool : public ZipReadersTest, public ::testing::WithParamInterface<Reader> {};

TEST_P(ZipExtractorTool, ExtractsNamesBytesAndPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "reader tools are run through a POSIX shell";
#endif
    const Reader& reader = GetParam();
    if (!tool_exists(reader.tool)) GTEST_SKIP() << reader.tool << " is not installed";
    const fs::path extracted = dir / "entpackt";
    fs::create_directories(extracted);
    std::string command = reader.command;
    command.replace(command.find("%s"), 2, shell_quoted(archive_path()));
    command.replace(command.find("%d"), 2, shell_quoted(extracted));
    ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str()), 0)
        << command;
    for (const TreeFile& file : files) {
        const fs::path path = extracted / path_from_utf8(file.entry);
        EXPECT_EQ(test::read_file(path), file.content) << file.entry;
        const fs::perms perms = fs::status(path).permissions();
        EXPECT_EQ(perms & (fs::perms::owner_read | fs::perms::owner_exec), fs::perms::owner_read)
            << file.entry;
    }
    const fs::perms folder =
        fs::status(extracted / path_from_utf8("Addon/Übersicht")).permissions();
    EXPECT_EQ(folder & fs::perms::owner_all, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Tools, ZipExtractorTool,
                         ::testing::Values(Reader{"unzip", "unzip -q %s -d %d"},
                                           Reader{"7z", "7z x -y -o%d %s"},
                                           Reader{"bsdtar", "bsdtar -xf %s -C %d"}),
                         [](const auto& info) { return info.param.tool; });

// Python's zipfile checks the CRCs and reports sizes and offsets as it read them.
const char* const zip64_check = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    infos = z.infolist()
    if len(infos) != 2 + int(sys.argv[2]):
        sys.exit(2)
    if infos[1].filename != 'Z/riesig.bin' or infos[1].file_size != int(sys.argv[3]):
        sys.exit(3)
    if infos[-1].header_offset <= 0xFFFFFFFF or z.read(infos[-1]) != b'klein':
        sys.exit(4)
)";

// One archive that needs every part of ZIP64: more than 65535 entries, an entry of more
// than 4 GiB (from a sparse file) and entries whose headers lie beyond 4 GiB, written once
// and checked by every reader; a reader that is not installed is left out.
TEST(Zip64Readers, ArchiveBeyondFourGibWithManyEntriesPassesEveryReader) {
#ifdef _WIN32
    GTEST_SKIP() << "reader tools are run through a POSIX shell; sparse files";
#endif
    constexpr std::size_t small_files = 70000;
    constexpr std::uint64_t huge_size = 0x100000005u;
    test::TempDir temp;
    std::error_code space_error;
    const fs::space_info space = fs::space(temp.path(), space_error);
    if (space_error || space.available < huge_size * 2) {
        GTEST_SKIP() << "needs room for an archive of more than 4 GiB";
    }
    const fs::path huge = temp / "riesig.bin";
    test::write_file(huge, "");
    fs::resize_file(huge, huge_size);
    test::write_file(temp / "klein.txt", "klein");
    test::write_file(temp / "check.py", zip64_check);
    const fs::path archive = temp / "zip64.zip";
    {
        ArchiveFile file(archive);
        ZipWriter writer(system_file_ops(), file.handle());
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("Z", failure)) << failure;
        ASSERT_TRUE(writer.add_file(huge, "Z/riesig.bin", failure)) << failure;
        for (std::size_t i = 0; i < small_files; ++i) {
            ASSERT_TRUE(
                writer.add_file(temp / "klein.txt", "Z/k" + std::to_string(i) + ".txt", failure))
                << failure;
        }
        ASSERT_TRUE(writer.close(failure)) << failure;
    }
    fs::remove(huge);

    const Reader readers[] = {
        {"unzip", "unzip -tq %s"},
        {"7z", "7z t %s"},
        {"bsdtar", "bsdtar -tf %s"},
        {"python3", "python3 " + shell_quoted(temp / "check.py") + " %s " +
                        std::to_string(small_files) + " " + std::to_string(huge_size)},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.tool);
        if (!tool_exists(reader.tool)) continue;
        std::string command = reader.command;
        command.replace(command.find("%s"), 2, shell_quoted(archive));
        EXPECT_EQ(std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str()), 0)
            << command;
    }
}

// Python's zipfile checks every CRC, the flags and attributes, and extracts the bytes.
TEST_F(ZipReadersTest, PythonZipfileReadsBackNamesAndBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "python3 is run through a POSIX shell";
#endif
    if (!tool_exists("python3")) GTEST_SKIP() << "python3 is not installed";
    test::write_file(dir / "check.py", R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    for info in z.infolist():
        if info.flag_bits != 0x800 or info.compress_type != zipfile.ZIP_STORED:
            sys.exit(2)
        mode = 0o40755 if info.is_dir() else 0o100644
        if info.create_system != 3 or info.external_attr >> 16 != mode:
            sys.exit(3)
    with open(sys.argv[3], 'w', encoding='utf-8') as listing:
        listing.write('\n'.join(i.filename for i in z.infolist()))
    z.extractall(sys.argv[2])
)");
    const fs::path extracted = dir / "entpackt";
    const fs::path listing = dir / "namen.txt";
    const std::string command = "python3 " + shell_quoted(dir / "check.py") + " " +
                                shell_quoted(archive_path()) + " " + shell_quoted(extracted) + " " +
                                shell_quoted(listing);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::string expected_listing;
    for (const std::string& name : names) {
        expected_listing += (expected_listing.empty() ? "" : "\n") + name;
    }
    EXPECT_EQ(test::read_file(listing), expected_listing);
    for (const TreeFile& file : files) {
        EXPECT_EQ(test::read_file(extracted / path_from_utf8(file.entry)), file.content)
            << file.entry;
    }
}

}  // namespace
}  // namespace kistel
