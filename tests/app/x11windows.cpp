#include "x11windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

namespace x11windows {

namespace {

// Every top-level window is the program's and may go at any moment; asking
// about one that has just gone is no error here (Xlib's default handler
// would end the test program).
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// One connection for the life of the test program: an X server without
// -noreset resets when its last client disconnects, and refuses connections
// (such as the program's under test) while it does.
Display* Connection()
{
    static Display* display = nullptr;
    if (!display) {
        display = XOpenDisplay(nullptr);
        if (display)
            XSetErrorHandler(IgnoreError);
    }
    return display;
}

std::string Title(Display* display, ::Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

} // namespace

bool WaitForDisplay(int seconds)
{
    // Nothing announces that a resetting server accepts connections again:
    // try again every tenth of a second.
    for (int i = 0; i < seconds * 10; ++i) {
        if (Connection())
            return true;
        usleep(100000);
    }
    return false;
}

std::vector<Window> Visible()
{
    std::vector<Window> result;
    Display* display = Connection();
    if (!display)
        return result;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            const std::string title = Title(display, children[i]);
            if (!title.empty())
                result.push_back({children[i], title});
        }
        if (children)
            XFree(children);
    }
    return result;
}

bool Close(unsigned long id)
{
    Display* display = Connection();
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, id, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

namespace {

// Events about the top-level windows: their creation, mapping and end on the
// root window, changes of their titles on each of them.
void Watch(Display* display)
{
    static bool watching = false;
    if (watching)
        return;
    const ::Window rootWindow = DefaultRootWindow(display);
    XSelectInput(display, rootWindow, SubstructureNotifyMask);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, rootWindow, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            XSelectInput(display, children[i], PropertyChangeMask);
        if (children)
            XFree(children);
    }
    XSync(display, False);
    watching = true;
}

} // namespace

void WaitForChange(int milliseconds, int fd)
{
    Display* display = Connection();
    pollfd ready[2] = {{fd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (display) {
        Watch(display);
        if (XPending(display) > 0)
            milliseconds = 0; // something happened already
        ready[1].fd = ConnectionNumber(display);
    }
    poll(ready, 2, milliseconds);
    while (display && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify)
            XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
    }
}

} // namespace x11windows
