// The wildcard matcher against a plain dynamic-programming matcher, and the pattern
// field's parser against its promises.
//
// Input: a pattern, a zero byte, a text (no zero byte: the first half is the pattern).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "selection/patterns.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kistel::is_blank;

// match[i][j]: the first i pattern bytes match the first j text bytes. "*" matches any run,
// "?" one byte, every other byte itself.
bool reference_match(std::string_view pattern, std::string_view text) {
    std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(text.size() + 1, 0));
    match[0][0] = 1;
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        const char p = pattern[i - 1];
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (p == '*') {
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            } else if (j > 0 && (p == '?' || p == text[j - 1])) {
                match[i][j] = match[i - 1][j - 1];
            }
        }
    }
    return match[pattern.size()][text.size()] != 0;
}

void check_parse(std::string_view field) {
    const std::vector<std::string> items = kistel::parse_patterns(field);
    std::string joined;
    for (const std::string& item : items) {
        KISTEL_FUZZ_CHECK(!item.empty(), "empty pattern");
        KISTEL_FUZZ_CHECK(item.find_first_of(",;\n") == std::string::npos, "separator kept");
        KISTEL_FUZZ_CHECK(!is_blank(item.front()) && !is_blank(item.back()), "untrimmed");
        if (!joined.empty()) joined += ';';
        joined += item;
    }
    KISTEL_FUZZ_CHECK(kistel::parse_patterns(joined) == items, "parse not idempotent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_parse(input);

    // The reference costs pattern times text; long inputs add nothing the short ones lack.
    constexpr std::size_t longest = 300;
    std::size_t split = input.find('\0');
    std::string_view pattern;
    std::string_view text;
    if (split == std::string_view::npos) {
        split = input.size() / 2;
        pattern = input.substr(0, split);
        text = input.substr(split);
    } else {
        pattern = input.substr(0, split);
        text = input.substr(split + 1);
    }
    pattern = pattern.substr(0, longest);
    text = text.substr(0, longest);

    const bool matched = kistel::wildcard_match(pattern, text);
    KISTEL_FUZZ_CHECK(matched == reference_match(pattern, text), "differs from the reference");
    KISTEL_FUZZ_CHECK(kistel::wildcard_match("*", text), "a lone star must match everything");
    // Every byte of a pattern, "*" and "?" included, matches itself.
    KISTEL_FUZZ_CHECK(kistel::wildcard_match(text, text), "a text must match itself");
    if (matched) {
        const std::string starred = "*" + std::string(pattern) + "*";
        KISTEL_FUZZ_CHECK(kistel::wildcard_match(starred, "x" + std::string(text) + "y"),
                          "stars around a match must match more");
    }
    return 0;
}
