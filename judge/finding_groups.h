#pragma once

// Missing files that one cause explains: a library of the package file's externals that the
// source lacks, or a folder a move took elsewhere. One line for the cause, with how many
// loaded files it takes along, reads better than one line per file.

#include "findings/findings.h"
#include "plan/archive_plan.h"

namespace kistel {

// Folds each missing file below a missing external's place in the archive into that
// external's finding, and each below a folder moved away into one finding per move.
void group_missing_files(const ArchivePlan& plan, Findings& findings);

}  // namespace kistel
