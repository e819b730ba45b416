#pragma once

#include <filesystem>

namespace kistel {

// The profile folder joined with "Kistel-Archiv"; without a profile folder, the working
// directory joined with it. Only computed: nothing on disk is examined or created.
std::filesystem::path default_archive_root();

}  // namespace kistel
