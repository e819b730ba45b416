#include "browser/zip_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/version_changes.h"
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
};

std::string entry_record(const Record& record) {
    std::string out;
    put32(out, 0x02014b50);
    put16(out, 20);  // made by
    put16(out, 20);  // needed
    put16(out, 0x0800);
    put16(out, 0);  // stored
    put32(out, 0);  // time, date
    put32(out, record.crc);
    put32(out, record.size);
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

std::vector<ZipDirectoryEntry> entries(std::initializer_list<ZipDirectoryEntry> list) {
    return list;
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
                   "        out.write(name + b'\\t%d\\t%d\\n' % (i.file_size, i.CRC))\n");
        const std::string command = "python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(zip) +
                                    "' '" + path_to_utf8(out) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<ZipDirectoryEntry> listing;
        const std::string text = test::read_file(out);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = text.substr(start, end - start);
            const std::size_t tab1 = line.find('\t');
            const std::size_t tab2 = line.find('\t', tab1 + 1);
            listing.push_back({line.substr(0, tab1),
                               std::stoull(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                               static_cast<std::uint32_t>(std::stoul(line.substr(tab2 + 1)))});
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
    // Written differently, holding the same: no changes between the two.
    const VersionChanges changes =
        compare_directories(read_zip_directory(dir / "stored.zip").entries,
                            read_zip_directory(dir / "deflated.zip").entries);
    EXPECT_EQ(changes, VersionChanges{});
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

// --- comparing two versions ------------------------------------------------------------

TEST(CompareDirectories, AddedRemovedAndChangedByNameSizeAndChecksum) {
    const auto older = entries({{"A/", 0, 0},
                                {"A/same.lua", 5, 1},
                                {"A/size.lua", 5, 2},
                                {"A/crc.lua", 5, 3},
                                {"A/gone.lua", 1, 4},
                                {"A/Old/", 0, 0},
                                {"A/dup", 1, 9},
                                {"A/dup", 2, 9}});
    const auto newer = entries({{"A/", 0, 0},
                                {"A/z-new.lua", 1, 5},
                                {"A/crc.lua", 5, 30},
                                {"A/same.lua", 5, 1},
                                {"A/size.lua", 6, 2},
                                {"A/New/", 0, 0},
                                {"A/b-new.lua", 1, 6},
                                {"A/dup", 1, 9}});
    VersionChanges expected;
    expected.added = {"A/b-new.lua", "A/z-new.lua"};  // sorted, folders left out
    expected.removed = {"A/gone.lua"};
    expected.changed = {"A/crc.lua", "A/size.lua"};  // the first of two "A/dup" counts
    EXPECT_EQ(compare_directories(older, newer), expected);

    const VersionChanges reversed = compare_directories(newer, older);
    EXPECT_EQ(reversed.added, expected.removed);
    EXPECT_EQ(reversed.removed, expected.added);
    EXPECT_EQ(reversed.changed, expected.changed);
    EXPECT_EQ(compare_directories(older, older), VersionChanges{});
}

TEST(VersionChangesText, CountsFirstThenTheNames) {
    VersionComparison comparison;
    comparison.older_version = 2;
    comparison.newer_version = 3;
    comparison.changes.added = {"A/neu.lua"};
    comparison.changes.changed = {"A/a.lua", "A/b.lua"};
    EXPECT_EQ(version_changes_text(comparison),
              "Änderungen von v0002 zu v0003: 1 hinzugefügt, 0 entfernt, 2 geändert\n"
              "Hinzugefügt (1):\n  A/neu.lua\n"
              "Geändert (2):\n  A/a.lua\n  A/b.lua");
    comparison.changes = {};
    EXPECT_EQ(version_changes_text(comparison),
              "Änderungen von v0002 zu v0003: keine Dateien geändert");
    comparison.changes.removed = {"A/\xff\xfe.lua"};  // no UTF-8: shown readable
    EXPECT_EQ(version_changes_text(comparison),
              "Änderungen von v0002 zu v0003: 0 hinzugefügt, 1 entfernt, 0 geändert\n"
              "Entfernt (1):\n  A/??.lua");
    comparison.failed_zip = "P-v0002.zip";
    comparison.error = ZipDirectoryError::broken;
    EXPECT_EQ(version_changes_text(comparison),
              "Änderungen von v0002 zu v0003 nicht lesbar: P-v0002.zip hat ein beschädigtes "
              "Inhaltsverzeichnis");
    EXPECT_EQ(version_changes_pending_text(9, 10),
              "Änderungen von v0009 zu v0010 werden gelesen …");
}

TEST(CompareVersions, NamesTheArchiveThatCannotBeRead) {
    TempDir dir;
    write_file(dir / "P-v0001.zip", archive({{"P/a", 1, 1, "", ""}, {"P/b", 1, 2, "", ""}}));
    write_file(dir / "P-v0002.zip", archive({{"P/a", 1, 7, "", ""}, {"P/c", 1, 3, "", ""}}));
    VersionComparison both = compare_versions(dir.path(), 1, "P-v0001.zip", 2, "P-v0002.zip");
    EXPECT_EQ(both.failed_zip, "");
    EXPECT_EQ(both.changes.added, std::vector<std::string>{"P/c"});
    EXPECT_EQ(both.changes.removed, std::vector<std::string>{"P/b"});
    EXPECT_EQ(both.changes.changed, std::vector<std::string>{"P/a"});

    write_file(dir / "P-v0003.zip", "not an archive");
    const VersionComparison broken =
        compare_versions(dir.path(), 2, "P-v0002.zip", 3, "P-v0003.zip");
    EXPECT_EQ(broken.failed_zip, "P-v0003.zip");
    EXPECT_EQ(broken.error, ZipDirectoryError::no_end);
    const VersionComparison missing =
        compare_versions(dir.path(), 0, "P-v0000.zip", 3, "P-v0003.zip");
    EXPECT_EQ(missing.failed_zip, "P-v0000.zip");
    EXPECT_EQ(missing.error, ZipDirectoryError::unreadable);
}

}  // namespace
}  // namespace kistel
