#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/pack_types.h"

namespace kistel {

// Escapes a UTF-8 string for a JSON string value (without the surrounding quotes).
std::string json_escape(std::string_view text);

// The history line of one run, ending in a line feed; `date` is the already formatted
// local time "%Y-%m-%d %H:%M:%S".
std::string history_line(const PackOptions& options, const PackResult& result,
                         const std::string& date);

// Appends the run's line to project_dir/history.jsonl (text mode). Never fails the run:
// an unopenable file or a write error is passed over.
void append_history(const std::filesystem::path& project_dir, const PackOptions& options,
                    const PackResult& result);

}  // namespace kistel
