#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_handoff.h"
#include "platform/window.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

// A title no other window on the display carries.
std::string unique_title() {
    return "Kistel-Test " +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

class RaiseWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY unset)";
        window = std::make_unique<Fl_Window>(200, 100);
        window->copy_label(title.c_str());
        window->end();
        window->show();
        // The window exists on the server only once our connection has been flushed and
        // the server has got round to it; asking until it is found needs no guessed delay.
        ASSERT_TRUE(test::run_until([&] {
            Fl::wait(0.01);
            return window->visible() != 0 && raise_window_titled(title);
        }));
    }

    // xdotool, an independent X client, plays the window manager that minimises.
    bool unmap_with_xdotool() {
        const std::string command =
            "xdotool search --name '^" + title + "$' windowunmap --sync >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    const std::string title = unique_title();
    std::unique_ptr<Fl_Window> window;
};

TEST_F(RaiseWindowTest, RestoresAnUnmappedWindowAndGivesItTheFocus) {
    if (!unmap_with_xdotool()) GTEST_SKIP() << "xdotool is not available";
    ASSERT_TRUE(test::run_until([&] { return window->visible() == 0; }));

    EXPECT_TRUE(raise_window_titled(title));
    EXPECT_TRUE(test::run_until([&] { return window->visible() != 0; }));
    EXPECT_TRUE(test::run_until([&] { return Fl::focus() == window.get(); }));
}

TEST_F(RaiseWindowTest, TitleMustMatchExactly) {
    EXPECT_FALSE(raise_window_titled(title.substr(0, title.size() - 1)));
    EXPECT_FALSE(raise_window_titled(title + " "));
    EXPECT_FALSE(raise_window_titled(" " + title));
}

TEST_F(RaiseWindowTest, NoDisplayMeansNotFound) {
    const test::SavedEnvironment saved_display("DISPLAY");
    test::set_environment("DISPLAY", std::nullopt);
    EXPECT_FALSE(raise_window_titled(title));
}

// Whether the window has the keyboard focus, asked as the server sees it: the focus set
// by an independent client (xdotool) on it, then on another window, then on none.
TEST_F(RaiseWindowTest, InFrontOnlyWhileItHasTheFocus) {
    Fl_Window other(120, 80);
    const std::string other_title = title + " anderes";
    other.copy_label(other_title.c_str());
    other.end();
    other.show();
    const auto focus = [](const std::string& name) {
        const std::string command =
            "xdotool search --name '^" + name + "$' windowfocus --sync >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(test::run_until([&] {
        Fl::wait(0.01);
        return other.visible() != 0 && raise_window_titled(other_title);
    }));
    if (!focus(title)) GTEST_SKIP() << "xdotool is not available";
    EXPECT_TRUE(test::run_until([&] { return window_in_front(title); }));
    EXPECT_FALSE(window_in_front(other_title));
    EXPECT_FALSE(window_in_front(title.substr(0, title.size() - 1)));

    ASSERT_TRUE(focus(other_title));
    EXPECT_TRUE(test::run_until([&] { return window_in_front(other_title); }));
    EXPECT_FALSE(window_in_front(title));

    // A window that has gone has no focus.
    other.hide();
    EXPECT_TRUE(test::run_until([&] {
        Fl::wait(0.01);
        return !window_in_front(other_title);
    }));
    const test::SavedEnvironment saved_display("DISPLAY");
    test::set_environment("DISPLAY", std::nullopt);
    EXPECT_FALSE(window_in_front(title));
}

// The running window's side of a handoff, driven by the sending side in another thread
// while this one runs the event loop, as two copies of the program would.
class FolderHandoffTest : public RaiseWindowTest {
  protected:
    static int on_event(void* event, void*) { return handle_folder_handoff(event) ? 1 : 0; }

    void SetUp() override {
        RaiseWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Fl::add_system_handler(on_event, nullptr);
        ASSERT_TRUE(listen_for_folders(title, [this](const std::vector<std::string>& folders) {
            received.push_back(folders);
            return answer;
        }));
    }
    void TearDown() override { Fl::remove_system_handler(on_event); }

    HandoffResult hand(const std::string& to, const std::vector<std::string>& folders) {
        auto sent =
            std::async(std::launch::async, [&] { return hand_folders_to_window(to, folders); });
        EXPECT_TRUE(test::run_until([&] {
            Fl::wait(0.01);
            return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        return sent.get();
    }

    bool answer = true;
    std::vector<std::vector<std::string>> received;
};

TEST_F(FolderHandoffTest, TheWindowsAnswerDecidesAndOnlyAFolderListReachesIt) {
    const std::vector<std::string> two = {"/home/ich/Addons/Mein Addon", "/tmp/Gäste"};
    EXPECT_EQ(hand(title, two), HandoffResult::taken);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], two);

    answer = false;  // as during a run
    EXPECT_EQ(hand(title, {"/tmp"}), HandoffResult::refused);
    EXPECT_EQ(received.size(), 2u);

    // Text that is no list of absolute paths is refused before the window sees it.
    answer = true;
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"relativ/pfad"}, {"/tmp", ""}, {"/tmp\r"}, {std::string("/tmp\0x", 6)}}) {
        EXPECT_EQ(hand(title, bad), HandoffResult::refused) << bad.front();
    }
    EXPECT_EQ(received.size(), 2u);

    EXPECT_EQ(hand(title + " nicht da", {"/tmp"}), HandoffResult::no_window);
    EXPECT_EQ(received.size(), 2u);
}

}  // namespace
}  // namespace kistel
