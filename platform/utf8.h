#pragma once

// The one pair of conversions between UTF-8 text and file-system paths. Every other
// file goes through these; no legacy code page is ever involved.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// UTF-8 text to a path (UTF-16 on Windows, the bytes unchanged elsewhere).
std::filesystem::path path_from_utf8(std::string_view text);

// A path back to UTF-8 text, separators as they stand in the path.
std::string path_to_utf8(const std::filesystem::path& path);

// The generic form: components joined with "/", as UTF-8.
std::string generic_utf8(const std::filesystem::path& path);

// Each of `texts` as UTF-8, or nothing at all when one of them has no UTF-8 form (an
// unpaired surrogate in a Windows text), so that a caller cannot go on with a part.
std::vector<std::string> all_as_utf8(const std::vector<std::filesystem::path>& texts);

}  // namespace kistel
