#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// "*" any run of bytes ("/" included), "?" one byte, everything else itself; the whole
// text must match. Bytes compare exactly: callers that ignore case lower both sides.
bool wildcard_match(std::string_view pattern, std::string_view text);

// One of `patterns` matches the "/"-joined `relative_name` or a folder it lies in.
bool wildcard_names_path(const std::vector<std::string>& patterns, std::string_view relative_name);

}  // namespace kistel
