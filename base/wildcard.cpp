#include "base/wildcard.h"

namespace kistel {

// Only the most recent star needs a backtrack point: whatever an earlier star could
// absorb, the later one can absorb as well, so retrying the earlier one never finds a
// match the later one misses. That keeps the work at pattern length times text length.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    constexpr std::size_t no_star = std::string_view::npos;
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = no_star;  // pattern position just past the last star seen
    std::size_t resume = 0;      // text position that star is currently made to end at
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != no_star) {
            p = star;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool wildcard_names_path(const std::vector<std::string>& patterns, std::string_view relative_name) {
    for (const std::string& pattern : patterns) {
        if (wildcard_match(pattern, relative_name)) return true;
        for (std::size_t slash = relative_name.find('/'); slash != std::string_view::npos;
             slash = relative_name.find('/', slash + 1)) {
            if (wildcard_match(pattern, relative_name.substr(0, slash))) return true;
        }
    }
    return false;
}

}  // namespace kistel
