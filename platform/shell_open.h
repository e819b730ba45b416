#pragma once

// The desktop's opener: a folder or file handed to the user's default program for it
// (posix_shell.cpp through xdg-open, win32_platform.cpp through ShellExecuteW).

#include <cstdint>
#include <string>

namespace kistel {

// Why the desktop did not open a path.
enum class ShellOpenError {
    none,
    bad_path,       // empty, or not a path this system can name
    missing,        // nothing exists at the path
    no_opener,      // no xdg-open on PATH
    not_started,    // the opener could not be started; `code` is the errno
    no_handler,     // no program is set up for this kind of file (Windows)
    refused,        // the system refused the request; `code` is its error number
    opener_failed,  // the opener ended with exit status `code` (xdg-open: 3, no handler)
    only_kistel,    // a folder, whose handler is Kistel itself, and no file manager is there
};

struct ShellOpenFailure {
    ShellOpenError error = ShellOpenError::none;
    int code = 0;
};

// A request the opener has taken. xdg-open may run for as long as the program it starts
// (a file manager that stays in the foreground), so its verdict is asked for later rather
// than waited for.
class ShellOpenRequest {
  public:
    enum class State { running, opened, failed };

    ShellOpenRequest() = default;
    ~ShellOpenRequest();
    ShellOpenRequest(ShellOpenRequest&& other) noexcept;
    ShellOpenRequest& operator=(ShellOpenRequest&& other) noexcept;
    ShellOpenRequest(const ShellOpenRequest&) = delete;
    ShellOpenRequest& operator=(const ShellOpenRequest&) = delete;

    // Never waits: running while the opener has not ended; failed, with `failure` set,
    // when it ended unsuccessfully. A request that was never started counts as opened.
    State poll(ShellOpenFailure& failure);

  private:
    friend bool open_in_shell(const std::string&, ShellOpenFailure&, ShellOpenRequest&);
    std::intptr_t handle_ = 0;  // the opener's report, file descriptor + 1 on POSIX; 0: none
};

// Asks the desktop to open a folder or file (UTF-8 path text) with the user's default
// handler; a folder whose handler is Kistel itself goes to a file manager instead. Does not wait
// for the handler. False, with `failure` saying why, for an empty text, a path that does not exist,
// or when the request could not be handed over; true when it was, and `request` then tells later
// whether the opener got it done.
bool open_in_shell(const std::string& text, ShellOpenFailure& failure, ShellOpenRequest& request);

// The same, for a caller that needs only whether the request was handed over.
bool open_in_shell(const std::string& text);

}  // namespace kistel
