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

// --- folders handed to the running copy ---------------------------------------------

// A second copy started with folders hands them to the running copy's window: on X11 as a
// property of a window of its own, named in a client message to the running window, which
// answers with another; on Windows as WM_COPYDATA, answered by the message's result.
enum class HandoffResult {
    taken,      // the running window took the folders
    refused,    // it refused them, or gave no answer in time
    no_window,  // no window with that title to hand them to
};

// Hands `folders` (absolute UTF-8 paths) to the window titled `title` and waits a few
// seconds at most for its answer; a window that took them is brought to the front.
HandoffResult hand_folders_to_window(const std::string& title,
                                     const std::vector<std::string>& folders);

// Called on the window thread with a folder list handed over; true when it was taken.
using TakeFolders = std::function<bool(const std::vector<std::string>& folders)>;

// Makes this process's window titled `title`, shown already, take folder lists handed
// over from now on. False when there is no such window.
bool listen_for_folders(const std::string& title, TakeFolders take);

// For every native event the toolkit receives (an XEvent on X11): true when it was a
// folder handoff, which is then answered and needs nothing more. Always false on Windows,
// where the window's own procedure receives the handoff.
bool handle_folder_handoff(const void* native_event);

// The folder list as it travels: the paths joined with line feeds.
std::string folder_list_text(const std::vector<std::string>& folders);

// The paths of a folder list that came from outside. False, and nothing in `folders`, for
// anything but a list of 1 to 64 absolute paths of well-formed UTF-8 without control
// characters, 64 KiB at most: the text is taken as paths and never as anything else.
bool folder_list_from_text(std::string_view text, std::vector<std::string>& folders);

// --- screen -------------------------------------------------------------------------

// The desktop's text resolution setting in dots per inch (Xft.dpi among the X resources,
// the system DPI as the process sees it on Windows); 0 when none is set.
double desktop_dpi_setting();

// The smallest share of 96 DPI from which that setting enlarges the window: 1.5 on X11,
// where a DPI of 120 is common and the toolkit's sizes still read well there; 1.25 on
// Windows, whose users choose 125 % as a scale of its own, and whose system leaves the
// scaling to the program (it declares itself DPI aware).
double smallest_desktop_scale();

// --- runs of one project ------------------------------------------------------------

// An advisory lock on one file, held from a successful acquire until the object goes away.
// It keeps two packing runs of one project (two windows, a script beside the window) from
// writing into the project folder at the same time. flock() on POSIX, LockFileEx on
// Windows; either is let go by the system when the process ends, however it ends, so a
// crashed run never leaves the project locked. The file is created when missing and never
// removed: removing it while another run waits on it would let two runs in at once.
// How a FileLock holds its file: alone, or beside other holders that only read what it
// guards (none of whom may hold it alone meanwhile). `shared_existing` never makes the
// file: a missing one fails with no_such_file_or_directory, so a reader that writes
// nothing leaves nothing behind.
enum class LockMode { exclusive, shared, shared_existing };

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
    // place is not followed. Once taken, the lock counts only while `file` still names
    // the locked file; when it was removed or replaced meanwhile, the lock is let go and
    // taken anew on what the name leads to now.
    bool acquire(const std::filesystem::path& file, const std::function<void()>& before_waiting,
                 std::error_code& error, const std::function<bool()>& give_up = {},
                 LockMode mode = LockMode::exclusive);
    bool held() const { return handle_ != 0; }
    // Lets go of the lock now rather than at the end of the holder's life.
    void release();

  private:
    // One open and lock; `lost` when the name no longer led to the locked file.
    bool acquire_once(const std::filesystem::path& file,
                      const std::function<void()>& before_waiting, std::error_code& error,
                      const std::function<bool()>& give_up, LockMode mode, bool& lost);

    std::intptr_t handle_ = 0;  // HANDLE on Windows, file descriptor + 1 on POSIX; 0: none
};

// --- desktop ------------------------------------------------------------------------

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
// handler. Does not wait for the handler. False, with `failure` saying why, for an empty
// text, a path that does not exist, or when the request could not be handed over; true
// when it was, and `request` then tells later whether the opener got it done.
bool open_in_shell(const std::string& text, ShellOpenFailure& failure, ShellOpenRequest& request);

// The same, for a caller that needs only whether the request was handed over.
bool open_in_shell(const std::string& text);

// What the system's own folder dialog came back with.
enum class FolderDialogResult {
    chosen,
    cancelled,
    unavailable,  // the system has none the toolkit lacks, or it could not be shown
};

// The system's folder dialog where the toolkit does not bring it: on Windows the one of
// IFileDialog (FLTK 1.3 offers only the older folder tree). Modal to the program's active
// window, titled `title`, opened in `start` when that names a folder; `chosen` is the
// folder's path as UTF-8. Always `unavailable` elsewhere, where the toolkit's own chooser
// asks the desktop (GTK's dialog).
FolderDialogResult choose_folder_in_system_dialog(const std::string& title,
                                                  const std::string& start, std::string& chosen);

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

// Called while the program has one thread: makes room in the process's table of open
// files for the folders a deep walk holds open at once. Grown later, while threads run,
// the table waits for every other thread each time it grows (on Linux several
// milliseconds, more than a small run takes). Nothing on Windows.
void reserve_open_file_slots();

// --- stop requests from outside ------------------------------------------------------

enum class StopSignal {
    none,
    interrupt,  // Ctrl+C: SIGINT, or the console's Ctrl+C and Ctrl+Break on Windows
    terminate,  // SIGTERM
};

// From now on the first interrupt or termination request only records itself, for
// stop_signal() to report, so that the caller can stop its work cleanly; a second one ends
// the process as if this had never been called.
void catch_stop_signals();

// The first request recorded since catch_stop_signals(); none before any.
StopSignal stop_signal();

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
