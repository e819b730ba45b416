#include <windows.h>

#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/utf8.h"

namespace kistel {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::filesystem::path> texts(wide, wide + count);
    LocalFree(wide);
    return all_as_utf8(texts);
}

void let_oversized_writes_fail() {}

void reserve_open_file_slots() {}

}  // namespace kistel
