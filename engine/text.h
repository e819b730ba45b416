#pragma once

#include <string>
#include <string_view>

namespace kistel {

// A copy in which only the ASCII capitals A to Z become small letters; every other byte,
// including all bytes of multi-byte UTF-8 characters, stays. "Ignoring case" always means
// equal after this on both sides.
inline std::string to_lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace kistel
