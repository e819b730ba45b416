#pragma once

// One "## Key: value" line of a TOC file, as the readers of its fields take it apart.

#include <optional>
#include <string_view>
#include <utility>

namespace kistel::addon {

// The key and the value of a "## Key: value" field, both trimmed; nothing for a line that
// is no field (not "##", or without a colon).
std::optional<std::pair<std::string_view, std::string_view>> toc_field(std::string_view line);

}  // namespace kistel::addon
