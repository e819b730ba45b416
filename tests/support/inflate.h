#pragma once

// Raw deflate data inflated by zlib, which shares no code with the writer's deflate side.
// Needs nothing but zlib, so the fuzz harnesses can take it in as well as the tests.

#include <optional>
#include <string>

namespace kistel::test {

// Nothing when the data is damaged, when it ends before its last block, or when bytes
// follow it.
std::optional<std::string> inflate_raw(const std::string& deflated);

}  // namespace kistel::test
