#pragma once

// The package file's external libraries in a packing run: fetched (externals/), then their
// files added to the plan's file list as entries of a root of their own, before the top
// folders are laid out, so that moves and checks treat them as the source's own files.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "externals/external_source.h"
#include "findings/findings.h"
#include "findings/pack_types.h"
#include "plan/archive_plan.h"

namespace kistel {

// The line shown before each fetch: "Hole externe Bibliothek 3 / 16: Libs/AceDB-3.0 …".
std::string fetch_progress_line(std::size_t number, std::size_t count, const std::string& path);

// Fetches `requests` and adds what they hold to `plan.files` (unsorted; the caller sorts),
// each replacing whatever the source holds at its path; `plan.externals` lists the fetched
// ones, `plan.externals_tried` every path asked for. A failed fetch is a warning naming the
// library and the reason, and the archive is not ready. A fetched file that `ignored`
// (may be empty) names, by its path in the source or that of a folder it lies in, stays
// out, as the package file's own `ignore` leaves it out of a release. False only when the
// run was cancelled during a fetch.
bool add_external_libraries(const PackOptions& options,
                            const std::vector<ExternalRequest>& requests,
                            const std::function<bool(std::string_view)>& ignored, ArchivePlan& plan,
                            Findings& findings);

}  // namespace kistel
