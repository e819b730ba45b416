#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "findings/pack_types.h"

namespace kistel {

// The run's result as one JSON object on one line (no line feed), for build pipelines.
// After a failure it holds only "ok" (false) and "message". `archive_size` is the
// finished archive's size on disk; without it "size" is null.
std::string result_json(const PackResult& result, std::optional<std::uint64_t> archive_size);

}  // namespace kistel
