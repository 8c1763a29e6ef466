#pragma once
// The top-level windows on the X display of $DISPLAY, as a person would see
// them, waiting for them to change, and closing one as its close box does
// (WM_DELETE_WINDOW).
#include <string>
#include <vector>

namespace x11windows {

struct Window {
    unsigned long id;
    std::string title; // _NET_WM_NAME (UTF-8), else WM_NAME
};

// Waits until the X server of $DISPLAY accepts a connection, which is then
// kept open for the life of the program; false when it did not within
// `seconds`.
bool WaitForDisplay(int seconds);

// The viewable top-level windows with a title; empty when there is no display.
std::vector<Window> Visible();

// Asks the window to close (WM_DELETE_WINDOW); false when that cannot be sent.
bool Close(unsigned long id);

// Waits until a top-level window is created, mapped, unmapped, destroyed or
// renamed, `fd` (when not -1) becomes readable, or `milliseconds` have
// passed. What changed is not reported: look again with Visible().
void WaitForChange(int milliseconds, int fd = -1);

} // namespace x11windows
