#include <windows.h>

#include "platform/platform.h"

namespace kistel {

// Only a console has a console mode; a file, a pipe or the NUL device has none.
bool is_terminal(StandardStream stream) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace kistel
