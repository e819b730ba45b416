#pragma once

// The folders of the user's that the program finds its way from (posix_files.cpp,
// win32_platform.cpp; the default archive root in archive_root.cpp). Only computed: nothing
// on disk is examined or created.

#include <filesystem>

namespace kistel {

// The user's profile folder (USERPROFILE on Windows, HOME elsewhere); empty when the
// variable is unset or empty.
std::filesystem::path profile_folder();

// The folder this program keeps what it may fetch again (a cache) in: on Windows
// %LOCALAPPDATA%\Kistel, elsewhere $XDG_CACHE_HOME/kistel (only an absolute value counts,
// as the base directory rules ask), else $HOME/.cache/kistel. Empty when none of these is
// set.
std::filesystem::path program_cache_folder();

// Where archives go unless the user names another folder: the profile folder joined with
// "Kistel-Archiv"; without a profile folder, the working directory joined with it.
std::filesystem::path default_archive_root();

}  // namespace kistel
