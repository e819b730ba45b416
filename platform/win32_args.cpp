#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace kistel {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(path_to_utf8(std::filesystem::path(wide[i])));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace kistel
