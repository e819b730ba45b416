#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_notice.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

TEST(GvariantString, NoTextEndsTheLiteralEarly) {
    const struct {
        const char* what;
        std::string text;
        std::string literal;
    } cases[] = {
        {"plain", "Archiv erstellt", "'Archiv erstellt'"},
        {"umlauts stay", "Größe", "'Größe'"},
        {"a quote", "it's", "'it\\'s'"},
        {"a backslash before a quote", "a\\'b", "'a\\\\\\'b'"},
        {"a line feed and a tab", "a\nb\tc", "'a\\u000ab\\u0009c'"},
        {"what would close and add an argument", "x', 'y", "'x\\', \\'y'"},
        {"empty", "", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(gvariant_string(c.text), c.literal) << c.what;
}

TEST(NotificationCommands, TextsAreArgumentsOfTheirOwn) {
    const auto commands = notification_commands("-u critical", "a'b\nc");
    ASSERT_EQ(commands.size(), 2u);
    // notify-send: after "--", so a summary starting with "-" is no option.
    EXPECT_EQ(commands[0],
              (std::vector<std::string>{"notify-send", "--app-name=Kistel", "--icon=kistel", "--",
                                        "-u critical", "a'b\nc"}));
    ASSERT_EQ(commands[1].front(), "gdbus");
    EXPECT_EQ(commands[1][12], "'-u critical'");
    EXPECT_EQ(commands[1][13], "'a\\'b\\u000ac'");
}

#ifndef _WIN32
// Stand-ins first on PATH record what they are started with.
class AnnounceTest : public ::testing::Test {
  protected:
    void SetUp() override { test::set_environment("PATH", path_to_utf8(bin.path())); }

    void stand_in(const std::string& name) {
        const std::filesystem::path script = bin / name;
        test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"" +
                                     path_to_utf8(bin / (name + ".log")) + ".tmp\"\n/bin/mv \"" +
                                     path_to_utf8(bin / (name + ".log")) + ".tmp\" \"" +
                                     path_to_utf8(bin / (name + ".log")) + "\"\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::string log_of(const std::string& name) {
        const std::filesystem::path log = bin / (name + ".log");
        // The stand-in runs on a thread of its own: waited for, with a limit only against
        // a hang.
        for (int i = 0; i < 600 && !std::filesystem::exists(log); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::exists(log) ? test::read_file(log) : std::string();
    }

    test::SavedEnvironment saved_path{"PATH"};
    test::TempDir bin;
};

TEST_F(AnnounceTest, NotifySendFirst) {
    stand_in("notify-send");
    stand_in("gdbus");
    announce_to_desktop("Kistel", "Kistel: Archiv erstellt", "Version v0002 wurde erstellt.");
    EXPECT_EQ(log_of("notify-send"),
              "--app-name=Kistel|--icon=kistel|--|Kistel: Archiv erstellt|"
              "Version v0002 wurde erstellt.|");
    EXPECT_FALSE(std::filesystem::exists(bin / "gdbus.log"));
}

TEST_F(AnnounceTest, GdbusWhenThereIsNoNotifySend) {
    stand_in("gdbus");
    announce_to_desktop("Kistel", "Kistel: Archiv erstellt", "it's done");
    EXPECT_EQ(log_of("gdbus"),
              "call|--session|--dest|org.freedesktop.Notifications|--object-path|"
              "/org/freedesktop/Notifications|--method|org.freedesktop.Notifications.Notify|"
              "'Kistel'|0|'kistel'|'Kistel: Archiv erstellt'|'it\\'s done'|@as []|@a{sv} {}|-1|");
}
#endif

}  // namespace
}  // namespace kistel
