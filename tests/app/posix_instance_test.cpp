#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "platform/utf8.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char* const guard_name = "KistelSingleInstance";

// Every test chooses its own lock folder through the environment, so a running Kistel
// or another test run cannot interfere.
class InstanceGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(temp);
        test::set_environment("TMPDIR", path_to_utf8(temp));
    }

    void use_runtime_dir() { test::set_environment("XDG_RUNTIME_DIR", path_to_utf8(runtime)); }
    void use_temp_fallback() { test::set_environment("XDG_RUNTIME_DIR", std::nullopt); }

    // The fallback folder's name "kistel-<uid>": learnt from a first guard.
    fs::path fallback_folder() {
        { SingleInstanceGuard probe(guard_name); }
        for (const auto& entry : fs::directory_iterator(temp)) {
            if (path_to_utf8(entry.path().filename()).rfind("kistel-", 0) == 0) return entry.path();
        }
        ADD_FAILURE() << "no kistel-<uid> folder below " << path_to_utf8(temp);
        return {};
    }

    test::SavedEnvironment saved_runtime{"XDG_RUNTIME_DIR"};
    test::SavedEnvironment saved_temp{"TMPDIR"};
    TempDir dir;
    const fs::path runtime = dir.path() / "run";
    const fs::path temp = dir.path() / "tmp";
};

TEST_F(InstanceGuardTest, SecondGuardSeesTheFirstUntilItIsGone) {
    use_runtime_dir();
    auto first = std::make_unique<SingleInstanceGuard>(guard_name);
    EXPECT_EQ(first->status(), InstanceStatus::only_instance);
    EXPECT_TRUE(fs::exists(runtime / "KistelSingleInstance.lock"));
    {
        SingleInstanceGuard second(guard_name);
        EXPECT_EQ(second.status(), InstanceStatus::already_running);
    }
    // The refused second guard must not have released the first one's lock.
    {
        SingleInstanceGuard third(guard_name);
        EXPECT_EQ(third.status(), InstanceStatus::already_running);
    }
    first.reset();
    SingleInstanceGuard after(guard_name);
    EXPECT_EQ(after.status(), InstanceStatus::only_instance);
}

TEST_F(InstanceGuardTest, OtherNamesDoNotBlockEachOther) {
    use_runtime_dir();
    SingleInstanceGuard first(guard_name);
    SingleInstanceGuard other("AndereAnwendung");
    EXPECT_EQ(first.status(), InstanceStatus::only_instance);
    EXPECT_EQ(other.status(), InstanceStatus::only_instance);
}

TEST_F(InstanceGuardTest, WithoutRuntimeDirAPrivateFolderBelowTempIsUsed) {
    use_temp_fallback();
    const fs::path folder = fallback_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);

    SingleInstanceGuard first(guard_name);
    SingleInstanceGuard second(guard_name);
    EXPECT_EQ(first.status(), InstanceStatus::only_instance);
    EXPECT_EQ(second.status(), InstanceStatus::already_running);
    EXPECT_TRUE(fs::exists(folder / "KistelSingleInstance.lock"));
}

TEST_F(InstanceGuardTest, PlantedOrOpenFallbackFolderIsNotTrusted) {
    use_temp_fallback();
    const fs::path folder = fallback_folder();
    ASSERT_FALSE(folder.empty());
    fs::remove_all(folder);

    // A link someone put where our folder belongs.
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, folder);
    {
        SingleInstanceGuard guard(guard_name);
        EXPECT_EQ(guard.status(), InstanceStatus::no_guard);
        EXPECT_FALSE(fs::exists(elsewhere / "KistelSingleInstance.lock"));
    }
    fs::remove(folder);

    // A real folder that others may enter and write to.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    SingleInstanceGuard guard(guard_name);
    EXPECT_EQ(guard.status(), InstanceStatus::no_guard);
}

TEST_F(InstanceGuardTest, SharedRuntimeDirFallsBackToThePrivateFolder) {
    fs::permissions(runtime, fs::perms::all);  // world-writable: not a private runtime folder
    use_runtime_dir();
    SingleInstanceGuard guard(guard_name);
    EXPECT_EQ(guard.status(), InstanceStatus::only_instance);
    EXPECT_FALSE(fs::exists(runtime / "KistelSingleInstance.lock"));
}

TEST_F(InstanceGuardTest, LinkedLockFileIsNotFollowed) {
    use_runtime_dir();
    const fs::path target = dir.path() / "target";
    test::write_file(target, "fremd");
    fs::create_symlink(target, runtime / "KistelSingleInstance.lock");
    SingleInstanceGuard guard(guard_name);
    EXPECT_EQ(guard.status(), InstanceStatus::no_guard);
    EXPECT_EQ(test::read_file(target), "fremd");
}

}  // namespace
}  // namespace kistel
