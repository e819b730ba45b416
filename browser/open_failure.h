#pragma once

#include <string>

#include "platform/shell_open.h"

namespace kistel {

// One sentence saying why the desktop did not open a path, for the status area.
std::string shell_open_failure_text(const ShellOpenFailure& failure);

}  // namespace kistel
