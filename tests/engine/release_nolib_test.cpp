// The archive without libraries a release writes for "enable-nolib-creation", and the
// keywords inside a fetched library, which get the library's own revision.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/pack_project.h"
#include "engine/release_nolib.h"
#include "history/history_line.h"
#include "platform/file_ops.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/support/repository_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"
#include "write/release_build.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::central_names;
using test::entry_data;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(NolibArchive, NamedBesideTheArchive) {
    EXPECT_EQ(nolib_zip_path(fs::path("/a/Mein Addon-v0007.zip")),
              fs::path("/a/Mein Addon-v0007-nolib.zip"));
}

TEST(LibraryValues, TheLibrarysRevisionNeverTheAddons) {
    addon::ReleaseValues run;
    run.version = "v2.0";
    run.hash = run.revision = "a1";
    run.abbreviated_hash = "a1";
    run.author = "Addon Author";
    run.date_iso = "2027-01-01T00:00:00Z";
    run.build_date_iso = "2027-01-03T00:00:00Z";
    run.alpha = true;
    struct Case {
        PackedExternal library;
        std::string version, revision, hash, abbreviated;
    };
    const std::string git_hash = "0123456789abcdef0123456789abcdef01234567";
    const Case cases[] = {
        {{"Libs/A", "https://a", git_hash, false, "1.2"}, "1.2", git_hash, git_hash, "0123456"},
        {{"Libs/B", "svn://b", "r1234", false, ""}, "", "1234", "", ""},
        {{"Libs/C", "https://c", "", false, ""}, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.path);
        const addon::ReleaseValues values = library_values(c.library, run);
        EXPECT_EQ(values.version, c.version);
        EXPECT_EQ(values.revision, c.revision);
        EXPECT_EQ(values.hash, c.hash);
        EXPECT_EQ(values.abbreviated_hash, c.abbreviated);
        EXPECT_EQ(values.author, "");
        EXPECT_EQ(values.date_iso, "");
        EXPECT_EQ(values.file_hash, "");
        EXPECT_EQ(values.build_date_iso, run.build_date_iso);
        EXPECT_TRUE(values.alpha);
    }
}

// A release build writes its files anew in the one read that writes them: each source
// file is opened and read as often as without it, small ones and one the writer would
// stream alike, and the archive holds them rewritten.
TEST(ReleaseReads, EachFileReadAsOftenAsWithoutTheReleaseBuild) {
    TempDir tmp;
    const fs::path source = tmp / "MyAddon";
    write_file(source / "MyAddon.toc",
               "## Interface: 110002\n## Version: @project-version@\nCore.lua\nUi.xml\n");
    write_file(source / "Core.lua", "--@debug@\nprint(1)\n--@end-debug@\n");
    write_file(source / "Ui.xml",
               "<Ui>\n<!--@debug@-->\n<Script file=\"D.lua\"/>\n<!--@end-debug@-->\n</Ui>\n");
    std::string big = "local v = '@project-version@'\n";
    while (big.size() < (24u << 20)) big += "local t = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }\n";
    write_file(source / "Data.lua", big);

    struct Counts {
        std::mutex mutex;
        std::map<std::string, int> opens;
        std::uint64_t bytes = 0;
    };
    auto counted_run = [&](bool release, Counts& counts) {
        FileOps files = system_file_ops();
        const auto open_read = files.open_read;
        const auto read = files.read;
        files.open_read = [&counts, open_read](const fs::path& path, std::uint64_t& size,
                                               std::error_code& error) {
            const FileHandle handle = open_read(path, size, error);
            const std::lock_guard lock(counts.mutex);
            counts.opens[path_to_utf8(path.filename())] += 1;
            return handle;
        };
        files.read = [&counts, read](FileHandle file, void* data, std::size_t size,
                                     std::size_t& got, std::error_code& error) {
            const bool ok = read(file, data, size, got, error);
            const std::lock_guard lock(counts.mutex);
            counts.bytes += got;
            return ok;
        };
        PackOptions options;
        options.source_dir = source;
        options.project_name = "MyAddon";
        options.archive_root = tmp / (release ? "Release" : "Plain");
        options.apply_keywords = release;
        return pack_project(options, files);
    };
    Counts plain_counts;
    Counts release_counts;
    const PackResult plain = counted_run(false, plain_counts);
    const PackResult release = counted_run(true, release_counts);
    ASSERT_TRUE(plain.ok) << plain.message;
    ASSERT_TRUE(release.ok) << release.message;
    for (const char* file : {"Core.lua", "Ui.xml", "Data.lua", "MyAddon.toc"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(release_counts.opens[file], plain_counts.opens[file]);
        EXPECT_EQ(plain_counts.opens[file], 1);
    }
    EXPECT_EQ(release_counts.bytes, plain_counts.bytes);
    EXPECT_EQ(entry_data(release.zip_path, "MyAddon/Core.lua"),
              "--[===[@debug@\nprint(1)\n--@end-debug@]===]\n");
    EXPECT_EQ(entry_data(release.zip_path, "MyAddon/Ui.xml"),
              "<Ui>\n<!--@debug@\n<Script file=\"D.lua\"/>\n@end-debug@-->\n</Ui>\n");
    const std::string data = entry_data(release.zip_path, "MyAddon/Data.lua");
    EXPECT_EQ(data.substr(0, 20), "local v = 'v0001'\nlo");
    EXPECT_EQ(data.size(), big.size() - std::string("@project-version@").size() + 5);
    EXPECT_EQ(release.rewritten_files,
              (std::vector<std::string>{"MyAddon/MyAddon.toc", "MyAddon/Core.lua",
                                        "MyAddon/Data.lua", "MyAddon/Ui.xml"}));
}

class NolibRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have("git")) GTEST_SKIP() << "git is not installed";
        library = tmp / "LibStubRepo";
        source = tmp / "MyAddon";
        for (const fs::path& repository : {library, source}) {
            fs::create_directories(repository);
            test::run({"git", "init", "-q"}, repository);
        }
        write_file(library / "LibStub.lua",
                   "-- @project-hash@ @project-version@ @project-author@\n");
        write_file(library / "LibStub.toc", "## Interface: 110002\nLibStub.lua\n");
        commit(library);
        test::run({"git", "tag", "1.0.2"}, library);
        library_hash =
            std::string(trim_white_space(test::run({"git", "rev-parse", "HEAD"}, library)));
    }

    static void commit(const fs::path& repository) {
        test::run({"git", "add", "-A"}, repository);
        test::run({"git", "-c", "commit.gpgSign=false", "commit", "-q", "-m", "c"}, repository);
    }

    PackOptions release() const {
        PackOptions options;
        options.source_dir = source;
        options.project_name = "MyAddon";
        options.archive_root = tmp / "Archiv";
        options.externals_cache = tmp / "cache";
        options.allow_local_externals = true;
        options.apply_keywords = true;
        return options;
    }

    TempDir tmp;
    fs::path library;
    fs::path source;
    std::string library_hash;
};

TEST_F(NolibRelease, SecondArchiveWithoutLibrariesAndNoLibStripBlocks) {
    write_file(source / ".pkgmeta",
               "enable-nolib-creation: yes\nexternals:\n  Libs/LibStub:\n    url: " +
                   test::file_url(library) + "\n    tag: 1.0.2\n");
    write_file(source / "MyAddon.toc",
               "## Interface: 110002\n## Version: @project-version@\n#@no-lib-strip@\n"
               "Libs\\LibStub\\LibStub.lua\n#@end-no-lib-strip@\nLibs\\LibStub\\LibStub.lua\n"
               "Core.lua\nUi.xml\n");
    write_file(source / "Core.lua",
               "-- @project-hash@\n--@no-lib-strip@\nlocal lib = true\n--@end-no-lib-strip@\n"
               "print(1)\n");
    write_file(source / "Ui.xml",
               "<Ui>\n<!--@no-lib-strip@-->\n<Script file=\"Libs\\LibStub\\LibStub.lua\"/>\n"
               "<!--@end-no-lib-strip@-->\n</Ui>\n");
    write_file(source / "Libs/Own.lua", "own()\n");
    commit(source);
    const std::string addon_hash =
        std::string(trim_white_space(test::run({"git", "rev-parse", "HEAD"}, source)));

    const PackResult result = pack_project(release());
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.externals.size(), 1u);
    // The library's keywords come from its own checkout; what it does not tell stays.
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Libs/LibStub/LibStub.lua"),
              "-- " + library_hash + " 1.0.2 @project-author@\n");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"),
              "-- " + addon_hash +
                  "\n--@no-lib-strip@\nlocal lib = true\n--@end-no-lib-strip@\n"
                  "print(1)\n");
    EXPECT_TRUE(result.curseforge_ready);

    const fs::path nolib = result.project_dir / "MyAddon-v0001-nolib.zip";
    EXPECT_EQ(result.nolib_zip_path, nolib);
    ASSERT_TRUE(fs::exists(nolib));
    EXPECT_EQ(central_names(nolib),
              (std::vector<std::string>{"MyAddon/", "MyAddon/CHANGELOG.md", "MyAddon/Core.lua",
                                        "MyAddon/Libs/", "MyAddon/Libs/Own.lua",
                                        "MyAddon/MyAddon.toc", "MyAddon/Ui.xml"}));
    EXPECT_EQ(entry_data(nolib, "MyAddon/MyAddon.toc"),
              "## Interface: 110002\n## Version: " + result.release_version +
                  "\nLibs\\LibStub\\LibStub.lua\nCore.lua\nUi.xml\n");
    EXPECT_EQ(entry_data(nolib, "MyAddon/Core.lua"), "-- " + addon_hash + "\nprint(1)\n");
    EXPECT_EQ(entry_data(nolib, "MyAddon/Ui.xml"), "<Ui>\n</Ui>\n");

    // The library the TOC still loads outside the block is missing there: a note, and the
    // archive stays ready.
    const auto note = std::find_if(result.findings.begin(), result.findings.end(),
                                   [](const ReportedFinding& f) { return f.kind == "nolib_note"; });
    ASSERT_NE(note, result.findings.end());
    EXPECT_FALSE(note->blocking);
    EXPECT_EQ(note->file, "MyAddon-v0001-nolib.zip");
    EXPECT_NE(note->text.find("Libs/LibStub/LibStub.lua"), std::string::npos) << note->text;

    const std::string history = read_file(result.project_dir / "history.jsonl");
    EXPECT_EQ(parse_history_line(history).nolib_zip, "MyAddon-v0001-nolib.zip");

    // Without the release build, or with "no", there is none.
    PackOptions plain = release();
    plain.apply_keywords = false;
    const PackResult unreleased = pack_project(plain);
    ASSERT_TRUE(unreleased.ok) << unreleased.message;
    EXPECT_TRUE(unreleased.nolib_zip_path.empty());
    EXPECT_FALSE(fs::exists(unreleased.project_dir / "MyAddon-v0002-nolib.zip"));
    write_file(source / ".pkgmeta", "enable-nolib-creation: no\nexternals:\n  Libs/LibStub: " +
                                        test::file_url(library) + "\n");
    const PackResult refused = pack_project(release());
    ASSERT_TRUE(refused.ok) << refused.message;
    EXPECT_TRUE(refused.nolib_zip_path.empty());
    EXPECT_FALSE(fs::exists(refused.project_dir / "MyAddon-v0003-nolib.zip"));
    EXPECT_EQ(refused.unread_keys, std::vector<std::string>{});
}

// A stop asked for once the archive is in its place ends the second one: the archive
// stays, finished and ready, and the second is not written, part file and all.
TEST_F(NolibRelease, AStopAfterTheArchiveLeavesTheSecondUnwritten) {
    write_file(source / ".pkgmeta",
               "enable-nolib-creation: yes\nexternals:\n  Libs/LibStub:\n    url: " +
                   test::file_url(library) + "\n    tag: 1.0.2\n");
    write_file(source / "MyAddon.toc", "## Interface: 110002\nCore.lua\n");
    for (int i = 0; i < 50; ++i) write_file(source / ("Core" + std::to_string(i) + ".lua"), "x\n");
    write_file(source / "Core.lua", "print(1)\n");
    commit(source);
    PackOptions options = release();
    const fs::path archive = options.archive_root / "MyAddon/MyAddon-v0001.zip";
    int asked_after = 0;
    options.observer.cancelled = [&] {
        if (!fs::exists(archive)) return false;
        ++asked_after;
        return true;
    };
    const PackResult result = pack_project(options);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.zip_path, archive);
    EXPECT_GT(asked_after, 0);
    EXPECT_TRUE(result.nolib_zip_path.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(result.project_dir)) {
        left.push_back(path_to_utf8(entry.path().filename()));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".kistel.lock", "MyAddon-v0001.zip", "history.jsonl"}));
    const auto note = std::find_if(result.findings.begin(), result.findings.end(),
                                   [](const ReportedFinding& f) { return f.kind == "nolib_note"; });
    ASSERT_NE(note, result.findings.end());
    EXPECT_EQ(note->text,
              "Archiv ohne Bibliotheken MyAddon-v0001-nolib.zip: nicht geschrieben, das Verpacken "
              "wurde abgebrochen");
}

// A library's TOC file gets the library's values, never the addon's commit, whether it
// stays inside the addon (written with the other files) or a move makes it a top folder of
// its own (written as its load check begins); what its checkout does not tell stays.
TEST_F(NolibRelease, ALibrarysTocKeepsTheLibrarysValues) {
    const std::string library_toc =
        "## Interface: 110002\n## X-Rev: @file-abbreviated-hash@\n## X-Hash: @project-hash@\n"
        "## X-Date: @file-date-iso@\nLibStub.lua\n";
    write_file(library / "LibStub.toc", library_toc);
    commit(library);
    test::run({"git", "tag", "1.0.3"}, library);
    const std::string hash =
        std::string(trim_white_space(test::run({"git", "rev-parse", "HEAD"}, library)));
    write_file(source / "MyAddon.toc",
               "## Interface: 110002\n## X-Rev: @file-abbreviated-hash@\n## X-Hash: "
               "@project-hash@\nCore.lua\n");
    write_file(source / "Core.lua", "-- @file-hash@\n");
    commit(source);
    const std::string addon_hash =
        std::string(trim_white_space(test::run({"git", "rev-parse", "HEAD"}, source)));
    const std::string addon_rev =
        std::string(trim_white_space(test::run({"git", "rev-parse", "--short", "HEAD"}, source)));
    ASSERT_NE(hash, addon_hash);

    struct Place {
        const char* move;  // the package file's move-folders; empty: none
        const char* toc;   // the library's TOC in the archive
        // Named as keeping file keywords: a TOC at a top folder's top, which the game reads.
        std::set<std::string> named;
    };
    const Place places[] = {
        {"", "MyAddon/Libs/LibStub/LibStub.toc", {}},
        {"move-folders:\n  MyAddon/Libs/LibStub: LibStub\n",
         "LibStub/LibStub.toc",
         {"LibStub/LibStub.toc"}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.toc);
        write_file(source / ".pkgmeta",
                   "externals:\n  Libs/LibStub:\n    url: " + test::file_url(library) +
                       "\n    tag: 1.0.3\n" + place.move);
        const PackResult result = pack_project(release());
        ASSERT_TRUE(result.ok) << result.message;
        ASSERT_EQ(result.externals.size(), 1u);
        EXPECT_EQ(entry_data(result.zip_path, place.toc),
                  "## Interface: 110002\n## X-Rev: @file-abbreviated-hash@\n## X-Hash: " + hash +
                      "\n## X-Date: @file-date-iso@\nLibStub.lua\n");
        EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon.toc"),
                  "## Interface: 110002\n## X-Rev: " + addon_rev + "\n## X-Hash: " + addon_hash +
                      "\nCore.lua\n");
        EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"), "-- " + addon_hash + "\n");
        // The addon's TOC no longer holds any to name.
        std::vector<std::string> named;
        for (const ReportedFinding& finding : result.findings) {
            if (finding.text.find("@file-") == std::string::npos) continue;
            named.insert(named.end(), finding.files.begin(), finding.files.end());
            if (finding.files.empty()) named.push_back(finding.file);
        }
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), place.named);
    }
}

}  // namespace
}  // namespace kistel
