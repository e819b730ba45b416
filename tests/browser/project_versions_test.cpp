#include "browser/project_versions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::string line(int version, const std::string& date, bool addon, bool ready, int warnings) {
    return "{\"version\":" + std::to_string(version) + ",\"date\":\"" + date +
           "\",\"wow_addon\":" + (addon ? "true" : "false") +
           ",\"curseforge_ready\":" + (ready ? "true" : "false") +
           ",\"warnings\":" + std::to_string(warnings) + "}\n";
}

TEST(ProjectVersions, HistoryAndArchivesNewestFirstWithTheirVerdicts) {
    const TempDir folder;
    write_file(folder / "history.jsonl",
               line(1, "2026-01-01 10:00:00", true, false, 2) + "kein JSON\n" +
                   line(2, "2026-01-02 10:00:00", true, true, 0) +
                   // Logged again later (an archive's line recovered first): the last counts.
                   line(3, "2026-01-03 10:00:00", false, false, 0) +
                   line(3, "2026-01-03 11:00:00", false, false, 1) +
                   line(5, "2026-01-05 10:00:00", true, true, 0) + "\n");
    for (const char* zip : {"P-v0001.zip", "P-v0002.zip", "P-v0003.zip", "P-v0004.zip", "P-v7.zip",
                            "Q-v0009.zip", "P-v0008.ZIP"}) {
        write_file(folder / zip, "PK");
    }
    const std::vector<StoredVersion> versions = project_versions(folder.path(), "P");
    ASSERT_EQ(versions.size(), 5u);
    const struct {
        std::int32_t version;
        const char* zip;
        const char* verdict;
    } expected[] = {
        {5, "", "fehlt"},
        {4, "P-v0004.zip", "ohne Verlauf"},
        {3, "P-v0003.zip", "kein WoW-Addon, 1 Hinweis"},
        {2, "P-v0002.zip", "OK"},
        {1, "P-v0001.zip", "Warnung, 2 Hinweise"},
    };
    for (std::size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(versions[i].version, expected[i].version);
        EXPECT_EQ(versions[i].zip, expected[i].zip);
        EXPECT_EQ(version_verdict(versions[i]), expected[i].verdict);
    }
    EXPECT_EQ(versions[2].date, "2026-01-03 11:00:00");
    EXPECT_EQ(missing_newest(versions), 5);
    EXPECT_EQ(versions_text(versions),
              "Versionen:\n  v0005  2026-01-05 10:00:00  fehlt\n  v0004  ohne Verlauf\n"
              "  v0003  2026-01-03 11:00:00  kein WoW-Addon, 1 Hinweis\n"
              "  v0002  2026-01-02 10:00:00  OK\n"
              "  v0001  2026-01-01 10:00:00  Warnung, 2 Hinweise");
    EXPECT_EQ(missing_newest_text(versions),
              "v0005 fehlt: Der Verlauf nennt diese Version, ihr Archiv liegt nicht mehr im "
              "Archivordner.");

    fs::remove(folder / "history.jsonl");
    const std::vector<StoredVersion> archives_only = project_versions(folder.path(), "P");
    ASSERT_EQ(archives_only.size(), 4u);
    EXPECT_EQ(missing_newest(archives_only), std::nullopt);
    EXPECT_EQ(missing_newest_text(archives_only), "");
    EXPECT_EQ(versions_text({}), "");
    EXPECT_TRUE(project_versions(folder / "fehlt", "P").empty());
}

// A history that is a link is another folder's: it is not read.
TEST(ProjectVersions, AHistoryLinkIsNotFollowed) {
    const TempDir folder;
    const TempDir elsewhere;
    write_file(elsewhere / "history.jsonl", line(9, "2026-01-09 10:00:00", true, true, 0));
    std::error_code error;
    fs::create_symlink(elsewhere / "history.jsonl", folder / "history.jsonl", error);
    if (error) GTEST_SKIP() << "no links here: " << error.message();
    write_file(folder / "P-v0001.zip", "PK");
    const std::vector<StoredVersion> versions = project_versions(folder.path(), "P");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].version, 1);
    EXPECT_FALSE(versions[0].logged);
}

}  // namespace
}  // namespace kistel
