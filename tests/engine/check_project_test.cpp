#include "engine/check_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/pack_project.h"
#include "platform/file_ops.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The system's file operations with every slot that changes the disk refusing, counted.
struct ReadOnlyFiles {
    ReadOnlyFiles() {
        auto refuse = [this](std::error_code& error) {
            ++writes;
            error = std::make_error_code(std::errc::read_only_file_system);
        };
        files.create_new = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return no_file;
        };
        files.write = [refuse](FileHandle, const void*, std::size_t, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.write_at = [refuse](FileHandle, std::uint64_t, const void*, std::size_t,
                                  std::error_code& error) {
            refuse(error);
            return false;
        };
        files.sync = [refuse](FileHandle, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.open_append = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return AppendFile{};
        };
        files.truncate = [refuse](FileHandle, std::uint64_t, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.rename_no_replace = [refuse](const fs::path&, const fs::path&,
                                           std::error_code& error) {
            refuse(error);
            return false;
        };
        files.remove = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.sync_folder = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return false;
        };
        const auto open_read = files.open_read;
        files.open_read = [this, open_read](const fs::path& path, std::uint64_t& size,
                                            std::error_code& error) {
            opened.push_back(path.filename().string());
            return open_read(path, size, error);
        };
    }

    FileOps files = system_file_ops();
    int writes = 0;
    std::vector<std::string> opened;  // file names, in order
};

class CheckProject : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(source / "Demo.toc", "## Interface: 110000\nKern.lua\nUI.xml\n");
        write_file(source / "Kern.lua", "print(1)\n");
        write_file(source / "UI.xml", "<Ui><Script file=\"Teil.lua\"/></Ui>\n");
        write_file(source / "Teil.lua", "-- teil\n");
        write_file(source / "Bilder" / "a.tga", std::string(70000, 'x'));
    }

    PackOptions options() const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = "Demo";
        o.archive_root = root;
        return o;
    }

    TempDir tmp;
    fs::path source = tmp / "Demo";
    fs::path root = tmp / "Archiv";
};

TEST_F(CheckProject, JudgesWithoutAnyWriteAndListsWhatThePackWrites) {
    ReadOnlyFiles read_only;
    const CheckResult check = check_project(options(), read_only.files);
    ASSERT_TRUE(check.result.ok) << check.result.message;
    EXPECT_EQ(read_only.writes, 0);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(check.result.curseforge_ready);
    EXPECT_EQ(check.result.message, "Version v0001 würde erstellt (nur geprüft).");
    // The XML file was read to follow it; the large picture, which the checks do not
    // want, was only sized.
    EXPECT_NE(std::find(read_only.opened.begin(), read_only.opened.end(), "UI.xml"),
              read_only.opened.end());
    EXPECT_EQ(std::find(read_only.opened.begin(), read_only.opened.end(), "a.tga"),
              read_only.opened.end());

    const PackResult packed = pack_project(options());
    ASSERT_TRUE(packed.ok) << packed.message;
    const test::ParsedArchive written = test::parse_archive(test::read_file(packed.zip_path));
    ASSERT_EQ(written.problem, "");
    ASSERT_EQ(check.entries.size(), written.centrals.size());
    for (std::size_t i = 0; i < written.centrals.size(); ++i) {
        const test::CentralHeader& entry = written.centrals[i];
        EXPECT_EQ(check.entries[i].name, entry.name);
        EXPECT_EQ(check.entries[i].size, entry.size) << entry.name;
        EXPECT_EQ(check.entries[i].is_dir, entry.name.back() == '/');
    }
    EXPECT_EQ(check.result.file_count, packed.file_count);
    EXPECT_EQ(check.result.total_bytes, packed.total_bytes);
    EXPECT_EQ(check.result.zip_path, packed.zip_path);

    // The next check takes the version after the one just written, still writing nothing.
    const CheckResult next = check_project(options(), read_only.files);
    ASSERT_TRUE(next.result.ok) << next.result.message;
    EXPECT_EQ(next.result.version, 2);
    EXPECT_EQ(read_only.writes, 0);
}

TEST_F(CheckProject, FindsWhatTheFollowedFilesLackAndFailsAsTheRunWould) {
    fs::remove(source / "Teil.lua");
    const CheckResult missing = check_project(options());
    ASSERT_TRUE(missing.result.ok) << missing.result.message;
    EXPECT_FALSE(missing.result.curseforge_ready);
    ASSERT_EQ(missing.result.warnings.size(), 1u);
    EXPECT_NE(missing.result.warnings[0].find("Teil.lua"), std::string::npos)
        << missing.result.warnings[0];

    PackOptions gone = options();
    gone.source_dir = tmp / "fehlt";
    const CheckResult failed = check_project(gone);
    EXPECT_FALSE(failed.result.ok);
    EXPECT_EQ(failed.result.message, "Der Quellordner existiert nicht oder ist kein Ordner.");
    EXPECT_EQ(check_json(failed),
              "{\"ok\":false,\"message\":\"Der Quellordner existiert nicht oder ist kein "
              "Ordner.\"}");
}

TEST_F(CheckProject, StopsWhenAskedBetweenEntries) {
    for (int asks_before_stop : {1, 3, 5}) {
        SCOPED_TRACE(asks_before_stop);
        PackOptions stopped = options();
        int asked = 0;
        stopped.observer.cancelled = [&asked, asks_before_stop] {
            return ++asked >= asks_before_stop;
        };
        const CheckResult check = check_project(stopped);
        EXPECT_FALSE(check.result.ok);
        EXPECT_TRUE(check.result.cancelled);
        EXPECT_EQ(check.result.message, "Verpacken abgebrochen.");
        EXPECT_TRUE(check.entries.empty());
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(CheckProject, JsonCarriesTheEntriesAfterTheRunsKeys) {
    const CheckResult check = check_project(options());
    ASSERT_TRUE(check.result.ok);
    const std::string json = check_json(check);
    EXPECT_EQ(json.rfind("{\"ok\":true,", 0), 0u) << json;
    EXPECT_NE(json.find(",\"size\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find(",\"entries\":[{\"name\":\"Demo/\",\"size\":0},"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\":\"Demo/Bilder/a.tga\",\"size\":70000}"), std::string::npos)
        << json;
    EXPECT_EQ(json.substr(json.size() - 2), "]}");
}

}  // namespace
}  // namespace kistel
