#pragma once

// The words for a failure the system reported (posix_files.cpp, win32_platform.cpp).

#include <string>
#include <system_error>

namespace kistel {

// The platform's own text for an error code, as UTF-8: in the language the user's settings
// give for messages where the system has its texts in it (see use_system_message_language),
// in English otherwise.
std::string error_text(const std::error_code& error);

// From now on error_text speaks the language of the user's settings for messages
// (LC_MESSAGES and LANGUAGE on Linux); called once at program start, before any thread
// begins. Windows gives its texts in the system's language anyway.
void use_system_message_language();

}  // namespace kistel
