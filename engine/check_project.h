#pragma once

// A packing run that writes nothing: the plan, the TOC files as the archive would hold
// them, every entry opened, checked and read by the run's own writer into an archive that
// goes nowhere, the load checks listening, and the verdict, for pre-commit hooks and build
// pipelines. A file the run could not read fails the check as it fails the run. Nothing
// is created below the archive root: no project folder, no lock, no part file, no history
// line.

#include <cstdint>
#include <string>
#include <vector>

#include "findings/pack_types.h"
#include "platform/file_ops.h"

namespace kistel {

// One entry the archive would hold, in archive order.
struct CheckedEntry {
    std::string name;        // as in the archive: "Addon/Sub/file.lua", folders ending in "/"
    std::uint64_t size = 0;  // the bytes the archive would store; 0 for a folder
    bool is_dir = false;
};

struct CheckResult {
    // As a packing run of the same options would report it, with the version and the
    // archive path the next run would take; `ok` is false when the run would fail, and then
    // only `message` means anything.
    PackResult result;
    std::vector<CheckedEntry> entries;
};

// Reads the source and the project folder's numbering only through the reading slots of
// `files` and the file system's listing; no slot that writes is called. The observer's
// `cancelled` is asked between entries.
CheckResult check_project(PackOptions options, const FileOps& files = system_file_ops());

// check_project with every exception turned into a failed result, as pack_project_guarded.
CheckResult check_project_guarded(PackOptions options, const FileOps& files = system_file_ops());

// The check as one JSON object on one line (no line feed): what result_json gives for the
// same result ("size" null, since nothing is written), then "entries", each with its
// "name" and "size". After a failure only "ok" and "message".
std::string check_json(const CheckResult& check);

}  // namespace kistel
