#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/test_support.h"
#include "zip/crc32.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

// --- an independent reading of the archive bytes -----------------------------------------

std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

struct LocalHeader {
    std::size_t offset = 0;
    std::uint16_t version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, compressed_size = 0, uncompressed_size = 0;
    std::uint16_t extra_length = 0;
    std::string name, data;
};

struct CentralHeader {
    std::uint16_t version_made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0,
                  date = 0;
    std::uint32_t crc = 0, compressed_size = 0, uncompressed_size = 0;
    std::uint16_t extra_length = 0, comment_length = 0, disk_start = 0, internal_attributes = 0;
    std::uint32_t external_attributes = 0, local_header_offset = 0;
    std::string name;
};

struct EndRecord {
    std::uint16_t disk = 0, directory_disk = 0, records_on_disk = 0, records_total = 0;
    std::uint32_t directory_size = 0, directory_offset = 0;
    std::uint16_t comment_length = 0;
};

struct ParsedArchive {
    std::vector<LocalHeader> locals;
    std::vector<CentralHeader> centrals;
    std::size_t directory_start = 0;
    EndRecord end;
    std::string problem;  // empty when the bytes follow the layout to the last byte
};

// Walks the file front to back; anything that does not fit the layout ends the walk with
// a problem text, so gaps, padding or stray bytes are caught as well as wrong fields.
ParsedArchive parse_archive(const std::string& bytes) {
    ParsedArchive parsed;
    std::size_t at = 0;
    while (at + 4 <= bytes.size() && u32_at(bytes, at) == 0x04034B50u) {
        if (at + 30 > bytes.size()) return parsed.problem = "local header cut off", parsed;
        LocalHeader h;
        h.offset = at;
        h.version_needed = u16_at(bytes, at + 4);
        h.flags = u16_at(bytes, at + 6);
        h.method = u16_at(bytes, at + 8);
        h.time = u16_at(bytes, at + 10);
        h.date = u16_at(bytes, at + 12);
        h.crc = u32_at(bytes, at + 14);
        h.compressed_size = u32_at(bytes, at + 18);
        h.uncompressed_size = u32_at(bytes, at + 22);
        const std::size_t name_length = u16_at(bytes, at + 26);
        h.extra_length = u16_at(bytes, at + 28);
        at += 30;
        if (at + name_length + h.compressed_size > bytes.size()) {
            return parsed.problem = "local name or data cut off", parsed;
        }
        h.name = bytes.substr(at, name_length);
        at += name_length;
        h.data = bytes.substr(at, h.compressed_size);
        at += h.compressed_size;
        parsed.locals.push_back(h);
    }
    parsed.directory_start = at;
    while (at + 4 <= bytes.size() && u32_at(bytes, at) == 0x02014B50u) {
        if (at + 46 > bytes.size()) return parsed.problem = "central header cut off", parsed;
        CentralHeader h;
        h.version_made_by = u16_at(bytes, at + 4);
        h.version_needed = u16_at(bytes, at + 6);
        h.flags = u16_at(bytes, at + 8);
        h.method = u16_at(bytes, at + 10);
        h.time = u16_at(bytes, at + 12);
        h.date = u16_at(bytes, at + 14);
        h.crc = u32_at(bytes, at + 16);
        h.compressed_size = u32_at(bytes, at + 20);
        h.uncompressed_size = u32_at(bytes, at + 24);
        const std::size_t name_length = u16_at(bytes, at + 28);
        h.extra_length = u16_at(bytes, at + 30);
        h.comment_length = u16_at(bytes, at + 32);
        h.disk_start = u16_at(bytes, at + 34);
        h.internal_attributes = u16_at(bytes, at + 36);
        h.external_attributes = u32_at(bytes, at + 38);
        h.local_header_offset = u32_at(bytes, at + 42);
        at += 46;
        if (at + name_length > bytes.size()) return parsed.problem = "central name cut off", parsed;
        h.name = bytes.substr(at, name_length);
        at += name_length;
        parsed.centrals.push_back(h);
    }
    if (at + 22 != bytes.size() || u32_at(bytes, at) != 0x06054B50u) {
        return parsed.problem = "no end record directly at the end", parsed;
    }
    parsed.end.disk = u16_at(bytes, at + 4);
    parsed.end.directory_disk = u16_at(bytes, at + 6);
    parsed.end.records_on_disk = u16_at(bytes, at + 8);
    parsed.end.records_total = u16_at(bytes, at + 10);
    parsed.end.directory_size = u32_at(bytes, at + 12);
    parsed.end.directory_offset = u32_at(bytes, at + 16);
    parsed.end.comment_length = u16_at(bytes, at + 20);
    return parsed;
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
    std::mt19937 random(20240517);
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFFu);
    return data;
}

std::uint32_t crc_of(const std::string& data) {
    return crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
}

// A file created the way the packing run creates its part file, closed again at the end.
class ArchiveFile {
  public:
    explicit ArchiveFile(const fs::path& path) {
        std::error_code error;
        handle_ = system_file_ops().create_new(path, error);
        EXPECT_NE(handle_, no_file) << error.message();
    }
    ~ArchiveFile() {
        std::error_code ignored;
        if (handle_ != no_file) system_file_ops().close(handle_, ignored);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    FileHandle handle() const { return handle_; }

  private:
    FileHandle handle_ = no_file;
};

// A file in memory that begins at `start`: whatever came before it is taken as written,
// so a writer started far ahead stands in for gigabytes of data written earlier.
struct MemoryFile {
    explicit MemoryFile(std::uint64_t start_offset = 0) : start(start_offset) {
        files.create_new = [](const fs::path&, std::error_code&) { return FileHandle{1}; };
        files.write = [this](FileHandle, const void* data, std::size_t size, std::error_code&) {
            bytes.append(static_cast<const char*>(data), size);
            return true;
        };
        files.write_at = [this](FileHandle, std::uint64_t offset, const void* data,
                                std::size_t size, std::error_code&) {
            bytes.replace(offset - start, size, static_cast<const char*>(data), size);
            return true;
        };
        files.start_write_back = nullptr;
    }

    std::uint64_t start;
    std::string bytes;
    FileOps files = system_file_ops();
};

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
        std::string error;
        EXPECT_TRUE(writer.close(error)) << error;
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

std::tm broken_down(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(DosDateTime, PacksFieldsIntoWords) {
    struct Case {
        std::tm local;
        std::uint16_t time, date;
    };
    const Case cases[] = {
        {broken_down(1980, 1, 1, 0, 0, 0), 0x0000, (1 << 5) | 1},
        {broken_down(2024, 5, 17, 13, 45, 58), 13 << 11 | 45 << 5 | 29, 44 << 9 | 5 << 5 | 17},
        // odd seconds round down; a leap second still fits the five bits
        {broken_down(2024, 5, 17, 13, 45, 59), 13 << 11 | 45 << 5 | 29, 44 << 9 | 5 << 5 | 17},
        {broken_down(2016, 12, 31, 23, 59, 60), 23 << 11 | 59 << 5 | 30, 36 << 9 | 12 << 5 | 31},
        {broken_down(2107, 12, 31, 23, 59, 58), 0xBF7D, 127 << 9 | 12 << 5 | 31},
        // before 1980 only the year field is clamped; month and day are kept
        {broken_down(1979, 12, 31, 23, 59, 58), 0xBF7D, 12 << 5 | 31},
        {broken_down(1970, 1, 1, 1, 2, 4), 1 << 11 | 2 << 5 | 2, (1 << 5) | 1},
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
    std::string error;
    ASSERT_TRUE(writer.add_folder("Root", error)) << error;
    ASSERT_TRUE(writer.add_file(dir / "src/check.txt", "Root/check.txt", error)) << error;
    ASSERT_TRUE(writer.add_folder("Root/Sub/", error)) << error;
    ASSERT_TRUE(writer.add_file(dir / "src/leer.txt", "Root/Sub/leer.txt", error)) << error;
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
        EXPECT_EQ(local.extra_length, 0);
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
        EXPECT_EQ(central.extra_length, 0);
        EXPECT_EQ(central.comment_length, 0);
        EXPECT_EQ(central.disk_start, 0);
        EXPECT_EQ(central.internal_attributes, 0);
        // Unix modes 040755 and 0100644 in the upper half; the MS-DOS folder bit stays.
        EXPECT_EQ(central.external_attributes, expected[i].is_dir ? 0x41ED0010u : 0x81A40000u);
        EXPECT_EQ(central.name, expected[i].name);
        EXPECT_EQ(central.local_header_offset, local.offset);
        EXPECT_EQ(bytes.compare(central.local_header_offset, 4, "PK\3\4"), 0);

        EXPECT_EQ(writer.records()[i].name, expected[i].name);
        EXPECT_EQ(writer.records()[i].is_dir, expected[i].is_dir);
    }
    EXPECT_EQ(archive.end.disk, 0);
    EXPECT_EQ(archive.end.directory_disk, 0);
    EXPECT_EQ(archive.end.records_on_disk, 4);
    EXPECT_EQ(archive.end.records_total, 4);
    EXPECT_EQ(archive.end.directory_offset, archive.directory_start);
    EXPECT_EQ(archive.end.directory_size, bytes.size() - 22 - archive.directory_start);
    EXPECT_EQ(archive.end.comment_length, 0);
}

TEST_F(ZipWriterTest, DirectoryNameGetsExactlyOneTrailingSlash) {
    ZipWriter& writer = open_writer();
    std::string error;
    ASSERT_TRUE(writer.add_folder("Ordner", error)) << error;
    ASSERT_TRUE(writer.add_folder("Ordner/", error)) << error;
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
    std::string error;
    ASSERT_TRUE(writer.add_folder(root, error)) << error;
    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    EXPECT_EQ(bytes.size(), 30 + root.size() + 46 + root.size() + 22);
}

TEST_F(ZipWriterTest, NameLengthLimitIsSixteenBits) {
    const std::string longest = std::string(65534, 'n') + "/";
    const std::string too_long = std::string(65535, 'n') + "/";
    ZipWriter& writer = open_writer();
    std::string error;
    ASSERT_TRUE(writer.add_folder(longest, error)) << error;
    const std::uint64_t written = writer.offset();

    EXPECT_FALSE(writer.add_folder(too_long, error));
    EXPECT_EQ(error, "Ein Dateiname ist zu lang für das ZIP-Format: " + too_long);
    EXPECT_EQ(writer.offset(), written);
    EXPECT_EQ(writer.records().size(), 1u);

    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.centrals.size(), 1u);
    EXPECT_EQ(archive.centrals[0].name, longest);
}

// A file changing while it is read: the entry holds the bytes up to the size the file had
// when it was opened, or what there was if it ended early, and its header describes exactly
// those bytes; the change is reported.
TEST_F(ZipWriterTest, FileChangingWhileReadIsCopiedUpToItsSizeWhenOpened) {
    constexpr std::size_t large = 3 * 1024 * 1024 + 11;  // streamed in several blocks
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
        std::string error;
        ASSERT_TRUE(writer.add_file(source, "w.bin", stored, error)) << error;
        ASSERT_TRUE(writer.close(error)) << error;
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
        std::string error;
        ASSERT_TRUE(writer.add_folder("R", error)) << error;
        const std::uint64_t written = writer.offset();
        EXPECT_FALSE(writer.add_file(source, "R/x", error));
        EXPECT_EQ(error, "Datei kann nicht gelesen werden: " + path_to_utf8(source));
        EXPECT_EQ(writer.offset(), written);
        EXPECT_EQ(writer.records().size(), 1u);
    }
}

// Reading /proc/self/mem from offset 0 fails with an I/O error; it must not pass as an
// empty file.
TEST_F(ZipWriterTest, ReadErrorWhileCopyingFailsTheEntry) {
    const fs::path source = "/proc/self/mem";
    std::error_code ignored;
    if (!fs::exists(source, ignored)) GTEST_SKIP() << "needs /proc/self/mem (Linux)";
    ZipWriter& writer = open_writer();
    std::string error;
    EXPECT_FALSE(writer.add_file(source, "mem", error));
    EXPECT_EQ(error, "Datei kann nicht gelesen werden: /proc/self/mem");
    EXPECT_TRUE(writer.records().empty());
}

// The first failed write ends the archive: the file would no longer match the records.
TEST_F(ZipWriterTest, FailedWriteRefusesEveryLaterCall) {
    struct Case {
        const char* what;
        std::size_t file_size;  // of the file added after the folder
        const char* add_error;  // what adding it reports; empty: the failure shows at close
        const char* close_error;
    };
    const Case cases[] = {
        // Small entries gather in the writer's buffer until the final flush.
        {"small entries", 3, "", "ZIP-Zentralverzeichnis konnte nicht geschrieben werden."},
        {"data streamed past the buffer", 3 * 1024 * 1024,
         "Fehler beim Schreiben in die ZIP-Datei.", "ZIP-Datei ist nicht schreibbar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir / "a.bin", std::string(c.file_size, 'x'));
        MemoryFile disk;
        disk.files.write = [](FileHandle, const void*, std::size_t, std::error_code& error) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        };
        ZipWriter writer(disk.files, 1);
        std::string error;
        ASSERT_TRUE(writer.add_folder("R", error)) << error;
        EXPECT_EQ(writer.add_file(dir / "a.bin", "R/a.bin", error), *c.add_error == '\0');
        if (*c.add_error != '\0') {
            EXPECT_EQ(error, c.add_error);
            EXPECT_FALSE(writer.add_folder("R/S", error));
            EXPECT_EQ(error, "ZIP-Datei ist nicht schreibbar.");
        }
        EXPECT_FALSE(writer.close(error));
        EXPECT_EQ(error, c.close_error);
        EXPECT_FALSE(writer.close(error));
        EXPECT_EQ(error, "ZIP-Datei ist nicht schreibbar.");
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
    std::string error;
    EXPECT_FALSE(writer.add_file(dir / "gross.bin", "gross.bin", error));
    EXPECT_EQ(error, "Fehler beim Schreiben in die ZIP-Datei.");
    EXPECT_TRUE(writer.records().empty());
    EXPECT_FALSE(writer.add_folder("R", error));
    EXPECT_EQ(error, "ZIP-Datei ist nicht schreibbar.");
}

// Large files stream through the buffer and have their header patched; the result must
// be the same bytes as if the header had been known up front.
TEST_F(ZipWriterTest, StreamedFileGetsTheSameHeaderAsASmallOne) {
    const std::string large(2 * 1024 * 1024 + 17, 'L');
    test::write_file(dir / "gross.bin", large);
    ZipWriter& writer = open_writer();
    std::string error;
    ASSERT_TRUE(writer.add_file(dir / "gross.bin", "R/gross.bin", error)) << error;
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
    std::string error;
    ASSERT_TRUE(writer.add_file(dir / "a.toc", "R/a.toc", error)) << error;
    ASSERT_TRUE(writer.add_file_bytes("R/b.toc", content, error)) << error;
    ASSERT_TRUE(writer.add_file_bytes("R/leer.txt", "", error)) << error;
    ASSERT_TRUE(writer.add_folder("R/Sub", error)) << error;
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

TEST_F(ZipWriterTest, EntryFromMemoryIsRefusedWhenTheArchiveWouldPassFourGib) {
    MemoryFile file(0xFFFFFFFFull - 40);
    ZipWriter writer(file.files, FileHandle{1}, file.start);
    std::string error;
    EXPECT_FALSE(writer.add_file_bytes("R/b.toc", std::string(20, 'x'), error));
    EXPECT_EQ(error, "Das Archiv würde größer als 4 GiB; ZIP64 wird nicht unterstützt.");
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_TRUE(writer.add_folder("R", error)) << error;  // a refusal leaves it usable
}

TEST_F(ZipWriterTest, FilesBeyondFourGibAreRefusedBeforeWriting) {
#ifdef _WIN32
    GTEST_SKIP() << "relies on sparse files";
#endif
    struct Case {
        std::uintmax_t size;
        std::string error;
    };
    const fs::path source = dir / "riesig.bin";
    const Case cases[] = {
        {4294967296u,
         "Datei ist größer als 4 GiB; ZIP64 wird nicht unterstützt: " + path_to_utf8(source)},
        // the file alone would fit, but not behind its own header
        {4294967295u, "Das Archiv würde größer als 4 GiB; ZIP64 wird nicht unterstützt."},
    };
    test::write_file(source, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fs::resize_file(source, c.size);
        ZipWriter& writer = open_writer();
        std::string error;
        ASSERT_TRUE(writer.add_folder("R", error)) << error;
        const std::uint64_t written = writer.offset();
        EXPECT_FALSE(writer.add_file(source, "R/riesig.bin", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(writer.offset(), written);
        EXPECT_EQ(writer.records().size(), 1u);
    }
}

TEST_F(ZipWriterTest, ArchiveBeyondFourGibIsRefused) {
    const std::string too_large =
        "Das Archiv würde größer als 4 GiB; ZIP64 wird nicht unterstützt.";
    constexpr std::uint64_t limit = 0xFFFFFFFFu;
    const std::uint64_t dir_entry = 30 + 2;  // "d/"
    std::string error;

    {
        SCOPED_TRACE("folder header ending exactly at the limit, one byte later");
        MemoryFile late(limit - dir_entry + 1);
        ZipWriter writer(late.files, 1, late.start);
        EXPECT_FALSE(writer.add_folder("d", error));
        EXPECT_EQ(error, too_large);
        MemoryFile fits(limit - dir_entry);
        ZipWriter fitting(fits.files, 1, fits.start);
        EXPECT_TRUE(fitting.add_folder("d", error)) << error;
        EXPECT_FALSE(fitting.close(error));  // no room left for the central directory
        EXPECT_EQ(error, too_large);
    }
    {
        SCOPED_TRACE("file data crossing the limit");
        test::write_file(dir / "daten.bin", std::string(100, 'x'));
        MemoryFile disk(limit - 30 - 9 - 99);
        ZipWriter writer(disk.files, 1, disk.start);
        EXPECT_FALSE(writer.add_file(dir / "daten.bin", "daten.bin", error));
        EXPECT_EQ(error, too_large);
        EXPECT_TRUE(writer.records().empty());
        EXPECT_EQ(disk.bytes, "");
    }
    {
        SCOPED_TRACE("central directory ending exactly at the limit, one byte later");
        const std::uint64_t central = 46 + 2;
        const std::uint64_t folder_at = limit - central - dir_entry;
        MemoryFile late(folder_at + 1);
        ZipWriter writer(late.files, 1, late.start);
        ASSERT_TRUE(writer.add_folder("d", error)) << error;
        EXPECT_FALSE(writer.close(error));
        EXPECT_EQ(error, too_large);

        MemoryFile fits(folder_at);
        ZipWriter fitting(fits.files, 1, fits.start);
        ASSERT_TRUE(fitting.add_folder("d", error)) << error;
        ASSERT_TRUE(fitting.close(error)) << error;
        ASSERT_EQ(fits.bytes.size(), dir_entry + central + 22);
        const std::string end = fits.bytes.substr(dir_entry + central);
        EXPECT_EQ(u32_at(end, 0), 0x06054B50u);
        EXPECT_EQ(u16_at(end, 10), 1);
        EXPECT_EQ(u32_at(end, 12), central);
        EXPECT_EQ(u32_at(end, 16), limit - central);
        EXPECT_EQ(u32_at(fits.bytes, dir_entry + 42), folder_at);  // the local header's offset
    }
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
        std::string error;
        ASSERT_TRUE(writer.add_file(dir / "stueckweise.bin", "s.bin", stored, error)) << error;
        ASSERT_TRUE(writer.close(error)) << error;
        EXPECT_EQ(stored.size, size);
        EXPECT_FALSE(stored.changed_while_read);
        const ParsedArchive archive = parse_archive(disk.bytes);
        ASSERT_EQ(archive.problem, "");
        EXPECT_TRUE(archive.locals[0].data == content);
        EXPECT_EQ(archive.centrals[0].crc, crc_of(content));
    }
}

// A file that grows while it is copied is not chased: it ends at the size it had when it
// was opened, even when that size just fits below the limit.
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
    std::string error;
    ASSERT_TRUE(writer.add_file(source, name, stored, error)) << error;
    EXPECT_EQ(stored.size, 100u);
    EXPECT_TRUE(stored.changed_while_read);
    EXPECT_EQ(writer.offset(), 0xFFFFFFFFu);
}

TEST_F(ZipWriterTest, EntryCountIsLimitedToSixteenBits) {
    ZipWriter& writer = open_writer();
    std::string error;
    for (int i = 0; i < 65535; ++i) {
        ASSERT_TRUE(writer.add_folder("d", error)) << i << ": " << error;
    }
    const std::uint64_t written = writer.offset();
    EXPECT_FALSE(writer.add_folder("d", error));
    EXPECT_EQ(error, "Zu viele Einträge für das ZIP-Format (höchstens 65535).");
    EXPECT_EQ(writer.offset(), written);

    const ParsedArchive archive = finish_and_parse(writer);
    ASSERT_EQ(archive.problem, "");
    EXPECT_EQ(archive.centrals.size(), 65535u);
    EXPECT_EQ(archive.end.records_total, 65535);
}

// --- independent readers -----------------------------------------------------------------------

std::string shell_quoted(const fs::path& path) {
    std::string quoted = "'";
    for (const char c : path_to_utf8(path)) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool tool_exists(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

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
        std::string error;
        for (const std::string& folder : folders) {
            ASSERT_TRUE(writer.add_folder(folder, error)) << error;
            names.push_back(folder);
        }
        for (const TreeFile& file : files) {
            const fs::path source = dir / ("src/" + file.entry);
            test::write_file(source, file.content);
            ASSERT_TRUE(writer.add_file(source, file.entry, error)) << error;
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
    EXPECT_EQ(std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str()), 0)
        << command;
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
