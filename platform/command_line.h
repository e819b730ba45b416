#pragma once

// What a program started from a command line needs of its system: its arguments, whether it
// writes to a terminal, and the process settings it makes at its start (posix_files.cpp and
// posix_terminal.cpp; win32_args.cpp and win32_terminal.cpp).

#include <string>
#include <vector>

namespace kistel {

// The program's arguments as UTF-8 (on Windows read in their UTF-16 form, since argv is in
// the ANSI code page there; the console is also switched to UTF-8 output). Empty when an
// argument cannot be UTF-8 (an unpaired surrogate on Windows): the call is then unusable.
std::vector<std::string> command_line_arguments(int argc, char** argv);

enum class StandardStream { output, error };

// True when the stream goes to a terminal (a console window on Windows), false when it is
// redirected to a file or a pipe.
bool is_terminal(StandardStream stream);

// Makes a write beyond the process's file-size limit fail with an error (EFBIG) instead of
// ending the process on the spot, part file and all (SIGXFSZ on POSIX; nothing on Windows).
void let_oversized_writes_fail();

// Called while the program has one thread: makes room in the process's table of open
// files for the folders a deep walk holds open at once. Grown later, while threads run,
// the table waits for every other thread each time it grows (on Linux several
// milliseconds, more than a small run takes). Nothing on Windows.
void reserve_open_file_slots();

}  // namespace kistel
