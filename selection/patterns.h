#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/wildcard.h"

namespace kistel {

// Splits the pattern field at line feeds, commas and semicolons and trims each item.
std::vector<std::string> parse_patterns(std::string_view text);

// True when a pattern matches the whole relative path or any single component of it,
// ignoring ASCII case.
bool pattern_excludes(const std::vector<std::string>& patterns,
                      const std::filesystem::path& relative_path);

}  // namespace kistel
