#pragma once

#include "engine/pack_types.h"

namespace kistel {

// One packing run: validates, collects, checks, numbers, writes the archive under its
// ".part" name, moves it to its final name and appends the history line. Expected failures
// come back in the result; unexpected ones (text conversion, a version out of range,
// memory) leave as exceptions.
PackResult pack_project(PackOptions options);

// pack_project with every exception turned into a failed result: "Interner Fehler: " plus
// the description, or "Unbekannter interner Fehler.".
PackResult pack_project_guarded(PackOptions options);

}  // namespace kistel
