#pragma once

// Folders handed to the running copy. A second copy started with folders hands them to the
// running copy's window: on X11 as a property of a window of its own, named in a client
// message to the running window, which answers with another; on Windows as WM_COPYDATA,
// answered by the message's result. The list's text form is folder_handoff.cpp's, the
// rest x11_window.cpp's and win32_window.cpp's.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {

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

}  // namespace kistel
