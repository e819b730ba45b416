#pragma once

#include <optional>
#include <string>

namespace kistel {

// Asks for a folder with the desktop's own dialog where there is one (the system's on
// Windows, GTK's where it is installed), else with the toolkit's. Starts in `start` when
// that is given; the chosen folder as UTF-8 text, nothing when the user cancelled.
std::optional<std::string> choose_folder(const char* title, const std::string& start);

}  // namespace kistel
