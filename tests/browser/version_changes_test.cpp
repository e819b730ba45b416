#include "browser/version_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "tests/support/test_support.h"
#include "zip/zip_writer.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::vector<ZipDirectoryEntry> entries(std::initializer_list<ZipDirectoryEntry> list) {
    return list;
}

// An archive of the project's own writer holding `files` (name, bytes) in that order;
// `compress` deflates what deflate makes smaller.
void write_archive(const fs::path& zip,
                   std::initializer_list<std::pair<std::string, std::string>> files,
                   bool compress = false) {
    const FileOps& ops = system_file_ops();
    std::error_code error;
    const FileHandle out = ops.create_new(zip, error);
    ASSERT_NE(out, no_file) << error.message();
    ZipWriter writer(ops, out);
    writer.compress_entries(compress);
    ZipFailure failure;
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(writer.add_file_bytes(name, bytes, failure)) << name;
    }
    ASSERT_TRUE(writer.close(failure));
    ASSERT_TRUE(ops.close(out, error)) << error.message();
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
    write_archive(dir / "P-v0001.zip", {{"P/a", "1"}, {"P/b", "b"}});
    write_archive(dir / "P-v0002.zip", {{"P/a", "7"}, {"P/c", "c"}});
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
    // The text says why, as the system gave it; an archive that was read has no such reason.
    ASSERT_TRUE(missing.cause);
#ifndef _WIN32
    EXPECT_TRUE(missing.cause == std::errc::no_such_file_or_directory) << missing.cause.message();
#endif
    const std::string text = version_changes_text(missing);
    EXPECT_NE(text.find("P-v0000.zip fehlt oder kann nicht gelesen werden (" +
                        error_text(missing.cause) + ")"),
              std::string::npos)
        << text;
    EXPECT_FALSE(broken.cause);
    EXPECT_EQ(version_changes_text(broken).find('('), std::string::npos)
        << version_changes_text(broken);
}

// A project that switched to compressed archives, or back: the same bytes deflated are the
// same file, whichever of the two archives is deflated; only what changed shows.
TEST(CompareVersions, StoredAndDeflatedArchivesCompareByWhatTheyHold) {
    TempDir dir;
    const std::string lua(5000, 'l');
    const std::string changed = lua + "-- neu\n";
    for (const bool older_deflated : {false, true}) {
        SCOPED_TRACE(older_deflated);
        fs::remove(dir / "P-v0001.zip");
        fs::remove(dir / "P-v0002.zip");
        write_archive(dir / "P-v0001.zip", {{"P/", ""}, {"P/a.lua", lua}, {"P/b.lua", lua}},
                      older_deflated);
        write_archive(dir / "P-v0002.zip", {{"P/", ""}, {"P/a.lua", lua}, {"P/b.lua", changed}},
                      !older_deflated);
        const ZipDirectory newer = read_zip_directory(dir / "P-v0002.zip");
        ASSERT_TRUE(newer.ok());
        ASSERT_EQ(newer.entries.size(), 3u);
        EXPECT_EQ(newer.entries[1].method, older_deflated ? 0 : 8);
        const VersionComparison both =
            compare_versions(dir.path(), 1, "P-v0001.zip", 2, "P-v0002.zip");
        EXPECT_EQ(both.failed_zip, "");
        EXPECT_EQ(both.changes.added, std::vector<std::string>{});
        EXPECT_EQ(both.changes.removed, std::vector<std::string>{});
        EXPECT_EQ(both.changes.changed, std::vector<std::string>{"P/b.lua"});
    }
}

}  // namespace
}  // namespace kistel
