// x11-close-window <window id>: asks a window on $DISPLAY to close as its
// close box does (WM_DELETE_WINDOW), for scripts on an X server without a
// window manager (scripts/package-test.sh). xdotool's windowclose destroys
// the window under the program instead.
#include <cstdio>
#include <cstdlib>

#include "x11windows.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = strtoul(argv[1], &end, 0);
    if (!end || *end || id == 0) {
        fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 2;
    }
    if (!x11windows::WaitForDisplay(10) || !x11windows::Close(id)) {
        fprintf(stderr, "%s: cannot reach the window on the display\n", argv[0]);
        return 1;
    }
    return 0;
}
