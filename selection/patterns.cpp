// Pattern parsing and wildcard matching.

#include "selection/patterns.h"

#include "base/text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

void append_trimmed(std::string_view item, std::vector<std::string>& patterns) {
    const std::string_view trimmed = trim_blanks(item);
    if (!trimmed.empty()) patterns.emplace_back(trimmed);
}

}  // namespace

std::vector<std::string> parse_patterns(std::string_view text) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != ',' && c != ';') continue;
        append_trimmed(text.substr(start, i - start), patterns);
        start = i + 1;
    }
    append_trimmed(text.substr(start), patterns);
    return patterns;
}

bool pattern_excludes(const std::vector<std::string>& patterns,
                      const std::filesystem::path& relative_path) {
    if (patterns.empty()) return false;
    const std::string whole = to_lower_ascii(generic_utf8(relative_path));
    std::vector<std::string> components;
    for (const auto& component : relative_path) {
        components.push_back(to_lower_ascii(path_to_utf8(component)));
    }
    for (const auto& pattern : patterns) {
        const std::string lowered = to_lower_ascii(pattern);
        if (lowered.empty()) continue;
        if (wildcard_match(lowered, whole)) return true;
        for (const auto& component : components) {
            if (wildcard_match(lowered, component)) return true;
        }
    }
    return false;
}

}  // namespace kistel
