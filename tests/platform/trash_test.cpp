#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/run_program.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The real gio, with the user's data folder (and so the trash) inside the test's folder,
// on the same file system as the files it moves.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_program("gio").empty()) GTEST_SKIP() << "no gio here";
        test::set_environment("XDG_DATA_HOME", path_to_utf8(work / "data"));
        fs::create_directories(work / "data");
    }

    fs::path trashed(const std::string& name) const { return work / "data/Trash/files" / name; }

    test::SavedEnvironment saved_data{"XDG_DATA_HOME"};
    test::TempDir work;
};

TEST_F(TrashTest, MovesTheFileWhereItCanBeBroughtBack) {
    test::write_file(work / "Addon-v0001.zip", "PK-eins");
    std::string failure;
    ASSERT_TRUE(move_to_trash(work / "Addon-v0001.zip", failure)) << failure;
    EXPECT_FALSE(fs::exists(work / "Addon-v0001.zip"));
    EXPECT_EQ(test::read_file(trashed("Addon-v0001.zip")), "PK-eins");
    // Where it came from is kept with it.
    EXPECT_NE(test::read_file(work / "data/Trash/info/Addon-v0001.zip.trashinfo").find("Path="),
              std::string::npos);
}

// A link in the archive's place goes itself; what it leads to stays where it is.
TEST_F(TrashTest, ALinkIsMovedNotWhatItLeadsTo) {
    test::write_file(work / "fremd.txt", "nicht anfassen");
    std::error_code error;
    fs::create_symlink(work / "fremd.txt", work / "Addon-v0002.zip", error);
    ASSERT_FALSE(error) << error.message();
    std::string failure;
    ASSERT_TRUE(move_to_trash(work / "Addon-v0002.zip", failure)) << failure;
    EXPECT_EQ(test::read_file(work / "fremd.txt"), "nicht anfassen");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trashed("Addon-v0002.zip"))));
}

// A name that starts with "-" is no option, and a file that is not there fails without
// anything else being touched.
TEST_F(TrashTest, OddNamesAndMissingFiles) {
    const fs::path dashed = work / "-rf";
    test::write_file(dashed, "x");
    std::string failure;
    ASSERT_TRUE(move_to_trash(dashed, failure)) << failure;
    EXPECT_TRUE(fs::exists(trashed("-rf")));

    test::write_file(work / "bleibt.zip", "PK");
    EXPECT_FALSE(move_to_trash(work / "fehlt.zip", failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_TRUE(fs::exists(work / "bleibt.zip"));
}

// Without gio nothing is deleted instead.
TEST(Trash, WithoutGioTheFileStays) {
    const test::SavedEnvironment saved_path{"PATH"};
    const test::TempDir work;
    test::write_file(work / "Addon-v0001.zip", "PK");
    test::set_environment("PATH", path_to_utf8(work / "leer"));
    std::string failure;
    EXPECT_FALSE(move_to_trash(work / "Addon-v0001.zip", failure));
    EXPECT_NE(failure.find("gio ist nicht installiert"), std::string::npos) << failure;
    EXPECT_TRUE(fs::exists(work / "Addon-v0001.zip"));
}
#endif

}  // namespace
}  // namespace kistel
