// Drives the security-key prompt (webauthn-prompt) as a person would: finds
// its window on the X display, reads what it says, clicks its buttons and
// types into it with the mouse and keyboard of the X server (xdotool).
// Every wait polls a condition until a deadline. For any test that runs
// something which asks the platform library for an assertion on $DISPLAY.
#pragma once

#include <chrono>
#include <string>

namespace prompt_driver {

using std::chrono::milliseconds;

// Long enough for a loaded machine and a sanitizer build; a working prompt
// is there in well under a second.
constexpr milliseconds kPatience{30000};

struct Prompt {
    unsigned long window = 0; // 0: no prompt
    std::string heading;
    std::string detail;
    explicit operator bool() const { return window != 0; }
};

// Opens the connection to $DISPLAY that the driver keeps for the life of the
// program (an X server resets when its last client leaves, and then refuses
// the next one for a moment). False when there is no display.
bool Connect();

// The prompt window that is on screen now; an empty Prompt when there is none.
Prompt Current();

// Waits until a prompt shows this heading; an empty Prompt on the deadline.
Prompt WaitForHeading(const std::string& heading, milliseconds limit = kPatience);

// Waits until the prompt shows this heading and detail text.
Prompt WaitForText(const std::string& heading, const std::string& detail,
                   milliseconds limit = kPatience);

// Waits until no prompt is on screen.
bool WaitUntilGone(milliseconds limit = kPatience);

// Clicks the button at the prompt's lower right corner: Cancel while it waits
// for the key, Close once it says why a request ended (the PIN question has
// OK there; cancel it with PressEscape).
bool ClickCancel(const Prompt& prompt);
bool ClickClose(const Prompt& prompt);

// Gives the prompt the keyboard focus, types the text and presses Enter.
bool TypeAndEnter(const Prompt& prompt, const std::string& text);

// Presses Escape in the prompt.
bool PressEscape(const Prompt& prompt);

// What the prompt says, for failure messages.
std::string Describe(const Prompt& prompt);

} // namespace prompt_driver
