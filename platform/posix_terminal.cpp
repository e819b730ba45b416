#include <unistd.h>

#include "platform/platform.h"

namespace kistel {

bool is_terminal(StandardStream stream) {
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace kistel
