#pragma once

// The build service's keywords left in the archive's files, one finding per keyword with
// every file it stands in: ten locale files that hold "@localization(...)@" read as one
// line, not ten. What only looks like a keyword ("@SPELLID@", bytes of a binary file) is
// not named.

#include "findings/findings.h"

namespace kistel {

// Regroups the loading section's `keywords_left` and `placeholders` findings (one per file)
// into one finding per keyword and kind, in the order the keywords first come, each with
// the files as archive paths in the order they came; keywords of one kind, filled in alike,
// that stand in the same files are one finding. Both kinds stand where the first finding
// of their kind stood. Keywords that are none of the build service's are dropped,
// and with them a finding left with none.
void group_keywords_left(Findings& findings);

}  // namespace kistel
