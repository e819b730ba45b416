#pragma once

#include <string>

#include "findings/pack_types.h"

namespace kistel {

// The multi-line text shown after a successful run (no line feed at its end).
std::string success_summary(const PackResult& result);

// "Fehler beim Verpacken:\n" + message
std::string failure_text(const std::string& message);

}  // namespace kistel
