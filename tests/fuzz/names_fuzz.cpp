// The naming rules: the project-name sanitiser, the UTF-8 test against a decoder written
// from the table of well-formed byte sequences, the printable form of a name and the
// exclusion pattern suggested for it.
//
// Input: any bytes, taken as a typed project name and as one file name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/project_names.h"
#include "base/text.h"
#include "plan/entry_names.h"
#include "selection/patterns.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Well-formed UTF-8 as the Unicode standard tabulates it: the allowed range of each byte
// of a sequence, chosen by its first byte.
bool reference_valid_utf8(std::string_view text) {
    struct Form {
        unsigned char first_low, first_high, second_low, second_high;
        int length;
    };
    static constexpr Form forms[] = {
        {0x00, 0x7f, 0x00, 0x00, 1}, {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3},
        {0xe1, 0xec, 0x80, 0xbf, 3}, {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3},
        {0xf0, 0xf0, 0x90, 0xbf, 4}, {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const auto first = static_cast<unsigned char>(text[at]);
        const Form* form = nullptr;
        for (const Form& candidate : forms) {
            if (first >= candidate.first_low && first <= candidate.first_high) form = &candidate;
        }
        if (form == nullptr || at + form->length > text.size()) return false;
        for (int i = 1; i < form->length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            const unsigned char low = i == 1 ? form->second_low : 0x80;
            const unsigned char high = i == 1 ? form->second_high : 0xbf;
            if (byte < low || byte > high) return false;
        }
        at += form->length;
    }
    return true;
}

void check_sanitised(std::string_view typed) {
    const std::string name = kistel::sanitize_project_name(typed);
    KISTEL_FUZZ_CHECK(kistel::sanitize_project_name(name) == name, "sanitising not idempotent");
    for (char c : name) {
        KISTEL_FUZZ_CHECK(static_cast<unsigned char>(c) >= 32, "control byte kept");
        KISTEL_FUZZ_CHECK(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos,
                          "reserved character kept");
    }
    if (!name.empty()) {
        KISTEL_FUZZ_CHECK(name.back() != '.' && name.back() != ' ', "trailing dot or blank");
        KISTEL_FUZZ_CHECK(!kistel::is_blank(name.front()), "leading blank");
    }
}

void check_file_name(std::string_view name) {
    const bool valid = kistel::is_valid_utf8(name);
    KISTEL_FUZZ_CHECK(valid == reference_valid_utf8(name), "UTF-8 test differs");

    const std::string shown = kistel::printable_utf8(name);
    KISTEL_FUZZ_CHECK(kistel::is_valid_utf8(shown), "printable form is no UTF-8");
    KISTEL_FUZZ_CHECK((shown == name) == valid, "printable form changed a valid name");

    // A file name is one non-empty component.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return;
    }
    const std::string pattern = kistel::exclusion_pattern_for(name);
    KISTEL_FUZZ_CHECK(kistel::is_valid_utf8(pattern), "suggested pattern is no UTF-8");
    KISTEL_FUZZ_CHECK(kistel::parse_patterns(pattern) == std::vector<std::string>{pattern},
                      "suggested pattern does not survive the pattern field");
    KISTEL_FUZZ_CHECK(
        kistel::wildcard_match(kistel::to_lower_ascii(pattern), kistel::to_lower_ascii(name)),
        "suggested pattern does not match the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_sanitised(input);
    check_file_name(input);

    if (size >= 4) {
        std::int32_t version = 0;
        for (int i = 0; i < 4; ++i) version = version << 8 | data[i];
        if (version < 0) version = -(version + 1);
        const std::string text = kistel::format_version(version);
        KISTEL_FUZZ_CHECK(text.size() >= 4 && kistel::only_digits(text), "version text");
        KISTEL_FUZZ_CHECK(std::stoll(text) == version, "version text does not read back");
    }
    return 0;
}
