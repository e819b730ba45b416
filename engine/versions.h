#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kistel {

// The digits of the first match of "version"\s*:\s*([0-9]+) in a history line, or the
// empty view when the line has none.
std::string_view find_history_version(std::string_view line);

// One more than the highest version found in the folder's history.jsonl and in its
// archive names (name + "-v" + digits + ".zip"). Throws std::out_of_range for a number
// that does not fit a 32-bit signed integer, and when the highest one is already INT32_MAX.
std::int32_t next_version(const std::filesystem::path& project_dir, const std::string& name);

}  // namespace kistel
