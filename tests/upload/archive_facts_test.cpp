#include "upload/archive_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/repository_tools.h"
#include "tests/support/test_support.h"
#include "tests/upload/stored_zip.h"
#include "zip/zip_entry_bytes.h"

namespace kistel::upload {
namespace {

using test::stored_zip;

TEST(ArchiveFacts, IdsInterfacesAndTheChangelogComeFromTheTopFolder) {
    const std::string archive = stored_zip({
        {"A/", ""},
        {"A/A_Vanilla.toc", "## Interface: 11507\n## X-Wago-ID: fromVanilla\n"},
        {"A/A.toc",
         "\xEF\xBB\xBF## Interface: 110200, 110107\r\n## x-curse-project-id :  4711 \r\n"
         "## X-Wago-ID: as3Dfg57\r\n## X-WoWI-ID: 8163\r\nCore.lua\r\n"},
        {"A/Sub/B.toc", "## Interface: 50500\n"},  // not the top folder's own
        {"A/changelog.MD", "# Neu\n"},
        {"A/Core.lua", "print(1)"},
    });
    const ArchiveFacts facts = read_archive_facts(archive);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.top_folder, "A");
    EXPECT_EQ(facts.curse_project_id, "4711");
    EXPECT_EQ(facts.wago_id, "as3Dfg57");  // the folder's own TOC file first
    EXPECT_EQ(facts.wowi_id, "8163");
    ASSERT_EQ(facts.interfaces.size(), 2u);
    EXPECT_EQ(facts.interfaces[0].toc_file, "A/A.toc");
    EXPECT_EQ(facts.interfaces[0].values, (std::vector<std::string>{"110200", "110107"}));
    EXPECT_EQ(facts.interfaces[1].values, (std::vector<std::string>{"11507"}));
    EXPECT_EQ(facts.changelog_entry, "A/changelog.MD");
    EXPECT_EQ(facts.changelog, "# Neu\n");
    EXPECT_EQ(facts.changelog_type, "markdown");

    // The name the run recorded wins over the usual ones.
    const std::string named = stored_zip(
        {{"A/A.toc", "## Interface: 110200\n"}, {"A/CHANGELOG.md", "x"}, {"A/News.html", "<p>"}});
    const ArchiveFacts chosen = read_archive_facts(named, "News.html");
    EXPECT_EQ(chosen.changelog, "<p>");
    EXPECT_EQ(chosen.changelog_type, "html");
    EXPECT_EQ(read_archive_facts(named, "Missing.txt").changelog_entry, "");
    // A whole archive path, as a release build records its manual changelog's place.
    const std::string nested =
        stored_zip({{"A/A.toc", "## Interface: 110200\n"}, {"A/docs/Changes.txt", "- eins"}});
    EXPECT_EQ(read_archive_facts(nested, "A/docs/Changes.txt").changelog, "- eins");
    EXPECT_EQ(read_archive_facts(nested, "docs/Changes.txt").changelog_type, "text");
    EXPECT_EQ(read_archive_facts(nested).changelog_entry, "");  // not where one is looked for
}

TEST(ArchiveFacts, AnArchiveThatCannotBeReadSaysSo) {
    struct Case {
        std::string archive;
        const char* error_start;
    };
    std::string cut = stored_zip({{"A/A.toc", "## Interface: 110200\n"}});
    cut.resize(cut.size() - 30);
    std::string shifted_header = stored_zip({{"A/A.toc", "## Interface: 110200\n"}});
    shifted_header[0] = 'X';  // the local header's signature broken
    const Case cases[] = {
        {"not a zip", "Archiv nicht lesbar"},
        {cut, "Archiv nicht lesbar"},
        {stored_zip({{"A.toc", "## Interface: 110200\n"}}), "Das Archiv hat keinen Addon-Ordner."},
        {stored_zip({{"A/A.toc", "not deflate", 8}}),
         "TOC-Datei im Archiv nicht lesbar: A/A.toc (beschädigt: Inhalt, Größe oder Prüfsumme"},
        {stored_zip({{"A/A.toc", "bzip2", 12}}),
         "TOC-Datei im Archiv nicht lesbar: A/A.toc (unbekanntes Kompressionsverfahren"},
        {shifted_header, "TOC-Datei im Archiv nicht lesbar: A/A.toc (beschädigt)"},
        {stored_zip({{"A/A.toc", "## Interface: 110200\n"}, {"A/CHANGELOG.md", "x", 8}}),
         "Änderungsliste im Archiv nicht lesbar: A/CHANGELOG.md (beschädigt: Inhalt"},
        {stored_zip({{"A/A.toc", "## Interface: 110200\n"},
                     {"A/CHANGELOG.md", std::string(zip_entry_size_limit + 1, '-'), 0, true}}),
         "Änderungsliste im Archiv nicht lesbar: A/CHANGELOG.md (zu groß"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_start);
        EXPECT_TRUE(read_archive_facts(c.archive).error.starts_with(c.error_start))
            << read_archive_facts(c.archive).error;
    }
}

TEST(ArchiveFacts, DeflatedTocFilesAndChangelogsAreRead) {
    const std::string archive = stored_zip({
        {"A/", ""},
        {"A/A.toc", "## Interface: 110200\n## X-Curse-Project-ID: 4711\n", 0, true},
        {"A/CHANGELOG.md", "# Neu\n" + std::string(5000, '-'), 0, true},
    });
    const ArchiveFacts facts = read_archive_facts(archive);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.curse_project_id, "4711");
    EXPECT_EQ(facts.changelog, "# Neu\n" + std::string(5000, '-'));
}

// Archives of another writer, Python's zipfile: deflated at its own level, one streamed
// with data descriptors after each entry's data (sizes and CRC-32 zero in the local
// headers), and a bomb whose directory tells its true size.
TEST(ZipEntryBytes, ReadsWhatPythonsZipfileWrites) {
    if (!test::have("python3")) GTEST_SKIP() << "python3 is not installed";
    const test::TempDir dir;
    constexpr const char* script = R"(
import sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
toc = b"## Interface: 110200\n## X-Wago-ID: py42\n"
log = ("# Neu\n" + "- Zeile\n" * 400).encode()
for name, streamed in (("plain.zip", False), ("streamed.zip", True)):
    with open(sys.argv[1] + "/" + name, "wb") as f:
        with zipfile.ZipFile(Stream(f) if streamed else f, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("A/A.toc", toc)
            z.writestr("A/CHANGELOG.md", log, compresslevel=9)
            z.writestr("A/leer.txt", b"")
            z.writestr("A/roh.txt", b"roh", compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(sys.argv[1] + "/bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("A/A.toc", bytes(64 << 20))
)";
    test::run({"python3", "-c", script, path_to_utf8(dir.path())});
    std::string changelog = "# Neu\n";
    for (int i = 0; i < 400; ++i) changelog += "- Zeile\n";
    for (const char* name : {"plain.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        const std::string archive = test::read_file(dir / name);
        ASSERT_FALSE(archive.empty());
        EXPECT_EQ(read_zip_entry(archive, "A/leer.txt").error, ZipEntryError::none);
        EXPECT_EQ(read_zip_entry(archive, "A/roh.txt").bytes, "roh");
        const ArchiveFacts facts = read_archive_facts(archive);
        ASSERT_EQ(facts.error, "");
        EXPECT_EQ(facts.wago_id, "py42");
        EXPECT_EQ(facts.changelog, changelog);
        EXPECT_EQ(facts.changelog_type, "markdown");
    }
    const std::string bomb = test::read_file(dir / "bomb.zip");
    ASSERT_FALSE(bomb.empty());
    EXPECT_LT(bomb.size(), std::size_t{1} << 20);
    EXPECT_EQ(read_zip_entry(bomb, "A/A.toc").error, ZipEntryError::too_large);
    EXPECT_TRUE(read_archive_facts(bomb).error.ends_with("(zu groß: mehr als 16 MiB)"))
        << read_archive_facts(bomb).error;
}

// The value at `field` of the archive's first central directory record, replaced.
std::string with_directory_field(std::string archive, std::size_t field, std::uint32_t value) {
    const std::size_t record = archive.find("PK\x01\x02");
    std::string bytes;
    test::put32(bytes, value);
    archive.replace(record + field, 4, bytes);
    return archive;
}

TEST(ZipEntryBytes, InflatesWithinTheNamedSizeAndChecksTheResult) {
    constexpr std::size_t crc_field = 16, compressed_field = 20, size_field = 24;
    const std::string text = "## Interface: 110200\n" + std::string(3000, 'x') + "Ende\n";
    const std::string deflated = stored_zip({{"a", text, 0, true}});
    const std::string stored = stored_zip({{"a", text}});
    const auto size = static_cast<std::uint32_t>(text.size());
    // Zeros beyond the limit, deflated to a few dozen KiB.
    const std::string zeros(zip_entry_size_limit * 2, '\0');
    const std::string bomb = stored_zip({{"a", zeros, 0, true}});
    const std::string empty = stored_zip({{"a", "", 0, true}});
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    struct Case {
        const char* what;
        std::string archive;
        ZipEntryError error;
    };
    const Case cases[] = {
        {"stored", stored, ZipEntryError::none},
        {"deflated", deflated, ZipEntryError::none},
        {"deflated, empty", empty, ZipEntryError::none},
        {"not deflate at all", stored_zip({{"a", "kein Deflate", 8}}), ZipEntryError::corrupt},
        {"deflate cut short",
         with_directory_field(deflated, compressed_field,
                              static_cast<std::uint32_t>(test::raw_deflate(text).size() / 2)),
         ZipEntryError::corrupt},
        {"wrong CRC, deflated", with_directory_field(deflated, crc_field, test::zlib_crc(text) ^ 1),
         ZipEntryError::corrupt},
        {"wrong CRC, stored", with_directory_field(stored, crc_field, test::zlib_crc(text) ^ 1),
         ZipEntryError::corrupt},
        {"size says less", with_directory_field(deflated, size_field, size - 1),
         ZipEntryError::corrupt},
        {"size says more", with_directory_field(deflated, size_field, size + 1),
         ZipEntryError::corrupt},
        {"size says none", with_directory_field(deflated, size_field, 0), ZipEntryError::corrupt},
        {"bomb, honest size", bomb, ZipEntryError::too_large},
        {"bomb, small size", with_directory_field(bomb, size_field, 4096), ZipEntryError::corrupt},
        {"bomb, size at the limit",
         with_directory_field(bomb, size_field, static_cast<std::uint32_t>(zip_entry_size_limit)),
         ZipEntryError::corrupt},
        {"compressed size beyond the archive",
         with_directory_field(deflated, compressed_field, 1u << 30), ZipEntryError::broken},
        {"ZIP64 size", with_directory_field(deflated, size_field, 0xffffffffu),
         ZipEntryError::broken},
        {"another method", stored_zip({{"a", text, 14}}), ZipEntryError::compressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipEntryBytes read = read_zip_entry(c.archive, "a");
        EXPECT_EQ(read.error, c.error);
        if (c.error == ZipEntryError::none) {
            EXPECT_EQ(read.bytes, c.archive == empty ? std::string() : text);
        } else {
            EXPECT_EQ(read.bytes, "");
        }
    }
    // The limit a caller names holds for stored entries as for deflated ones.
    EXPECT_EQ(read_zip_entry(stored, "a", size - 1).error, ZipEntryError::too_large);
    EXPECT_EQ(read_zip_entry(deflated, "a", size - 1).error, ZipEntryError::too_large);
    EXPECT_EQ(read_zip_entry(deflated, "a", size).bytes, text);
}

TEST(ZipEntryBytes, ReadsStoredEntriesAndRefusesTheRest) {
    const std::string archive = stored_zip({{"a", "eins"}, {"b/c", ""}, {"d", "zwei", 8}});
    EXPECT_EQ(read_zip_entry(archive, "a").bytes, "eins");
    EXPECT_EQ(read_zip_entry(archive, "b/c").error, ZipEntryError::none);
    EXPECT_EQ(read_zip_entry(archive, "B/C").error, ZipEntryError::missing);
    EXPECT_EQ(read_zip_entry(archive, "d").error, ZipEntryError::corrupt);  // not deflate
    // Bytes put before the archive move every offset alike.
    EXPECT_EQ(read_zip_entry("PREFIX" + archive, "a").bytes, "eins");
    // A local header offset beyond the archive.
    std::string far = archive;
    const std::size_t directory = far.find("PK\x01\x02");
    far[directory + 42 + 3] = '\x7f';
    EXPECT_EQ(read_zip_entry(far, "a").error, ZipEntryError::broken);
    // A size beyond the archive's end.
    std::string big = archive;
    big[directory + 20 + 2] = '\x7f';
    big[directory + 24 + 2] = '\x7f';
    EXPECT_EQ(read_zip_entry(big, "a").error, ZipEntryError::broken);
    EXPECT_EQ(read_zip_entry("", "a").error, ZipEntryError::broken);
}

}  // namespace
}  // namespace kistel::upload
