#pragma once

// Moving a file into the desktop's trash, from where the user can bring it back
// (posix_trash.cpp: gio trash; win32_trash.cpp: the recycle bin). Never deletes.

#include <filesystem>
#include <string>

namespace kistel {

// Moves `file` (a link in its place is moved itself, not what it leads to) into the
// trash. False, with `failure` saying why in German, when that cannot be done: no trash
// program, or the trash refused it; the file then stays where it is.
bool move_to_trash(const std::filesystem::path& file, std::string& failure);

}  // namespace kistel
