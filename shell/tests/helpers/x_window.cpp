// Acts on the top-level X window of a process as a window manager would, for the shell's
// process tests under Xvfb (where no window manager runs).
//
//   x_window close <pid>        asks the window to close (WM_DELETE_WINDOW), as the user's click on
//                               its close button does
//   x_window exists <pid>       exit 0 when the process has a mapped top-level window
//
// Exit 1 when no such window exists, 2 on a usage or display error.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<unsigned long> cardinal(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) {
        XFree(data);
    }
    return value;
}

std::optional<Window> window_of(Display* d, unsigned long pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attrs{};
            if (cardinal(d, children[i], wm_pid) == pid &&
                XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
                found = children[i];
            }
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_window close|exists <pid>\n");
        return 2;
    }
    const std::string action = argv[1];
    const unsigned long pid = std::strtoul(argv[2], nullptr, 10);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x_window: no display\n");
        return 2;
    }
    const auto w = window_of(d, pid);
    int rc = w ? 0 : 1;
    if (w && action == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = *w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, *w, False, NoEventMask, &e);
        XFlush(d);
    } else if (action != "exists" && action != "close") {
        rc = 2;
    }
    XCloseDisplay(d);
    return rc;
}
