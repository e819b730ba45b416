// Stands in for the user's file manager and ZIP program in the window program's end-to-end
// test under Wine: registered as their "open" command, it appends the path it was asked to
// open as one line to the log file named first.
//   open_recorder.exe LOG PATH

#include <fstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/utf8.h"

int main(int argc, char** argv) {
    // In UTF-8, read in the arguments' UTF-16 form (argv is in the ANSI code page).
    const std::vector<std::string> arguments = kistel::command_line_arguments(argc, argv);
    if (arguments.size() != 3) return 64;
    std::ofstream log(kistel::path_from_utf8(arguments[1]), std::ios::binary | std::ios::app);
    log << arguments[2] << '\n';
    log.close();
    return log ? 0 : 1;
}
