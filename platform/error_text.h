#pragma once

// The words for a failure the system reported (posix_files.cpp, win32_platform.cpp).

#include <string>
#include <system_error>

namespace kistel {

// The platform's own text for an error code, as UTF-8.
std::string error_text(const std::error_code& error);

}  // namespace kistel
