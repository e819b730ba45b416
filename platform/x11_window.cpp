#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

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

}  // namespace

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
