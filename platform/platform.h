#pragma once

// Operating-system services the program needs. One implementation file per system:
// posix_*.cpp (and x11_window.cpp for the window program) on Linux, win32_*.cpp on
// Windows.
// Nothing outside this folder includes a system header of one OS.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kistel {

// --- single running copy per user -------------------------------------------------

enum class InstanceStatus {
    only_instance,    // we hold the guard for the life of the object
    already_running,  // another copy of this user holds it; we hold nothing
    no_guard,         // the guard could not be created; run without one
};

// Named guard private to the user's logon. On Windows a mutex "Local\<name>";
// on POSIX an flock()ed file "<name>.lock" in a folder only the user can write.
class SingleInstanceGuard {
  public:
    explicit SingleInstanceGuard(const std::string& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    InstanceStatus status() const { return status_; }

  private:
    std::intptr_t handle_ = 0;  // HANDLE on Windows, file descriptor + 1 on POSIX; 0: none
    bool owned_ = false;
    InstanceStatus status_ = InstanceStatus::no_guard;
};

// Finds a top-level window whose title is exactly `title`, restores it if it is
// minimised, raises it and gives it the focus. False when no such window exists.
bool raise_window_titled(const std::string& title);

// --- runs of one project ------------------------------------------------------------

// An advisory lock on one file, held from a successful acquire until the object goes away.
// It keeps two packing runs of one project (two windows, a script beside the window) from
// writing into the project folder at the same time. flock() on POSIX, LockFileEx on
// Windows; either is let go by the system when the process ends, however it ends, so a
// crashed run never leaves the project locked. The file is created when missing and never
// removed: removing it while another run waits on it would let two runs in at once.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `file`, waiting as long as another holder keeps it; when the first
    // try finds it taken, `before_waiting` is called once, on this thread, before the wait.
    // While it waits, `give_up` (when given) is asked about twenty times a second; true ends
    // the wait without the lock, and `error` is operation_canceled. A link in the file's
    // place is not followed.
    bool acquire(const std::filesystem::path& file, const std::function<void()>& before_waiting,
                 std::error_code& error, const std::function<bool()>& give_up = {});
    bool held() const { return handle_ != 0; }

  private:
    std::intptr_t handle_ = 0;  // HANDLE on Windows, file descriptor + 1 on POSIX; 0: none
};

// --- desktop ------------------------------------------------------------------------

// Asks the desktop to open a folder or file (UTF-8 path text) with the user's default
// handler. Does not wait for the handler. False for an empty text, a path that does not
// exist, or when the request could not be handed over.
bool open_in_shell(const std::string& text);

// The user's profile folder (USERPROFILE on Windows, HOME elsewhere); empty when the
// variable is unset or empty.
std::filesystem::path profile_folder();

// The folder this program keeps what it may fetch again (a cache) in: on Windows
// %LOCALAPPDATA%\Kistel, elsewhere $XDG_CACHE_HOME/kistel (only an absolute value counts,
// as the base directory rules ask), else $HOME/.cache/kistel. Empty when none of these is
// set. Only computed: nothing on disk is examined or created.
std::filesystem::path program_cache_folder();

// Where archives go unless the user names another folder: the profile folder joined with
// "Kistel-Archiv"; without a profile folder, the working directory joined with it. Only
// computed: nothing on disk is examined or created.
std::filesystem::path default_archive_root();

// --- command line -----------------------------------------------------------------------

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

// --- files ----------------------------------------------------------------------------

// What ends a line of a text file here: "\r\n" on Windows, "\n" elsewhere.
std::string_view native_line_end();

// The platform's own text for an error code, as UTF-8.
std::string error_text(const std::error_code& error);

// Moves `from` to `to` in the same folder; fails (never replaces) when `to` exists.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error);

// True for a symbolic link, and on Windows also for a junction (a folder mount point), seen
// without following it. The standard library's symlink_status cannot tell these apart
// from their targets with every toolchain.
bool is_link(const std::filesystem::path& path);

}  // namespace kistel
