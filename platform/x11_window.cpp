#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/folder_handoff.h"
#include "platform/window.h"

namespace kistel {

namespace {

// How deep below the root a client window may sit: reparenting window managers put it
// inside one or two frame windows.
constexpr int max_tree_depth = 4;

// A window can vanish between listing and asking; such errors must not end the process.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The items of a window property, or nothing when it is missing or of another type.
template <typename Item>
std::vector<Item> property_items(Display* display, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, bytes_after = 0;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    if (XGetWindowProperty(display, window, property, 0, 1L << 16, False, type, &actual_type,
                           &actual_format, &count, &bytes_after, &data) == Success &&
        data != nullptr && actual_type == type) {
        // Format-32 items arrive as longs whatever their width on the wire.
        if (actual_format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        } else if (actual_format == 8) {
            items.assign(data, data + count);
        }
    }
    if (data != nullptr) XFree(data);
    return items;
}

bool has_title(Display* display, Window window, const std::string& title) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    const std::vector<unsigned char> name =
        property_items<unsigned char>(display, window, net_wm_name, utf8_string);
    if (!name.empty()) {
        return name.size() == title.size() &&
               std::memcmp(name.data(), title.data(), name.size()) == 0;
    }
    char* legacy = nullptr;
    bool match = false;
    if (XFetchName(display, window, &legacy) != 0 && legacy != nullptr) {
        match = title == legacy;
        XFree(legacy);
    }
    return match;
}

Window find_in_tree(Display* display, Window parent, const std::string& title, int depth) {
    Window root = None, parent_of_parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parent_of_parent, &children, &count) == 0) {
        return None;
    }
    Window found = None;
    // Topmost first, so with several matches the one the user sees wins.
    for (unsigned int i = count; i-- > 0 && found == None;) {
        if (has_title(display, children[i], title)) found = children[i];
    }
    for (unsigned int i = count; i-- > 0 && found == None && depth < max_tree_depth;) {
        found = find_in_tree(display, children[i], title, depth + 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

Window find_window(Display* display, const std::string& title) {
    const Window root = DefaultRootWindow(display);
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    for (unsigned long window :
         property_items<unsigned long>(display, root, client_list, XA_WINDOW)) {
        if (has_title(display, window, title)) return window;
    }
    return find_in_tree(display, root, title, 0);
}

bool window_manager_supports(Display* display, Atom feature) {
    const Window root = DefaultRootWindow(display);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    for (unsigned long atom : property_items<unsigned long>(display, root, supported, XA_ATOM)) {
        if (atom == feature) return true;
    }
    return false;
}

void activate(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    const Atom active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);

    // Mapping a minimised window is how a client asks to have it restored.
    XMapRaised(display, window);
    if (window_manager_supports(display, active_window)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active_window;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // the request comes from the user, as a pager's would
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    XRaiseWindow(display, window);
    // The map above is done by now without a window manager, so the focus can go there.
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

// The names of the handoff: the request to the running window, the answer to the sender
// and the property on the sender's window that holds the folder list.
constexpr const char* request_name = "_KISTEL_OPEN_FOLDERS";
constexpr const char* answer_name = "_KISTEL_FOLDERS_TAKEN";
constexpr const char* list_name = "_KISTEL_FOLDER_LIST";

// How long a sender waits for the running window's answer.
constexpr auto answer_limit = std::chrono::seconds(5);

// The receiving side's state: set by listen_for_folders, used on the window thread only.
TakeFolders folder_taker;
bool listening = false;

void send_client_message(Display* display, Window to, Atom type, long value, long extra = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = value;
    event.xclient.data.l[1] = extra;
    // Mask 0: delivered to the client that made the window, and to nobody else.
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

// Waits for the answer on `own` until the limit; false when none came.
bool wait_for_answer(Display* display, Window own, Atom answer, bool& taken) {
    const auto end = std::chrono::steady_clock::now() + answer_limit;
    while (true) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.window == own &&
                event.xclient.message_type == answer && event.xclient.format == 32) {
                taken = event.xclient.data.l[0] == 1;
                return true;
            }
        }
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval timeout{static_cast<time_t>(micro / 1000000),
                        static_cast<suseconds_t>(micro % 1000000)};
        const int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (::select(fd + 1, &readable, nullptr, nullptr, &timeout) < 0) return false;
    }
}

// The folder list on the sender's window, removed as it is read (at most one byte more than
// a list may hold, so that a longer one is seen as too long).
std::string take_list_property(Display* display, Window sender, Atom property) {
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, bytes_after = 0;
    unsigned char* data = nullptr;
    std::string text;
    constexpr long longs = 64 * 1024 / 4 + 1;
    if (XGetWindowProperty(display, sender, property, 0, longs, True, utf8_string, &actual_type,
                           &actual_format, &count, &bytes_after, &data) == Success &&
        data != nullptr && actual_type == utf8_string && actual_format == 8) {
        text.assign(reinterpret_cast<const char*>(data), count);
        if (bytes_after > 0) text.append(1, '\0');  // longer than any list: refused
    }
    if (data != nullptr) XFree(data);
    return text;
}

}  // namespace

HandoffResult hand_folders_to_window(const std::string& title,
                                     const std::vector<std::string>& folders) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return HandoffResult::no_window;
    const auto previous_handler = XSetErrorHandler(ignore_x_error);

    HandoffResult result = HandoffResult::no_window;
    const Window target = find_window(display, title);
    if (target != None) {
        result = HandoffResult::refused;
        // An unmapped window of our own carries the list, and the answer comes to it.
        const Window own =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom list = XInternAtom(display, list_name, False);
        const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
        const std::string text = folder_list_text(folders);
        XChangeProperty(display, own, list, utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        send_client_message(display, target, XInternAtom(display, request_name, False),
                            static_cast<long>(own));
        bool taken = false;
        if (wait_for_answer(display, own, XInternAtom(display, answer_name, False), taken) &&
            taken) {
            result = HandoffResult::taken;
            activate(display, target);
        }
        XDestroyWindow(display, own);
    }
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    return result;
}

bool listen_for_folders(const std::string& title, TakeFolders take) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    const bool shown = find_window(display, title) != None;
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    // A request reaches only the client that made the window it names, so whatever the
    // toolkit hands us later was meant for this process's window.
    if (!shown) return false;
    listening = true;
    folder_taker = std::move(take);
    return true;
}

bool handle_folder_handoff(const void* native_event) {
    const auto& event = *static_cast<const XEvent*>(native_event);
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    Display* display = event.xclient.display;
    if (event.xclient.message_type != XInternAtom(display, request_name, False)) return false;
    // Before the window listens (while it is still being shown) the answer is a refusal.

    // Every client of this display was let in by the display's own authorisation, which
    // belongs to the user's session; what it sends is still checked as untrusted text.
    const auto sender = static_cast<Window>(event.xclient.data.l[0]);
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    const std::string text =
        take_list_property(display, sender, XInternAtom(display, list_name, False));
    std::vector<std::string> folders;
    const bool taken =
        listening && folder_list_from_text(text, folders) && folder_taker && folder_taker(folders);
    send_client_message(display, sender, XInternAtom(display, answer_name, False), taken ? 1 : 0);
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    return true;
}

double desktop_dpi_setting() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    double dpi = 0;
    // The resources that xrdb loads, as the root window's property holds them.
    if (const char* resources = XResourceManagerString(display)) {
        for (const std::string_view resource : split_lines(resources)) {
            const std::string line(resource);
            constexpr std::string_view key = "Xft.dpi:";
            if (line.compare(0, key.size(), key) != 0) continue;
            char* rest = nullptr;
            const double value = std::strtod(line.c_str() + key.size(), &rest);
            if (rest != line.c_str() + key.size() && value > 0 && value < 2000) dpi = value;
        }
    }
    XCloseDisplay(display);
    return dpi;
}

double smallest_desktop_scale() {
    return 1.5;
}

bool window_in_front(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    bool in_front = false;
    const Window wanted = find_window(display, title);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may rest on a window inside ours (the toolkit's, or a frame's child): up
    // from it to the root.
    for (int depth = 0; wanted != None && focus != None && focus != PointerRoot && depth < 64;
         ++depth) {
        if (focus == wanted) {
            in_front = true;
            break;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        focus = parent;
    }
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    return in_front;
}

bool raise_window_titled(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const auto previous_handler = XSetErrorHandler(ignore_x_error);

    const Window window = find_window(display, title);
    if (window != None) activate(display, window);

    XSync(display, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    return window != None;
}

}  // namespace kistel
