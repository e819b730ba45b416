#include "upload/archive_facts.h"

#include <gtest/gtest.h>

#include <string>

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
        {stored_zip({{"A/A.toc", "deflated", 8}}),
         "TOC-Datei im Archiv nicht lesbar: A/A.toc (komprimiert; nur gespeicherte Einträge"},
        {shifted_header, "TOC-Datei im Archiv nicht lesbar: A/A.toc (beschädigt)"},
        {stored_zip({{"A/A.toc", "## Interface: 110200\n"}, {"A/CHANGELOG.md", "x", 8}}),
         "Änderungsliste im Archiv nicht lesbar: A/CHANGELOG.md (komprimiert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_start);
        EXPECT_TRUE(read_archive_facts(c.archive).error.starts_with(c.error_start))
            << read_archive_facts(c.archive).error;
    }
}

TEST(ZipEntryBytes, ReadsStoredEntriesAndRefusesTheRest) {
    const std::string archive = stored_zip({{"a", "eins"}, {"b/c", ""}, {"d", "zwei", 8}});
    EXPECT_EQ(read_zip_entry(archive, "a").bytes, "eins");
    EXPECT_EQ(read_zip_entry(archive, "b/c").error, ZipEntryError::none);
    EXPECT_EQ(read_zip_entry(archive, "B/C").error, ZipEntryError::missing);
    EXPECT_EQ(read_zip_entry(archive, "d").error, ZipEntryError::compressed);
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
