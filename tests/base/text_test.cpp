#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kistel {
namespace {

TEST(ToLowerAscii, ChangesOnlyAsciiCapitals) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"MyAddon.TOC", "myaddon.toc"},
        {"@[`{", "@[`{"},  // the bytes just outside A to Z
        {"ÄÖÜ Größe", "ÄÖÜ größe"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower_ascii(c.input), c.expected) << c.input;
}

TEST(EqualIgnoringCase, ComparesAfterLowerCasingBothSides) {
    EXPECT_TRUE(equal_ignoring_case("Libs/LibStub", "libs/LIBSTUB"));
    EXPECT_FALSE(equal_ignoring_case("Ä", "ä"));  // not an ASCII capital
    EXPECT_FALSE(equal_ignoring_case("abc", "abcd"));
    EXPECT_TRUE(equal_ignoring_case("", ""));
}

TEST(TrimBlanks, RemovesSpaceTabAndLineBreaksAtBothEnds) {
    EXPECT_EQ(trim_blanks(" \t\r\n a b \n"), "a b");
    EXPECT_EQ(trim_blanks("\v x \f"), "\v x \f");  // only the four blank bytes
    EXPECT_EQ(trim_blanks(" \t "), "");
}

TEST(TrimWhiteSpace, RemovesAllSixSpaceBytesAtBothEnds) {
    EXPECT_EQ(trim_white_space("\v\f \t\r\n## Title \r\n"), "## Title");
    EXPECT_EQ(trim_white_space("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is no ASCII space
    EXPECT_EQ(trim_white_space("\v"), "");
}

TEST(AffixIgnoringCase, ComparesOnlyTheAffix) {
    EXPECT_TRUE(ends_with_ignoring_case("Core.XML", ".xml"));
    EXPECT_FALSE(ends_with_ignoring_case("ml", ".xml"));
    EXPECT_TRUE(starts_with_ignoring_case("MYADDON_Core.toc", "MyAddon"));
    EXPECT_FALSE(starts_with_ignoring_case("MyAdd", "MyAddon"));
    EXPECT_TRUE(starts_with_ignoring_case("anything", ""));
}

TEST(WithoutByteOrderMark, DropsOnlyALeadingMark) {
    EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF## Interface: 1"), "## Interface: 1");
    EXPECT_EQ(without_byte_order_mark("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");
    EXPECT_EQ(without_byte_order_mark("\xEF\xBB"), "\xEF\xBB");  // cut short: not a mark
}

TEST(OnlyDigits, NeedsAtLeastOneDigitAndNothingElse) {
    EXPECT_TRUE(only_digits("0007"));
    EXPECT_FALSE(only_digits(""));
    EXPECT_FALSE(only_digits("12a"));
    EXPECT_FALSE(only_digits("+1"));
}

TEST(WhiteSpace, IsTheSixAsciiSpaceBytes) {
    for (char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(is_white_space(c)) << int(c);
    // Every other byte, the neighbours of the tab-to-return range included, is not.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (white_space.find(c) != std::string_view::npos) continue;
        EXPECT_FALSE(is_white_space(c)) << byte;
    }
}

TEST(SplitLines, EndsLinesAtLineFeedsAndDropsTheirCarriageReturns) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},  // a final line feed starts no empty line
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},        // a carriage return alone ends nothing
        {"a\r", {"a"}},              // nor is it kept at the end of the last line
        {"a\r\r\nb", {"a\r", "b"}},  // only one is taken off
        {" x \t\n", {" x \t"}},      // nothing else is trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace kistel
