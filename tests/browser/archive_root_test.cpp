// The archive root's default and the hand-over of folders and files to the desktop.

#include "browser/archive_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_open.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

#ifdef _WIN32
constexpr const char* profile_variable = "USERPROFILE";
constexpr const char* separator = "\\";
#else
constexpr const char* profile_variable = "HOME";
constexpr const char* separator = "/";
#endif

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingDirectory() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

// --- default_archive_root -----------------------------------------------------------------

TEST(DefaultArchiveRoot, ProfileFolderJoinedWithKistelArchiv) {
    test::SavedEnvironment saved(profile_variable);
    TempDir dir;
    struct Case {
        std::string profile;
        std::string expected;
    };
    const std::string nutzer = path_to_utf8(dir / "nutzer");
    const std::string gaeste = path_to_utf8(dir / "Gäste");
    std::vector<Case> cases = {
        {nutzer, nutzer + separator + "Kistel-Archiv"},
        {gaeste, gaeste + separator + "Kistel-Archiv"},
        {nutzer + "/", nutzer + "/Kistel-Archiv"},  // a separator at the end is not doubled
    };
#ifdef _WIN32
    cases.push_back({nutzer + "\\", nutzer + "\\Kistel-Archiv"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        test::set_environment(profile_variable, c.profile);
        const fs::path root = default_archive_root();
        EXPECT_EQ(path_to_utf8(root), c.expected);
        EXPECT_FALSE(fs::exists(root));  // only computed, never created
    }
}

TEST(DefaultArchiveRoot, WithoutProfileFolderUsesWorkingDirectory) {
    test::SavedEnvironment saved(profile_variable);
    TempDir dir;
    WorkingDirectory here(dir.path());
    for (const std::optional<std::string>& profile :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        test::set_environment(profile_variable, profile);
        const fs::path root = default_archive_root();
        EXPECT_TRUE(fs::equivalent(root.parent_path(), dir.path()));
        EXPECT_EQ(path_to_utf8(root.filename()), "Kistel-Archiv");
        EXPECT_FALSE(fs::exists(root));
    }
}

// --- open_in_shell --------------------------------------------------------------------------

// A stand-in opener first on PATH: it writes its arguments, NUL-separated, to "args" and
// then waits until the test creates "release", so a caller that waited for it would be
// caught still waiting.
class OpenInShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "Windows hands paths to ShellExecuteW, not to xdg-open";
#endif
        bin = tools / "bin";
        install_opener(
            "#!/bin/sh\n"
            "dir=\"$(dirname \"$0\")\"\n"
            "printf '%s\\0' \"$@\" > \"$dir/args.tmp\" && mv \"$dir/args.tmp\" \"$dir/args\"\n"
            "i=0\n"
            "while [ ! -e \"$dir/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
            ": > \"$dir/done\"\n",
            fs::perms::owner_all);
        // The desktop's handler for folders as this machine's xdg-mime would name it must
        // not decide these tests: the stand-in names none.
        write_file(bin / "xdg-mime", "#!/bin/sh\n");
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
        test::set_environment("PATH", path_to_utf8(bin) + ":" + saved_path_text);
    }

    void install_opener(const std::string& script, fs::perms perms) {
        write_file(bin / "xdg-open", script);
        fs::permissions(bin / "xdg-open", perms);
    }

    static bool wait_for(const fs::path& file) {
        for (int i = 0; i < 600; ++i) {
            if (fs::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // What the stand-in was called with; empty when it never ran.
    std::vector<std::string> recorded_arguments() {
        if (!wait_for(bin / "args")) return {};
        const std::string bytes = test::read_file(bin / "args");
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos;
             start = end + 1) {
            arguments.push_back(bytes.substr(start, end - start));
        }
        return arguments;
    }

    void finish_opener() {
        write_file(bin / "release", "");
        EXPECT_TRUE(wait_for(bin / "done"));
        fs::remove(bin / "args");
        fs::remove(bin / "release");
        fs::remove(bin / "done");
    }

    TempDir tools;
    TempDir data;
    fs::path bin;
    test::SavedEnvironment saved_path{"PATH"};
    test::SavedEnvironment saved_data_home{"XDG_DATA_HOME"};
    test::SavedEnvironment saved_data_dirs{"XDG_DATA_DIRS"};
    test::SavedEnvironment saved_desktop{"XDG_CURRENT_DESKTOP"};
    std::string saved_path_text = test::get_environment("PATH").value_or("/usr/bin:/bin");
};

TEST_F(OpenInShellTest, HandsTheAbsolutePathOverAsOneArgument) {
    const std::vector<std::string> names = {
        "plain.zip",
        "with space.zip",
        "quote\"and'apostrophe",
        "$(touch injected)",
        "semi;colon",
        "back`tick`",
        "Gäste Ärger",
        "star*?[x]",
        "-n",
        "--help",
        "new\nline",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const fs::path file = data / name;
        write_file(file, "x");
        ASSERT_TRUE(open_in_shell(path_to_utf8(file)));
        EXPECT_EQ(recorded_arguments(), std::vector<std::string>{path_to_utf8(file)});
        finish_opener();
    }
    EXPECT_FALSE(fs::exists(data / "injected"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST_F(OpenInShellTest, RelativeNamesAreMadeAbsoluteSoNoneIsReadAsOption) {
    fs::create_directory(data / "-folder");
    write_file(data / "-v.zip", "x");
    WorkingDirectory here(data.path());
    for (const char* name : {"-folder", "-v.zip", "."}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(open_in_shell(name));
        const auto arguments = recorded_arguments();
        ASSERT_EQ(arguments.size(), 1u);
        EXPECT_EQ(arguments[0].front(), '/');
        EXPECT_TRUE(fs::equivalent(path_from_utf8(arguments[0]), data / name));
        finish_opener();
    }
}

TEST_F(OpenInShellTest, ReturnsBeforeTheOpenerEnds) {
    ASSERT_TRUE(open_in_shell(path_to_utf8(data.path())));
    EXPECT_EQ(recorded_arguments().size(), 1u);
    // The stand-in is still waiting for "release": open_in_shell did not wait for it.
    EXPECT_FALSE(fs::exists(bin / "done"));
    finish_opener();
}

// Children of this process that have ended but were never waited for.
std::vector<std::string> zombie_children() {
    std::vector<std::string> zombies;
    std::error_code error;
    const std::string self = path_to_utf8(fs::read_symlink("/proc/self", error));
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = test::read_file(entry.path() / "stat");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 4 > stat.size()) continue;
        // After the name: " <state> <parent pid> ..."
        const char state = stat[name_end + 2];
        const std::size_t parent_start = name_end + 4;
        const std::string parent =
            stat.substr(parent_start, stat.find(' ', parent_start) - parent_start);
        if (parent == self && state == 'Z') zombies.push_back(path_to_utf8(entry.path()));
    }
    return zombies;
}

TEST_F(OpenInShellTest, LeavesNoZombie) {
    if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc to look for zombies";
    ASSERT_TRUE(open_in_shell(path_to_utf8(data.path())));
    EXPECT_EQ(recorded_arguments().size(), 1u);
    finish_opener();
    // "done" is written just before the stand-in exits; give its end a moment to land.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(zombie_children(), std::vector<std::string>{});
}

TEST_F(OpenInShellTest, RefusesWhatCannotBeOpened) {
    EXPECT_FALSE(open_in_shell(""));
    EXPECT_FALSE(open_in_shell(path_to_utf8(data / "missing")));
    write_file(data / "real", "x");
    // A NUL would end the C string early and open a different path than the one checked.
    EXPECT_FALSE(open_in_shell(path_to_utf8(data.path()) + std::string("\0/real", 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(bin / "args"));  // the opener was never started
}

// Asks `done` until it holds, for at most half a minute.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether the opener got it done is asked for later, without waiting: its exit status
// arrives once it ends, and one that runs on (its program in the foreground) is running.
TEST_F(OpenInShellTest, TheOpenersVerdictArrivesWhenItEnds) {
    write_file(data / "real", "x");
    const std::string target = path_to_utf8(data / "real");
    struct Case {
        const char* script;
        ShellOpenRequest::State state;
        int code;
    };
    const std::vector<Case> cases = {
        {"#!/bin/sh\nexit 0\n", ShellOpenRequest::State::opened, 0},
        {"#!/bin/sh\nexit 3\n", ShellOpenRequest::State::failed, 3},
        {"#!/bin/sh\nexit 4\n", ShellOpenRequest::State::failed, 4},
        {"#!/bin/sh\nkill -KILL $$\n", ShellOpenRequest::State::failed, 128 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        install_opener(c.script, fs::perms::owner_all);
        ShellOpenFailure failure;
        ShellOpenRequest request;
        ASSERT_TRUE(open_in_shell(target, failure, request));
        EXPECT_EQ(failure.error, ShellOpenError::none);
        ShellOpenRequest::State state = ShellOpenRequest::State::running;
        ASSERT_TRUE(eventually([&] {
            state = request.poll(failure);
            return state != ShellOpenRequest::State::running;
        }));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(failure.error, c.state == ShellOpenRequest::State::failed
                                     ? ShellOpenError::opener_failed
                                     : ShellOpenError::none);
        EXPECT_EQ(failure.code, c.code);
        // Asked again, a finished request stays finished.
        EXPECT_EQ(request.poll(failure), ShellOpenRequest::State::opened);
    }

    // The waiting stand-in of the fixture: running until released, then opened.
    install_opener("#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\n",
                   fs::perms::owner_all);
    ShellOpenFailure failure;
    ShellOpenRequest request;
    ASSERT_TRUE(open_in_shell(target, failure, request));
    EXPECT_EQ(request.poll(failure), ShellOpenRequest::State::running);
    write_file(bin / "release", "");
    ShellOpenRequest moved = std::move(request);
    EXPECT_EQ(request.poll(failure), ShellOpenRequest::State::opened);  // nothing left in it
    EXPECT_TRUE(eventually([&] { return moved.poll(failure) == ShellOpenRequest::State::opened; }));
    fs::remove(bin / "release");
}

TEST_F(OpenInShellTest, SaysWhyNothingWasHandedOver) {
    write_file(data / "real", "x");
    const std::string target = path_to_utf8(data / "real");
    TempDir empty_bin;
    struct Case {
        const char* label;
        std::string text;
        std::string script;  // the stand-in; empty: PATH holds no opener
        ShellOpenError error;
    };
    const std::vector<Case> cases = {
        {"empty", "", "#!/bin/sh\n", ShellOpenError::bad_path},
        {"NUL inside", target + std::string("\0x", 2), "#!/bin/sh\n", ShellOpenError::bad_path},
        {"missing", path_to_utf8(data / "missing"), "#!/bin/sh\n", ShellOpenError::missing},
        {"no opener", target, "", ShellOpenError::no_opener},
        {"bad interpreter", target, "#!/no/such/interpreter\n", ShellOpenError::not_started},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.script.empty()) {
            test::set_environment("PATH", path_to_utf8(empty_bin.path()));
        } else {
            install_opener(c.script, fs::perms::owner_all);
            test::set_environment("PATH", path_to_utf8(bin));
        }
        ShellOpenFailure failure;
        ShellOpenRequest request;
        EXPECT_FALSE(open_in_shell(c.text, failure, request));
        EXPECT_EQ(failure.error, c.error);
        if (c.error == ShellOpenError::not_started) {
            EXPECT_EQ(failure.code, ENOENT);
        }
        EXPECT_EQ(request.poll(failure), ShellOpenRequest::State::opened);  // nothing pending
    }
}

TEST_F(OpenInShellTest, FailsWhenTheOpenerCannotStart) {
    write_file(data / "real", "x");
    const std::string target = path_to_utf8(data / "real");
    // Only the stand-in on PATH: the search would pass over a broken one and start the
    // desktop's real opener further down.
    test::set_environment("PATH", path_to_utf8(bin));

    install_opener("#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(open_in_shell(target)) << "not executable";

    install_opener("#!/no/such/interpreter\n", fs::perms::owner_all);
    EXPECT_FALSE(open_in_shell(target)) << "execve fails";

    TempDir empty_bin;
    test::set_environment("PATH", path_to_utf8(empty_bin.path()));
    EXPECT_FALSE(open_in_shell(target)) << "no opener on PATH";
}

// Kistel never opens a folder through itself: when the desktop's handler for folders (as
// xdg-mime names it) is Kistel's entry, or any entry that starts Kistel, a folder goes to a
// file manager on PATH, the desktop's own first; a file still goes to xdg-open, and with
// no file manager there the request fails saying why. The stand-ins record their own name
// and arguments.
TEST_F(OpenInShellTest, AFolderWhoseHandlerIsKistelGoesToAFileManager) {
    const fs::path folder = data / "Projekt";
    fs::create_directories(folder);
    write_file(data / "archiv.zip", "PK");
    const fs::path applications = data / "share" / "applications";
    fs::create_directories(applications);
    write_file(applications / "userapp-kistel-AB12.desktop",
               "[Desktop Entry]\nType=Application\nName=Kistel\nExec=\"/opt/k k/kistel\" %F\n");
    write_file(applications / "kistelix.desktop",
               "[Desktop Entry]\nName=K\nExec=/usr/bin/kistelix %F\n[Desktop Action x]\n"
               "Exec=kistel %F\n");
    // Outside the entry folders: a handler naming a path is never looked up.
    write_file(data / "share" / "elsewhere.desktop", "[Desktop Entry]\nExec=kistel %F\n");
    test::set_environment("XDG_DATA_HOME", path_to_utf8(data / "share"));
    test::set_environment("XDG_DATA_DIRS", path_to_utf8(data / "none"));

    const fs::path stand_ins = tools / "stand-ins";
    // Shell words only, and mv by its full path: PATH holds nothing but the stand-ins, so
    // that no file manager of this machine is found.
    const std::string record = "#!/bin/sh\nprintf '%s\\0' \"${0##*/}\" \"$@\" > \"" +
                               path_to_utf8(tools / "ran.tmp") + "\" && /bin/mv \"" +
                               path_to_utf8(tools / "ran.tmp") + "\" \"" +
                               path_to_utf8(tools / "ran") + "\"\n";
    for (const char* name : {"xdg-open", "nautilus", "dolphin"}) {
        write_file(stand_ins / name, record);
        fs::permissions(stand_ins / name, fs::perms::owner_all);
    }
    struct Case {
        const char* label;
        std::string handler;  // what xdg-mime prints; empty: it fails
        fs::path target;
        std::string desktop;  // XDG_CURRENT_DESKTOP
        bool file_managers;   // nautilus and dolphin on PATH
        std::string ran;      // the program started; empty: none, and the request fails
    };
    const Case cases[] = {
        {"someone else's handler", "org.gnome.Nautilus.desktop\n", folder, "", true, "xdg-open"},
        {"Kistel's own entry", "kistel.desktop\n", folder, "", true, "nautilus"},
        {"the first of several", "kistel.desktop;org.kde.dolphin.desktop\n", folder, "", true,
         "nautilus"},
        {"the desktop's own file manager first", "kistel.desktop\n", folder, "ubuntu:KDE", true,
         "dolphin"},
        {"an entry that starts Kistel", "userapp-kistel-AB12.desktop\n", folder, "", true,
         "nautilus"},
        {"only an action starts Kistel", "kistelix.desktop\n", folder, "", true, "xdg-open"},
        {"a path as the handler", "../elsewhere.desktop\n", folder, "", true, "xdg-open"},
        {"a handler no entry has", "fehlt.desktop\n", folder, "", true, "xdg-open"},
        {"xdg-mime fails", "", folder, "", true, "xdg-open"},
        {"a file goes to xdg-open", "kistel.desktop\n", data / "archiv.zip", "", true, "xdg-open"},
        {"no file manager", "kistel.desktop\n", folder, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(bin);
        fs::create_directories(bin);
        write_file(bin / "xdg-mime", c.handler.empty()
                                         ? std::string("#!/bin/sh\nexit 4\n")
                                         : "#!/bin/sh\nprintf '%s' '" + c.handler + "'\n");
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
        fs::copy_file(stand_ins / "xdg-open", bin / "xdg-open");
        if (c.file_managers) {
            fs::copy_file(stand_ins / "nautilus", bin / "nautilus");
            fs::copy_file(stand_ins / "dolphin", bin / "dolphin");
        }
        test::set_environment("PATH", path_to_utf8(bin));
        test::set_environment("XDG_CURRENT_DESKTOP", c.desktop);

        ShellOpenFailure failure;
        ShellOpenRequest request;
        const bool handed_over = open_in_shell(path_to_utf8(c.target), failure, request);
        if (c.ran.empty()) {
            EXPECT_FALSE(handed_over);
            EXPECT_EQ(failure.error, ShellOpenError::only_kistel);
            EXPECT_FALSE(fs::exists(tools / "ran")) << "something was started";
            continue;
        }
        ASSERT_TRUE(handed_over) << static_cast<int>(failure.error);
        ASSERT_TRUE(wait_for(tools / "ran"));
        const std::string ran = test::read_file(tools / "ran");
        EXPECT_EQ(ran,
                  c.ran + std::string(1, '\0') + path_to_utf8(c.target) + std::string(1, '\0'));
        fs::remove(tools / "ran");
    }
}

}  // namespace
}  // namespace kistel
