#pragma once

// Byte-level text helpers shared by every layer. All text is UTF-8; these look only at
// ASCII bytes and leave every byte of a multi-byte character as it is.

#include <string>
#include <string_view>
#include <vector>

namespace kistel {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The blanks trimmed from typed text: space, tab and the two line-break bytes.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// White space as a regular expression's \s and a lenient JSON reader see it.
inline constexpr std::string_view white_space = " \t\n\v\f\r";

// Space, or one of the five control bytes from tab to carriage return.
constexpr bool is_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A copy in which only the ASCII capitals A to Z become small letters. "Ignoring case"
// always means equal after this on both sides.
std::string to_lower_ascii(std::string_view text);

bool equal_ignoring_case(std::string_view a, std::string_view b);

// `text` without the blanks at either end.
std::string_view trim_blanks(std::string_view text);

// `text` without white space (see is_white_space) at either end.
std::string_view trim_white_space(std::string_view text);

bool starts_with_ignoring_case(std::string_view text, std::string_view beginning);
bool ends_with_ignoring_case(std::string_view text, std::string_view ending);

// The UTF-8 byte-order mark some editors put at the start of a text file.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// `text` without a byte-order mark at its start.
std::string_view without_byte_order_mark(std::string_view text);

// True when every byte is an ASCII digit; false for the empty text.
bool only_digits(std::string_view text);

// The lines of `text`, each without its line feed and a carriage return at its end. A line
// feed ends a line rather than starting one: "a\n" is one line, the empty text none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kistel
