#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/lock_wait.h"
#include "platform/utf8.h"
#include "tests/platform/test_window.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every test keeps its guards to itself: a name no other process uses (on Windows named
// objects are shared by the whole session) and, elsewhere, a lock folder of its own. A
// shared name and folder would let two of these tests, or a Kistel on the same desktop,
// hold each other's guard under `ctest -j`, and would leave lock files in the temp folder.
class InstanceGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::permissions(lock_folder.path(), fs::perms::owner_all);
        test::set_environment("XDG_RUNTIME_DIR", path_to_utf8(lock_folder.path()));
    }

    TempDir lock_folder;
    test::SavedEnvironment saved_runtime{"XDG_RUNTIME_DIR"};
    const std::string guard_name =
        "KistelSingleInstanceTest-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
};

TEST_F(InstanceGuard, SecondGuardOfTheSameNameSeesTheFirst) {
    SingleInstanceGuard first(guard_name);
    ASSERT_EQ(first.status(), InstanceStatus::only_instance);
    {
        SingleInstanceGuard second(guard_name);
        EXPECT_EQ(second.status(), InstanceStatus::already_running);
    }
    // The second guard held nothing: dropping it must leave the first one in charge.
    SingleInstanceGuard third(guard_name);
    EXPECT_EQ(third.status(), InstanceStatus::already_running);
}

TEST_F(InstanceGuard, ReleasedGuardCanBeTakenAgain) {
    { SingleInstanceGuard first(guard_name); }
    SingleInstanceGuard again(guard_name);
    EXPECT_EQ(again.status(), InstanceStatus::only_instance);
}

TEST_F(InstanceGuard, DifferentNamesDoNotMeet) {
    SingleInstanceGuard first(guard_name + "A");
    SingleInstanceGuard second(guard_name + "B");
    EXPECT_EQ(first.status(), InstanceStatus::only_instance);
    EXPECT_EQ(second.status(), InstanceStatus::only_instance);
}

// --- profile folder ------------------------------------------------------------------

#ifdef _WIN32
const char* const profile_variable = "USERPROFILE";
#else
const char* const profile_variable = "HOME";
#endif

// Sets or removes the profile variable for one test and puts the old value back after it.
class ProfileVariable : public ::testing::Test {
  protected:
    static void set(const std::optional<std::string>& utf8_value) {
        test::set_environment(profile_variable, utf8_value);
    }

  private:
    test::SavedEnvironment saved_{profile_variable};
};

TEST_F(ProfileVariable, KeepsEveryLetterOfTheFolder) {
#ifdef _WIN32
    const std::string folders[] = {"C:\\Users\\nutzer", "C:\\Users\\G\xC3\xA4ste",
                                   "D:\\Profile\\\xE6\x97\xA5\xE6\x9C\xAC"};
#else
    const std::string folders[] = {"/home/nutzer", "/home/G\xC3\xA4ste",
                                   "/srv/\xE6\x97\xA5\xE6\x9C\xAC"};
#endif
    for (const std::string& folder : folders) {
        set(folder);
        EXPECT_EQ(path_to_utf8(profile_folder()), folder);
    }
}

TEST_F(ProfileVariable, UnsetOrEmptyGivesNoFolder) {
    set(std::nullopt);
    EXPECT_TRUE(profile_folder().empty());
    set("");
    EXPECT_TRUE(profile_folder().empty());
}

// --- paths and UTF-8 on the real file system --------------------------------------------

TEST(Utf8OnDisk, UmlautNamesSurviveCreationAndListing) {
    TempDir dir;
    const std::string name =
        "\xC3\x9C"
        "bung f\xC3\xBCr G\xC3\xA4ste \xE2\x82\xAC.txt";
    write_file(dir / name, "x");
    std::error_code error;
    fs::directory_iterator entries(dir.path(), error);
    ASSERT_FALSE(error);
    ASSERT_NE(entries, fs::directory_iterator());
    EXPECT_EQ(path_to_utf8(entries->path().filename()), name);
    EXPECT_EQ(read_file(dir / name), "x");
}

TEST(Utf8OnDisk, JoinedPathsUseThePlatformSeparatorGenericFormUsesSlash) {
    const fs::path joined =
        path_from_utf8("G\xC3\xA4ste") / path_from_utf8("Addon") / path_from_utf8("a.lua");
#ifdef _WIN32
    EXPECT_EQ(path_to_utf8(joined), "G\xC3\xA4ste\\Addon\\a.lua");
    // Real UTF-16 inside, not the bytes of some ANSI code page.
    EXPECT_EQ(joined.native(), std::wstring(L"G\u00e4ste\\Addon\\a.lua"));
#else
    EXPECT_EQ(path_to_utf8(joined), "G\xC3\xA4ste/Addon/a.lua");
#endif
    EXPECT_EQ(generic_utf8(joined), "G\xC3\xA4ste/Addon/a.lua");
}

// --- error texts ----------------------------------------------------------------------

std::error_code failure_of_missing_file(const TempDir& dir) {
    std::error_code error;
    const auto size = fs::file_size(dir / "fehlt.txt", error);
    EXPECT_EQ(size, static_cast<std::uintmax_t>(-1));
    return error;
}

TEST(ErrorText, IsOneLineOfTheSystemsText) {
    TempDir dir;
    const std::error_code missing = failure_of_missing_file(dir);
    ASSERT_TRUE(missing);
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    for (const std::error_code& error : {missing, denied}) {
        const std::string text = error_text(error);
        ASSERT_FALSE(text.empty()) << error.value();
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), '\r');
        EXPECT_NE(text.back(), ' ');
    }
    EXPECT_NE(error_text(missing), error_text(denied));
}

#ifndef _WIN32
// The C library's texts in the language the settings give for messages, as UTF-8 though
// the program's own character type stays that of "C"; English where they give none.
TEST(ErrorText, FollowsTheUsersLanguageForMessages) {
    if (!fs::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo")) {
        GTEST_SKIP() << "the C library has no German texts here";
    }
    const test::SavedEnvironment all{"LC_ALL"};
    const test::SavedEnvironment language{"LANGUAGE"};
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    const std::error_code invalid = std::make_error_code(std::errc::invalid_argument);
    struct Case {
        const char* all;
        std::optional<std::string> language;
        const char* denied;
        const char* invalid;
    };
    const Case cases[] = {
        {"C.UTF-8", "de", "Keine Berechtigung", "Das Argument ist ung\xC3\xBCltig"},
        {"C", "de", "Permission denied", "Invalid argument"},  // "C" asks for no language
        {"C.UTF-8", std::nullopt, "Permission denied", "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all) + " " + c.language.value_or("-"));
        test::set_environment("LC_ALL", std::string(c.all));
        test::set_environment("LANGUAGE", c.language);
        use_system_message_language();
        EXPECT_EQ(error_text(denied), c.denied);
        EXPECT_EQ(error_text(invalid), c.invalid);
    }
    test::set_environment("LC_ALL", std::string("C"));
    use_system_message_language();
}
#endif

#ifdef _WIN32
TEST(ErrorText, Win32CodesComeFromTheSystemMessageTable) {
    const std::error_code not_found(2, std::system_category());  // ERROR_FILE_NOT_FOUND
    const std::error_code access(5, std::system_category());     // ERROR_ACCESS_DENIED
    const std::string text = error_text(not_found);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_NE(text, error_text(access));
    // The message table knows the code, so the text is not the runtime's fallback.
    EXPECT_EQ(text.find("nknown"), std::string::npos) << text;
}
#endif

// --- renaming without replacing -------------------------------------------------------

class RenameNoReplace : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path part = dir / "MyAddon-v0002.zip.part";
    void SetUp() override { write_file(part, "new archive"); }
};

TEST_F(RenameNoReplace, MovesToAFreeName) {
    const fs::path target = dir / "MyAddon-v0002.zip";
    std::error_code error;
    ASSERT_TRUE(rename_no_replace(part, target, error)) << error_text(error);
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(read_file(target), "new archive");
}

TEST_F(RenameNoReplace, NeverReplacesAnExistingFile) {
    const fs::path target = dir / "MyAddon-v0002.zip";
    write_file(target, "stored archive");
    std::error_code error;
    EXPECT_FALSE(rename_no_replace(part, target, error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(error_text(error).empty());
    EXPECT_EQ(read_file(target), "stored archive");
    EXPECT_EQ(read_file(part), "new archive");
}

TEST_F(RenameNoReplace, NameDifferingOnlyInCaseNeverReplacesTheStoredArchive) {
    const fs::path stored = dir / "myaddon-v0002.zip";
    write_file(stored, "stored archive");
    std::error_code ignored;
    const bool case_blind = fs::exists(dir / "MYADDON-V0002.ZIP", ignored);

    std::error_code error;
    const bool moved = rename_no_replace(part, dir / "MyAddon-v0002.zip", error);
    // On a file system that ignores case the two names are one file.
    if (case_blind) {
        EXPECT_FALSE(moved);
        EXPECT_TRUE(error);
        EXPECT_EQ(read_file(part), "new archive");
    } else {
        EXPECT_TRUE(moved) << error_text(error);
    }
    EXPECT_EQ(read_file(stored), "stored archive");
}

TEST_F(RenameNoReplace, MissingSourceIsAnError) {
    std::error_code error;
    EXPECT_FALSE(rename_no_replace(dir / "fehlt.part", dir / "fehlt.zip", error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(fs::exists(dir / "fehlt.zip"));
}

// --- the archive's file operations ---------------------------------------------------

TEST(SystemFileOps, CreateWriteSyncCloseAndRemove) {
    const FileOps& files = system_file_ops();
    TempDir dir;
    const fs::path path = dir / "a.zip.part";
    std::error_code error;
    const FileHandle file = files.create_new(path, error);
    ASSERT_NE(file, no_file) << error_text(error);
    ASSERT_TRUE(files.write(file, "header..data", 12, error)) << error_text(error);
    ASSERT_TRUE(files.write_at(file, 6, "::", 2, error)) << error_text(error);
    ASSERT_TRUE(files.write(file, "!", 1, error)) << error_text(error);  // still at the end
    EXPECT_TRUE(files.sync(file, error)) << error_text(error);
    EXPECT_TRUE(files.close(file, error)) << error_text(error);
    EXPECT_EQ(read_file(path), "header::data!");
    EXPECT_TRUE(files.sync_folder(dir.path(), error)) << error_text(error);

    EXPECT_TRUE(files.remove(path, error)) << error_text(error);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(files.remove(path, error));
    EXPECT_TRUE(error);
}

TEST(SystemFileOps, CreateNeverTruncatesAnExistingFile) {
    const FileOps& files = system_file_ops();
    TempDir dir;
    write_file(dir / "a.zip.part", "another run's bytes");
    std::error_code error;
    EXPECT_EQ(files.create_new(dir / "a.zip.part", error), no_file);
    EXPECT_TRUE(error);
    EXPECT_EQ(read_file(dir / "a.zip.part"), "another run's bytes");
}

// A positioned read takes its bytes where it is told and leaves the sequential reader
// where it was; at and past the end it gets nothing, and that is no error.
TEST(SystemFileOps, ReadAtLeavesTheReadPositionAlone) {
    const FileOps& files = system_file_ops();
    TempDir dir;
    write_file(dir / "a.zip", "0123456789");
    std::error_code error;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read(dir / "a.zip", size, error);
    ASSERT_NE(file, no_file) << error_text(error);
    EXPECT_EQ(size, 10u);
    char bytes[8] = {};
    std::size_t got = 0;
    ASSERT_TRUE(files.read(file, bytes, 2, got, error)) << error_text(error);
    EXPECT_EQ(std::string(bytes, got), "01");

    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    };
    for (const Case& c : {Case{7, 3, "789"}, Case{8, 5, "89"}, Case{0, 4, "0123"}, Case{10, 4, ""},
                          Case{1000, 4, ""}}) {
        SCOPED_TRACE(c.offset);
        got = 99;
        ASSERT_TRUE(files.read_at(file, c.offset, bytes, c.size, got, error)) << error_text(error);
        EXPECT_EQ(std::string(bytes, got), c.expected);
    }
    ASSERT_TRUE(files.read(file, bytes, 3, got, error)) << error_text(error);
    EXPECT_EQ(std::string(bytes, got), "234") << "the positioned reads moved the reader";
    EXPECT_TRUE(files.close(file, error)) << error_text(error);
}

// --- desktop ----------------------------------------------------------------------------

// The wait for a lock, against a scripted lock call: which tries it makes ("n" one that
// does not wait, "w" one that does), when it tells the caller it waits, how often it asks
// whether to give up, and what it ends with.
TEST(WaitForLock, TriesWaitsAsksAndEndsAsTheLockAnswers) {
    using enum LockAttempt;
    const std::error_code broken = std::make_error_code(std::errc::io_error);
    const std::error_code cancelled = std::make_error_code(std::errc::operation_canceled);
    struct Case {
        const char* what;
        std::vector<LockAttempt> answers;
        int give_up_at;  // the ask that says yes; 0: nobody can give up, -1: never yes
        bool taken;
        std::error_code error;
        const char* tries;
        int asks;
    };
    const Case cases[] = {
        {"free at once", {taken}, 0, true, {}, "n", 0},
        {"failing at once", {failed}, -1, false, broken, "n", 0},
        {"taken, then the system waits", {busy, taken}, 0, true, {}, "nw", 0},
        {"taken, then the waiting try fails", {busy, failed}, 0, false, broken, "nw", 0},
        {"free after two more tries", {busy, busy, busy, taken}, -1, true, {}, "nnnn", 2},
        {"given up on the second ask", {busy, busy, busy, busy}, 2, false, cancelled, "nnn", 2},
        {"failing while tried again", {busy, busy, failed}, -1, false, broken, "nnn", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tries;
        const TryLock try_lock = [&](bool wait, std::error_code& error) {
            tries += wait ? 'w' : 'n';
            if (tries.size() > c.answers.size()) return failed;  // a try too many
            const LockAttempt answer = c.answers[tries.size() - 1];
            if (answer == failed) error = broken;
            return answer;
        };
        int told = 0;
        int asks = 0;
        std::function<bool()> give_up;
        if (c.give_up_at != 0) give_up = [&] { return ++asks == c.give_up_at; };
        std::error_code error;
        EXPECT_EQ(wait_for_lock(
                      try_lock, [&] { ++told; }, give_up, error),
                  c.taken);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(told, c.answers.front() == busy ? 1 : 0);
        EXPECT_EQ(asks, c.asks);
    }
}

TEST(OpenInShell, RefusesEmptyTextAndMissingPaths) {
    TempDir dir;
    EXPECT_FALSE(open_in_shell(""));
    EXPECT_FALSE(open_in_shell(path_to_utf8(dir / "gibt es nicht")));
    EXPECT_FALSE(open_in_shell(path_to_utf8(dir / "G\xC3\xA4ste" / "fehlt.zip")));
}

// A bare name would be looked up on the search path and "scheme:" taken as a protocol;
// neither may start a program in place of opening a file or folder.
TEST(OpenInShell, RefusesNamesThatAreNoExistingPath) {
    for (const std::string text : {"cmd", "notepad", "https://example.invalid/",
                                   "mailto:nutzer@example.invalid", "shell:startup"}) {
        EXPECT_FALSE(open_in_shell(text)) << text;
    }
}

#ifdef _WIN32

// Opens a window of the desktop's file manager, so only where asked for (the Wine run).
TEST(OpenInShell, HandsAnExistingFolderWithUmlautsToTheShell) {
    if (std::getenv("KISTEL_TEST_SHELL_OPEN") == nullptr) {
        GTEST_SKIP() << "opens a file manager window; set KISTEL_TEST_SHELL_OPEN to run";
    }
    TempDir dir;
    const fs::path folder = dir / "G\xC3\xA4ste Ordner";
    fs::create_directories(folder);
    EXPECT_TRUE(open_in_shell(path_to_utf8(folder)));
}

// The title the second copy of the program looks for.
const std::string window_title = "Kistel";

TEST(RaiseWindow, NoWindowWithThatTitle) {
    EXPECT_FALSE(raise_window_titled("Kistel \xE2\x80\x93 kein solches Fenster"));
}

TEST(RaiseWindow, FindsRestoresAndRaisesTheOtherCopysWindow) {
    for (const auto start : {test::TestWindowStart::minimised, test::TestWindowStart::hidden}) {
        const bool minimised = start == test::TestWindowStart::minimised;
        SCOPED_TRACE(minimised ? "minimised" : "hidden");
        test::TestWindow window(window_title, start);
        if (!window.ok()) GTEST_SKIP() << "no window station to create a window in";
        const test::TestWindowState before = window.state();
        ASSERT_TRUE(before.exists);
        ASSERT_EQ(before.minimised, minimised);
        ASSERT_EQ(before.visible, minimised);

        ASSERT_TRUE(raise_window_titled(window_title));

        const test::TestWindowState after = window.state();
        EXPECT_TRUE(after.visible);
        EXPECT_FALSE(after.minimised);
        EXPECT_TRUE(after.foreground);
    }
}

// Only the whole title matches; a window whose title merely begins with it stays put.
TEST(RaiseWindow, TitleMatchesExactly) {
    test::TestWindow window("Kistel (alt)", test::TestWindowStart::minimised);
    if (!window.ok()) GTEST_SKIP() << "no window station to create a window in";
    EXPECT_FALSE(raise_window_titled(window_title));
    EXPECT_TRUE(window.state().minimised);
}

#endif

}  // namespace
}  // namespace kistel
