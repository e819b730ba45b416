#pragma once

#include <string_view>

namespace kistel {

// "*" any run of bytes ("/" included), "?" one byte, everything else itself; the whole
// text must match. Bytes compare exactly: callers that ignore case lower both sides.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace kistel
