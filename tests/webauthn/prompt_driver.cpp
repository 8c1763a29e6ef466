/*
 * Finds, reads and operates the prompt window through one X connection that is opened on first use
 * and kept for the life of the process. Current scans the root window's direct children for a
 * viewable window whose class instance name is the prompt's program name. It reads that window's
 * text property and splits it at the first newline into heading and detail. Every wait calls
 * Current every 50 ms until a condition holds or its deadline passes. Clicks and keys go through
 * separate xdotool runs: clicks are translated from a point near the window's lower right corner
 * to root coordinates, and keys are sent only after the window has been focused.
 */
#include "prompt_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace prompt_driver {

namespace {

// Compared with the instance name (res_name) of WM_CLASS, not with the class name.
const char kProgramName[] = "webauthn-prompt";
// The prompt puts its heading and detail into this property, separated by the first newline.
const char kTextProperty[] = "_WEBAUTHN_PROMPT_TEXT";
// The buttons sit inside the prompt's 18-pixel border; a point this far in
// from the window's corner lies on the last button.
constexpr int kCornerInset = 18 + 10;
// Poll period for every wait, so a wait can overshoot its deadline by about one period plus one
// scan.
constexpr milliseconds kPollInterval{50};

Display* Connection()
{
    // A function-local static is initialised only once: if XOpenDisplay fails, every later call
    // also gets nullptr, and a connection that opened is never closed.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

bool IsPrompt(Display* display, Window window)
{
    XClassHint hint{};
    // Windows without a WM_CLASS property are never taken for the prompt.
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool ours = hint.res_name != nullptr && std::string(hint.res_name) == kProgramName;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

bool IsShown(Display* display, Window window)
{
    XWindowAttributes attributes;
    // A window that is unmapped, is under an unmapped ancestor, or can no longer be queried counts
    // as not shown.
    return XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

std::string Text(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so at most 4096 bytes are read and longer text is cut
    // off; if the property is absent or the read fails, the text stays empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, kTextProperty, False), 0, 1024,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        // Takes exactly count bytes rather than stopping at a NUL.
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// Runs a program found on PATH (xdotool) and waits for it; true when it exits 0.
bool Run(const std::vector<std::string>& arguments)
{
    // The pointers borrow from the argument strings, which outlive the spawn and the wait; the
    // const_cast only satisfies posix_spawnp's char* const[] parameter.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and passes this process's environment, including
    // DISPLAY, to the child.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Retries only when a signal interrupts the wait; any other waitpid error gives false.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // Death by a signal and a nonzero exit status both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ClickCorner(const Prompt& prompt)
{
    Display* display = Connection();
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    // Example: a 400×200 window whose inside begins at root (100,50) gives the window point
    // (372,172), which translates to the root point (472,222) that xdotool receives.
    if (!prompt || display == nullptr ||
        !XGetWindowAttributes(display, prompt.window, &attributes) ||
        !XTranslateCoordinates(display, prompt.window, DefaultRootWindow(display),
                               attributes.width - kCornerInset, attributes.height - kCornerInset,
                               &x, &y, &child))
        return false;
    // One xdotool run: the X server takes the move and the click in order.
    // (--sync is no use here: it waits for a motion that never comes when the
    // pointer is already there.)
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool Focus(const Prompt& prompt)
{
    // --sync makes xdotool wait until the focus has actually moved, so the keys that follow reach
    // the prompt.
    return prompt && Run({"xdotool", "windowfocus", "--sync", std::to_string(prompt.window)});
}

// The condition is tested before the deadline is checked, so even a zero limit gets one look, and
// a match found at the deadline still wins.
template <typename Condition>
Prompt PollFor(Condition condition, milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const Prompt prompt = Current();
        if (condition(prompt))
            return prompt;
        if (std::chrono::steady_clock::now() >= deadline)
            return Prompt{};
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace

bool Connect()
{
    return Connection() != nullptr;
}

// XQueryTree lists children from the bottom of the stacking order, and the loop stops at the first
// match, so with several prompts the lowest one is reported.
Prompt Current()
{
    Display* display = Connection();
    Prompt found;
    if (display == nullptr)
        return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (!IsShown(display, children[i]) || !IsPrompt(display, children[i]))
            continue;
        const std::string text = Text(display, children[i]);
        // "A\nB\nC" gives heading "A" and detail "B\nC"; text without a newline becomes the
        // heading with an empty detail.
        const size_t newline = text.find('\n');
        found.window = children[i];
        found.heading = text.substr(0, newline);
        found.detail = newline == std::string::npos ? "" : text.substr(newline + 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

Prompt WaitForHeading(const std::string& heading, milliseconds limit)
{
    // The lambda holds heading by reference, which stays valid because PollFor returns before this
    // function does.
    return PollFor([&](const Prompt& p) { return p && p.heading == heading; }, limit);
}

Prompt WaitForText(const std::string& heading, const std::string& detail, milliseconds limit)
{
    return PollFor([&](const Prompt& p) { return p && p.heading == heading && p.detail == detail; },
                   limit);
}

// Also true at once when there is no display, since Current then returns an empty Prompt.
bool WaitUntilGone(milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Current()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

bool ClickCancel(const Prompt& prompt)
{
    // Cancel and Close are the same corner; the name only records which button the caller expects
    // there.
    return ClickCorner(prompt);
}

bool ClickClose(const Prompt& prompt)
{
    return ClickCorner(prompt);
}

bool TypeAndEnter(const Prompt& prompt, const std::string& text)
{
    // Each step runs only if the previous one succeeded; --delay 30 spaces the keystrokes 30 ms
    // apart.
    return Focus(prompt) && Run({"xdotool", "type", "--delay", "30", text}) &&
           Run({"xdotool", "key", "Return"});
}

bool PressEscape(const Prompt& prompt)
{
    return Focus(prompt) && Run({"xdotool", "key", "Escape"});
}

std::string Describe(const Prompt& prompt)
{
    // Empty prompts get a fixed phrase; otherwise the output looks like: prompt "Touch your
    // security key" / "Touch the button…".
    if (!prompt)
        return "no prompt on screen";
    return "prompt \"" + prompt.heading + "\" / \"" + prompt.detail + "\"";
}

} // namespace prompt_driver
