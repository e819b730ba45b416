#include "zip/zip_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8 & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

struct Record {
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::string extra;
    std::string comment;
    std::int64_t compressed = -1;  // -1: `size`, as a stored entry has it
    std::uint16_t method = 0;
};

std::string entry_record(const Record& record) {
    std::string out;
    put32(out, 0x02014b50);
    put16(out, 20);  // made by
    put16(out, 20);  // needed
    put16(out, 0x0800);
    put16(out, record.method);
    put32(out, 0);  // time, date
    put32(out, record.crc);
    put32(out, record.compressed < 0 ? record.size : static_cast<std::uint32_t>(record.compressed));
    put32(out, record.size);
    put16(out, static_cast<std::uint32_t>(record.name.size()));
    put16(out, static_cast<std::uint32_t>(record.extra.size()));
    put16(out, static_cast<std::uint32_t>(record.comment.size()));
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);
    return out + record.name + record.extra + record.comment;
}

struct EndFields {
    std::uint32_t disk = 0, directory_disk = 0;
    std::int64_t here = -1, total = -1;   // -1: the number of records
    std::int64_t size = -1, offset = -1;  // -1: as laid out
    std::string comment;
};

// Data standing in for the entries' bytes, the directory, and the end record: the reader
// needs nothing of what lies before the directory.
std::string archive(const std::vector<Record>& records, const EndFields& end = {},
                    const std::string& data = "") {
    std::string directory;
    for (const Record& record : records) directory += entry_record(record);
    std::string out = data + directory;
    put32(out, 0x06054b50);
    put16(out, end.disk);
    put16(out, end.directory_disk);
    const auto count = static_cast<std::uint32_t>(records.size());
    put16(out, end.here < 0 ? count : static_cast<std::uint32_t>(end.here));
    put16(out, end.total < 0 ? count : static_cast<std::uint32_t>(end.total));
    put32(out, end.size < 0 ? static_cast<std::uint32_t>(directory.size())
                            : static_cast<std::uint32_t>(end.size));
    put32(out, end.offset < 0 ? static_cast<std::uint32_t>(data.size())
                              : static_cast<std::uint32_t>(end.offset));
    put16(out, static_cast<std::uint32_t>(end.comment.size()));
    return out + end.comment;
}

// Entries of stored records: both sizes alike.
std::vector<ZipDirectoryEntry> entries(std::initializer_list<ZipDirectoryEntry> list) {
    std::vector<ZipDirectoryEntry> stored(list);
    for (ZipDirectoryEntry& entry : stored) entry.compressed_size = entry.size;
    return stored;
}

TEST(ZipDirectory, ReadsNamesSizesAndChecksums) {
    const std::vector<Record> records = {
        {"A/", 0, 0, "", ""},
        {"A/Kern.lua", 9, 0x12345678, "", "a comment"},
        {"A/Grüße.txt", 70000, 0xdeadbeef, std::string("\x75\x70\x01\x00\x01", 5), ""},
    };
    const auto expected =
        entries({{"A/", 0, 0}, {"A/Kern.lua", 9, 0x12345678}, {"A/Grüße.txt", 70000, 0xdeadbeef}});
    struct Case {
        const char* label;
        std::string bytes;
    };
    EndFields commented;
    commented.comment = "PK\x05\x06 an end record's signature inside the comment";
    const std::vector<Case> cases = {
        {"plain", archive(records)},
        {"after stored data", archive(records, {}, std::string(5000, 'd'))},
        {"with a comment holding the signature", archive(records, commented)},
        // A self-extractor's program before the archive moves everything; offsets as if
        // it were not there.
        {"bytes put in front", std::string(300, 's') + archive(records, {}, "dd")},
        {"bytes appended", archive(records) + "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ZipDirectory directory = read_zip_directory_bytes(c.bytes);
        EXPECT_EQ(directory.error, ZipDirectoryError::none);
        EXPECT_EQ(directory.entries, expected);
    }
    EXPECT_TRUE(read_zip_directory_bytes(archive({})).ok());
    EXPECT_TRUE(read_zip_directory_bytes(archive({})).entries.empty());
}

// Only a name ending in "/" is a folder; a backslash or a slash inside is not.
TEST(ZipDirectory, FolderEntriesByTheirTrailingSlash) {
    const std::pair<const char*, bool> cases[] = {
        {"A/", true}, {"A/B/", true}, {"/", true},    {"A/Kern.lua", false},
        {"", false},  {"A\\", false}, {"A/ ", false},
    };
    for (const auto& [name, folder] : cases) {
        ZipDirectoryEntry entry;
        entry.name = name;
        EXPECT_EQ(entry.is_folder(), folder) << name;
    }
}

TEST(ZipDirectory, TakesTheSizeFromTheZip64ExtraField) {
    std::string extra;
    put16(extra, 0x0001);
    put16(extra, 16);
    put32(extra, 0x2345);  // uncompressed: 0x1'0000'2345
    put32(extra, 1);
    put32(extra, 0x2345);
    put32(extra, 1);
    Record big{"big.bin", 0xffffffff, 7, std::string("\x0a\x00\x00\x00", 4) + extra, ""};
    const ZipDirectory directory = read_zip_directory_bytes(archive({big}));
    ASSERT_TRUE(directory.ok());
    EXPECT_EQ(directory.entries, entries({{"big.bin", 0x100002345ull, 7}}));

    big.extra = "";  // the marker without the field it points to
    EXPECT_EQ(read_zip_directory_bytes(archive({big})).error, ZipDirectoryError::broken);
}

// A deflated entry's two sizes differ; the ZIP64 field holds a value only for each of the
// fields that hold the marker, the uncompressed size first.
TEST(ZipDirectory, ReadsBothSizesOfADeflatedEntry) {
    auto zip64_field = [](std::initializer_list<std::uint64_t> values) {
        std::string extra;
        put16(extra, 0x0001);
        put16(extra, static_cast<std::uint32_t>(8 * values.size()));
        for (const std::uint64_t value : values) {
            put32(extra, static_cast<std::uint32_t>(value & 0xffffffffu));
            put32(extra, static_cast<std::uint32_t>(value >> 32));
        }
        return extra;
    };
    struct Case {
        const char* what;
        Record record;
        ZipDirectoryError error;
        std::uint64_t size, compressed;
    };
    const std::uint64_t huge = 0x100000005u;
    const Case cases[] = {
        {"classic", {"a.lua", 5000, 9, "", "", 1200, 8}, ZipDirectoryError::none, 5000, 1200},
        {"uncompressed size in ZIP64",
         {"b.bin", 0xffffffff, 9, zip64_field({huge}), "", 4200000, 8},
         ZipDirectoryError::none,
         huge,
         4200000},
        {"both sizes in ZIP64",
         {"c.bin", 0xffffffff, 9, zip64_field({huge, huge - 7}), "", 0xffffffff, 8},
         ZipDirectoryError::none,
         huge,
         huge - 7},
        // Only the compressed size is marked: its value comes first then.
        {"compressed size alone in ZIP64",
         {"d.bin", 70, 9, zip64_field({huge}), "", 0xffffffff, 12},
         ZipDirectoryError::none,
         70,
         huge},
        {"both marked, one value",
         {"e.bin", 0xffffffff, 9, zip64_field({huge}), "", 0xffffffff, 8},
         ZipDirectoryError::broken,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipDirectory directory = read_zip_directory_bytes(archive({c.record}));
        ASSERT_EQ(directory.error, c.error);
        if (c.error != ZipDirectoryError::none) continue;
        ASSERT_EQ(directory.entries.size(), 1u);
        EXPECT_EQ(directory.entries[0].size, c.size);
        EXPECT_EQ(directory.entries[0].compressed_size, c.compressed);
        EXPECT_EQ(directory.entries[0].method, c.record.method);
        EXPECT_EQ(directory.entries[0].crc32, 9u);
    }
}

TEST(ZipDirectory, BrokenArchivesSayWhy) {
    const std::vector<Record> two = {{"a", 1, 1, "", ""}, {"b", 2, 2, "", ""}};
    const std::string good = archive(two);
    std::string bad_signature = good;
    bad_signature[0] = 'X';
    std::string cut_name = archive(two);
    EndFields more;
    more.total = 3;
    more.here = 3;
    EndFields split;
    split.disk = 1;
    EndFields split_count;
    split_count.here = 1;
    EndFields far_offset;
    far_offset.offset = 100000;
    EndFields long_size;
    long_size.size = 100000;
    EndFields huge;
    huge.size = 0x7f000000;
    EndFields zip64_size;
    zip64_size.size = 0xffffffff;
    std::string locator;
    put32(locator, 0x07064b50);
    locator += std::string(16, '\0');
    std::string zip64_archive = archive(two);
    zip64_archive.insert(zip64_archive.size() - 22, locator);
    EndFields more_than_bytes;
    more_than_bytes.total = 0xffff;  // a count of 65535 with room for two records
    more_than_bytes.here = 0xffff;

    struct Case {
        const char* label;
        std::string bytes;
        ZipDirectoryError error;
    };
    const std::vector<Case> cases = {
        {"empty file", "", ZipDirectoryError::no_end},
        {"not an archive", "just some text, no end record", ZipDirectoryError::no_end},
        {"end record cut short", good.substr(0, good.size() - 5), ZipDirectoryError::no_end},
        {"comment longer than the file", good.substr(0, good.size() - 2) + "\x10\x00",
         ZipDirectoryError::no_end},
        {"damaged entry signature", bad_signature, ZipDirectoryError::broken},
        {"count beyond the records", archive(two, more), ZipDirectoryError::broken},
        {"count beyond what the bytes hold", archive(two, more_than_bytes),
         ZipDirectoryError::broken},
        {"a second disk", archive(two, split), ZipDirectoryError::multi_disk},
        {"counts of two disks", archive(two, split_count), ZipDirectoryError::multi_disk},
        {"offset beyond the directory", archive(two, far_offset), ZipDirectoryError::broken},
        {"size beyond the file", archive(two, long_size), ZipDirectoryError::broken},
        {"size beyond the limit", archive(two, huge), ZipDirectoryError::too_large},
        {"ZIP64 size marker", archive(two, zip64_size), ZipDirectoryError::zip64},
        {"ZIP64 locator", zip64_archive, ZipDirectoryError::zip64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ZipDirectory directory = read_zip_directory_bytes(c.bytes);
        EXPECT_EQ(directory.error, c.error);
        EXPECT_TRUE(directory.entries.empty());
        EXPECT_FALSE(zip_directory_error_text(directory.error).empty());
    }
    // A record whose name runs past the directory's end.
    std::string long_name = archive({{"abc", 1, 1, "", ""}});
    long_name[28] = 50;
    EXPECT_EQ(read_zip_directory_bytes(long_name).error, ZipDirectoryError::broken);
}

TEST(ZipDirectory, ReadsOnlyTheTailAndTheDirectory) {
    const std::string data(1 << 20, 'd');
    const std::string bytes = archive({{"x", 1, 1, "", ""}}, {}, data);
    std::uint64_t read_bytes = 0;
    const ZipDirectory directory = read_zip_directory(
        bytes.size(), [&](std::uint64_t offset, std::size_t size, std::string& out) {
            read_bytes += size;
            out = bytes.substr(offset, size);
            return true;
        });
    ASSERT_TRUE(directory.ok());
    EXPECT_LE(read_bytes, 22u + 0xffffu + 64u);
    // A reader that fails is reported as such.
    const ZipDirectory failed = read_zip_directory(
        bytes.size(), [](std::uint64_t, std::size_t, std::string&) { return false; });
    EXPECT_EQ(failed.error, ZipDirectoryError::unreadable);
}

// Archives written by Python's zipfile and by Info-ZIP's zip, read by us and listed by
// Python: both must see the same names, sizes and checksums.
class ZipDirectoryOfOtherWriters : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the writers are run through a POSIX shell";
#endif
        if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    }

    // Python's listing of `zip`: one "name\tsize\tcrc" line per entry.
    std::vector<ZipDirectoryEntry> python_listing(const fs::path& zip) {
        const fs::path script = dir / "list.py";
        const fs::path out = dir / "listing.txt";
        write_file(script,
                   "import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[2], 'wb') as out:\n"
                   "    for i in z.infolist():\n"
                   "        name = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 "
                   "else 'cp437')\n"
                   "        out.write(name + b'\\t%d\\t%d\\t%d\\t%d\\n' % (i.file_size, i.CRC,\n"
                   "            i.compress_size, i.compress_type))\n");
        const std::string command = "python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(zip) +
                                    "' '" + path_to_utf8(out) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<ZipDirectoryEntry> listing;
        const std::string text = test::read_file(out);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = text.substr(start, end - start);
            std::vector<std::string> fields;
            for (std::size_t from = 0, tab;; from = tab + 1) {
                tab = line.find('\t', from);
                fields.push_back(line.substr(from, tab - from));
                if (tab == std::string::npos) break;
            }
            EXPECT_EQ(fields.size(), 5u) << line;
            if (fields.size() != 5) continue;
            listing.push_back({fields[0], std::stoull(fields[1]),
                               static_cast<std::uint32_t>(std::stoul(fields[2])),
                               std::stoull(fields[3]),
                               static_cast<std::uint16_t>(std::stoul(fields[4]))});
        }
        return listing;
    }

    TempDir dir;
};

TEST_F(ZipDirectoryOfOtherWriters, PythonZipfileArchives) {
    const fs::path script = dir / "make.py";
    write_file(script,
               "import sys, zipfile\n"
               "for name, method, comment in [('stored.zip', zipfile.ZIP_STORED, b''),\n"
               "        ('deflated.zip', zipfile.ZIP_DEFLATED, b'Kommentar'),\n"
               "        ('empty.zip', zipfile.ZIP_STORED, b'')]:\n"
               "    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', method) as z:\n"
               "        z.comment = comment\n"
               "        if name == 'empty.zip': continue\n"
               "        z.writestr('Addon/', '')\n"
               "        z.writestr('Addon/Kern.lua', 'print(1)\\n' * 500)\n"
               "        z.writestr('Addon/Grüße.txt', bytes(range(256)) * 40)\n"
               "        z.writestr('Addon/leer', b'')\n");
    ASSERT_EQ(
        std::system(
            ("python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(dir.path()) + "'").c_str()),
        0);
    for (const char* name : {"stored.zip", "deflated.zip", "empty.zip"}) {
        SCOPED_TRACE(name);
        const ZipDirectory directory = read_zip_directory(dir / name);
        ASSERT_TRUE(directory.ok()) << zip_directory_error_text(directory.error);
        EXPECT_EQ(directory.entries, python_listing(dir / name));
        EXPECT_EQ(directory.entries.size(), std::string(name) == "empty.zip" ? 0u : 4u);
    }
    // Written differently, holding the same: the same names, sizes and checksums.
    auto content = [](const ZipDirectory& directory) {
        std::vector<std::tuple<std::string, std::uint64_t, std::uint32_t>> facts;
        for (const ZipDirectoryEntry& e : directory.entries)
            facts.emplace_back(e.name, e.size, e.crc32);
        return facts;
    };
    const ZipDirectory stored = read_zip_directory(dir / "stored.zip");
    const ZipDirectory deflated = read_zip_directory(dir / "deflated.zip");
    EXPECT_EQ(content(stored), content(deflated));
    ASSERT_EQ(deflated.entries.size(), 4u);
    EXPECT_EQ(stored.entries[1].method, 0);
    EXPECT_EQ(deflated.entries[1].method, 8);
    EXPECT_LT(deflated.entries[1].compressed_size, deflated.entries[1].size);
}

// Python's zipfile writes the ZIP64 end records once the classic ones run out; its limit
// is lowered here so that a small archive gets them, as one of more than 65535 entries
// would. Also with bytes put before the archive, which move every stated offset.
TEST_F(ZipDirectoryOfOtherWriters, Zip64EndRecordsOfPythonZipfile) {
    const fs::path script = dir / "make64.py";
    write_file(script,
               "import sys, zipfile\n"
               "zipfile.ZIP_FILECOUNT_LIMIT = 1\n"
               "path = sys.argv[1] + '/zip64.zip'\n"
               "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:\n"
               "    z.writestr('Addon/', '')\n"
               "    z.writestr('Addon/Kern.lua', 'print(1)\\n' * 50)\n"
               "    z.writestr('Addon/Grüße.txt', bytes(range(256)))\n"
               "data = open(path, 'rb').read()\n"
               "assert data.find(b'PK\\x06\\x06') > 0 and data.find(b'PK\\x06\\x07') > 0\n"
               "open(sys.argv[1] + '/prefixed.zip', 'wb').write(b'#!stub\\n' * 9 + data)\n"
               "with zipfile.ZipFile(sys.argv[1] + '/prefixed.zip') as z:\n"
               "    assert z.testzip() is None\n");
    ASSERT_EQ(
        std::system(
            ("python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(dir.path()) + "'").c_str()),
        0);
    for (const char* name : {"zip64.zip", "prefixed.zip"}) {
        SCOPED_TRACE(name);
        const ZipDirectory directory = read_zip_directory(dir / name);
        ASSERT_TRUE(directory.ok()) << zip_directory_error_text(directory.error);
        EXPECT_EQ(directory.entries, python_listing(dir / name));
        EXPECT_EQ(directory.entries.size(), 3u);
    }

    // The ZIP64 end record damaged, or the locator pointing nowhere, is said as such.
    std::string bytes = test::read_file(dir / "zip64.zip");
    const std::size_t record = bytes.rfind(std::string("PK\x06\x06", 4));
    ASSERT_NE(record, std::string::npos);
    std::string damaged = bytes;
    damaged[record + 3] = 'X';
    EXPECT_EQ(read_zip_directory_bytes(damaged).error, ZipDirectoryError::zip64);
    // A count beyond what the directory can hold is refused before anything is reserved.
    std::string huge_count = bytes;
    for (int i = 0; i < 8; ++i) {
        huge_count[record + 24 + i] = huge_count[record + 32 + i] = '\x7f';
    }
    EXPECT_EQ(read_zip_directory_bytes(huge_count).error, ZipDirectoryError::broken);
    // A directory that would lie beyond the record after it.
    std::string far = bytes;
    far[record + 40 + 5] = '\x01';
    EXPECT_NE(read_zip_directory_bytes(far).error, ZipDirectoryError::none);
}

TEST_F(ZipDirectoryOfOtherWriters, InfoZipArchives) {
    if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip";
    const fs::path tree = dir / "tree";
    write_file(tree / "Addon" / "Addon.toc", "## Title: Addon\n");
    write_file(tree / "Addon" / "Libs" / "Lib.lua", std::string(100000, 'l'));
    write_file(tree / "Addon" / "Grüße.lua", "-- hallo\n");
    const fs::path zip = dir / "info.zip";
    const std::string command = "cd '" + path_to_utf8(tree) + "' && zip -q -r -z '" +
                                path_to_utf8(zip) + "' Addon <<'EOF'\nKommentar\nEOF";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ZipDirectory directory = read_zip_directory(zip);
    ASSERT_TRUE(directory.ok()) << zip_directory_error_text(directory.error);
    EXPECT_EQ(directory.entries, python_listing(zip));
    EXPECT_EQ(directory.entries.size(), 5u);  // two folders, three files
}

TEST(ZipDirectory, MissingAndUnreadableFiles) {
    TempDir dir;
    EXPECT_EQ(read_zip_directory(dir / "missing.zip").error, ZipDirectoryError::unreadable);
    EXPECT_EQ(read_zip_directory(dir.path()).error, ZipDirectoryError::unreadable);
    write_file(dir / "cut.zip", archive({{"a", 1, 1, "", ""}}).substr(0, 30));
    EXPECT_EQ(read_zip_directory(dir / "cut.zip").error, ZipDirectoryError::no_end);
}

// Through a set of file operations: what the path reader reads, found with positioned
// reads of the tail and the directory alone; a link or a pipe in the archive's place is
// not followed, and every read that fails, or ends early, makes the archive unreadable.
TEST(ZipDirectory, ThroughFileOperations) {
    TempDir dir;
    const std::string data(1 << 20, 'd');
    const std::string bytes = archive({{"A/", 0, 0, "", ""}, {"A/x", 1, 1, "", ""}}, {}, data);
    write_file(dir / "a.zip", bytes);

    FileOps files = system_file_ops();
    std::uint64_t read_bytes = 0;
    int reads = 0;
    files.read_at = [&](FileHandle file, std::uint64_t offset, void* out, std::size_t size,
                        std::size_t& got, std::error_code& error) {
        ++reads;
        // At most a few bytes a call, so that short reads are put together.
        const bool done = system_file_ops().read_at(file, offset, out,
                                                    std::min<std::size_t>(size, 4096), got, error);
        read_bytes += got;
        return done;
    };
    files.read = [](FileHandle, void*, std::size_t, std::size_t&, std::error_code& error) {
        ADD_FAILURE() << "read the file from its start";
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    const ZipDirectory directory = read_zip_directory(dir / "a.zip", files);
    ASSERT_TRUE(directory.ok()) << zip_directory_error_text(directory.error);
    EXPECT_EQ(directory.entries, read_zip_directory(dir / "a.zip").entries);
    EXPECT_EQ(directory.entries.size(), 2u);
    EXPECT_LE(read_bytes, 22u + 0xffffu + 2 * 46 + 5);  // the tail, the two records
    EXPECT_GT(reads, 2) << "the tail came in one piece";

    // The file ends before the directory the end record names: it was cut after it was
    // opened, as the size it was opened with still says.
    FileOps shrunk = system_file_ops();
    shrunk.read_at = [](FileHandle file, std::uint64_t offset, void* out, std::size_t size,
                        std::size_t& got, std::error_code& error) {
        if (offset < (1u << 20)) {
            got = 0;  // the end of the file, early
            return true;
        }
        return system_file_ops().read_at(file, offset, out, size, got, error);
    };
    EXPECT_EQ(read_zip_directory(dir / "a.zip", shrunk).error, ZipDirectoryError::unreadable);
    FileOps failing = system_file_ops();
    failing.read_at = [](FileHandle, std::uint64_t, void*, std::size_t, std::size_t&,
                         std::error_code& error) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    EXPECT_EQ(read_zip_directory(dir / "a.zip", failing).error, ZipDirectoryError::unreadable);

    EXPECT_EQ(read_zip_directory(dir / "missing.zip", system_file_ops()).error,
              ZipDirectoryError::unreadable);
    EXPECT_EQ(read_zip_directory(dir.path(), system_file_ops()).error,
              ZipDirectoryError::unreadable);
    std::error_code error;
    fs::create_symlink(dir / "a.zip", dir / "link.zip", error);
    if (!error) {
        EXPECT_TRUE(read_zip_directory(dir / "link.zip").ok()) << "the path reader follows it";
        EXPECT_EQ(read_zip_directory(dir / "link.zip", system_file_ops()).error,
                  ZipDirectoryError::unreadable);
    }
    if (test::make_fifo(dir / "pipe.zip")) {
        ZipDirectory piped;
        const bool unaided = test::returns_by_itself(
            [&] { piped = read_zip_directory(dir / "pipe.zip", system_file_ops()); },
            [&] { write_file(dir / "pipe.zip", ""); });
        EXPECT_TRUE(unaided) << "opening the pipe blocked";
        EXPECT_EQ(piped.error, ZipDirectoryError::unreadable);
    }
}

// An archive that cannot be read carries what the system said, and its words name it in
// brackets, as the other read failures do; a file cut short while it is read has no such
// reason and keeps the words alone.
TEST(ZipDirectory, UnreadableArchivesCarryTheSystemsReason) {
    TempDir dir;
    write_file(dir / "a.zip", archive({{"A/", 0, 0, "", ""}, {"A/x", 1, 1, "", ""}}));
    FileOps denied = system_file_ops();
    denied.open_read = [](const fs::path&, std::uint64_t&, std::error_code& error) {
        error = std::make_error_code(std::errc::permission_denied);
        return no_file;
    };
    FileOps failing = system_file_ops();
    failing.read_at = [](FileHandle, std::uint64_t, void*, std::size_t, std::size_t&,
                         std::error_code& error) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
    FileOps shrunk = system_file_ops();
    shrunk.read_at = [](FileHandle, std::uint64_t, void*, std::size_t, std::size_t& got,
                        std::error_code&) {
        got = 0;  // the end of the file, before the tail it was opened with
        return true;
    };
    std::error_code link_error;
    fs::create_symlink(dir / "gone.zip", dir / "dangling.zip", link_error);
    if (!link_error) fs::create_symlink(dir / "a.zip", dir / "to_a.zip", link_error);
    const bool links = !link_error;

    struct Case {
        const char* what;
        std::function<ZipDirectory()> read;
        std::error_code cause;  // empty: no reason
        bool posix_only;        // the reason as POSIX systems give it
    };
    const auto errc = [](std::errc code) { return std::make_error_code(code); };
    const Case cases[] = {
        {"missing, by path", [&] { return read_zip_directory(dir / "missing.zip"); },
         errc(std::errc::no_such_file_or_directory), true},
        {"missing, through the file operations",
         [&] { return read_zip_directory(dir / "missing.zip", system_file_ops()); },
         errc(std::errc::no_such_file_or_directory), true},
        {"a folder, by path", [&] { return read_zip_directory(dir.path()); },
         errc(std::errc::not_supported), true},
        {"a link leading nowhere, by path",
         [&] { return read_zip_directory(dir / "dangling.zip"); },
         errc(std::errc::no_such_file_or_directory), true},
        {"a link in the archive's place, through the file operations",
         [&] { return read_zip_directory(dir / "to_a.zip", system_file_ops()); },
         errc(std::errc::too_many_symbolic_link_levels), true},
        {"opening refused", [&] { return read_zip_directory(dir / "a.zip", denied); },
         errc(std::errc::permission_denied), false},
        {"a read failing", [&] { return read_zip_directory(dir / "a.zip", failing); },
         errc(std::errc::io_error), false},
        {"cut short while read",
         [&] { return read_zip_directory(dir / "a.zip", shrunk); },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).find("link") != std::string::npos && !links) continue;
        const ZipDirectory directory = c.read();
        EXPECT_EQ(directory.error, ZipDirectoryError::unreadable);
        EXPECT_TRUE(directory.entries.empty());
        const std::string words = zip_directory_error_text(ZipDirectoryError::unreadable);
        if (!c.cause) {
            EXPECT_FALSE(directory.cause) << directory.cause.message();
            EXPECT_EQ(zip_directory_error_text(directory.error, directory.cause), words);
            continue;
        }
        ASSERT_TRUE(directory.cause);
#ifdef _WIN32
        if (c.posix_only) continue;
#endif
        EXPECT_TRUE(directory.cause == c.cause.default_error_condition())
            << directory.cause.message() << ", not " << c.cause.message();
        EXPECT_EQ(zip_directory_error_text(directory.error, directory.cause),
                  words + " (" + error_text(directory.cause) + ")");
    }
    // A readable archive, straight or through a link, and an archive that is read but is no
    // archive, have no reason of the system.
    write_file(dir / "text.zip", "no archive");
    for (const char* name : {"a.zip", "text.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_zip_directory(dir / name).cause);
        EXPECT_FALSE(read_zip_directory(dir / name, system_file_ops()).cause);
    }
    if (links) {
        const ZipDirectory linked = read_zip_directory(dir / "to_a.zip");
        EXPECT_TRUE(linked.ok()) << zip_directory_error_text(linked.error, linked.cause);
        EXPECT_FALSE(linked.cause);
    }
    EXPECT_EQ(zip_directory_error_text(ZipDirectoryError::no_end, {}),
              zip_directory_error_text(ZipDirectoryError::no_end));
}

}  // namespace
}  // namespace kistel
