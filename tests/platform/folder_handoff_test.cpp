#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folder_handoff.h"

namespace kistel {
namespace {

#ifdef _WIN32
constexpr const char* first = "C:\\Spiele\\Addons\\Mein Addon";
constexpr const char* second = "D:\\Gäste\\Ordner";
constexpr const char* relative = "Addons\\Mein";
#else
constexpr const char* first = "/home/ich/Addons/Mein Addon";
constexpr const char* second = "/home/ich/Gäste/Ordner";
constexpr const char* relative = "Addons/Mein";
#endif

TEST(FolderList, TravelsAsLinesAndComesBackAsItWent) {
    const std::vector<std::vector<std::string>> lists = {{first}, {first, second}};
    for (const auto& list : lists) {
        const std::string text = folder_list_text(list);
        std::vector<std::string> back;
        ASSERT_TRUE(folder_list_from_text(text, back)) << text;
        EXPECT_EQ(back, list);
    }
    EXPECT_EQ(folder_list_text({first, second}), std::string(first) + "\n" + second);
}

// Text from another program is taken as paths only: anything that is not a short list of
// absolute, printable, well-formed paths is refused whole.
TEST(FolderList, RefusesWhatIsNoListOfAbsolutePaths) {
    const std::string a = first;
    const std::string b = second;
    const std::string too_long(64 * 1024, 'x');
    std::string many;
    for (int i = 0; i < 65; ++i) many += (i > 0 ? "\n" : "") + a;
    std::string most;
    for (int i = 0; i < 64; ++i) most += (i > 0 ? "\n" : "") + a;
    const struct {
        std::string text;
        bool taken;
    } cases[] = {
        {most, true},
        {"", false},
        {relative, false},
        {a + "\n" + relative, false},
        {a + "\n", false},        // an empty line
        {a + "\n\n" + b, false},  // an empty line between
        {a + "\r\n" + b, false},  // a carriage return is a control character
        {a + "\t", false},
        {a + std::string(1, '\0') + b, false},
        {a + "\x7f", false},
        {a + "\xff", false},              // no UTF-8 at all
        {a + "\xc3", false},              // a sequence cut off
        {a + "\xc0\xaf", false},          // an overlong "/"
        {a + "\xed\xa0\x80", false},      // a surrogate
        {a + "\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"/" + too_long, false},
        {many, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> folders = {"vorher"};
        EXPECT_EQ(folder_list_from_text(c.text, folders), c.taken) << c.text.substr(0, 80);
        if (!c.taken) {
            EXPECT_TRUE(folders.empty());
        }
    }
}

}  // namespace
}  // namespace kistel
