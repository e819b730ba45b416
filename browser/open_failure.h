#pragma once

#include <string>

#include "platform/shell_open.h"

namespace kistel {

// What was to be opened: the hint for a missing handler names the program that is missing.
enum class OpenedKind { folder, archive };

// One sentence saying why the desktop did not open a path, for the status area.
std::string shell_open_failure_text(const ShellOpenFailure& failure,
                                    OpenedKind kind = OpenedKind::folder);

}  // namespace kistel
