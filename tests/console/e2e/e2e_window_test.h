#pragma once
// The real main window in the end-to-end environment: the window is built
// after the environment, so it reads the environment's settings, trusts the
// server's CA, loads the virtual module library and asks the software key.
// Modal boxes are answered through the toolkit's modal-dialog hook; the
// settings dialog is driven as a person would (type, then click OK or Cancel).
//
// Every test ends with the checks that neither the bearer token, the session
// cookie nor the security-officer PIN reached the program's log or the
// server's log, and that the server ended cleanly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/string.h>

#include "e2e_environment.h"
#include "guisupport.h"

namespace e2e {

// How long a whole action (a login with its key request, an enrollment) may
// take on a loaded machine in the sanitizer build; a working one takes a few
// seconds at most.
constexpr int kActionSeconds = 120;

// The box that ends a successful login.
inline const char* const kLoginSucceeded = "Admin login succeeded - remove the admin key now.";

// One answer to the settings dialog.
struct SettingsAnswer {
    std::optional<wxString> typed; // replaces the field's text; nothing: left as shown
    bool ok = true;                // click OK (else Cancel)
};

// What happened in the settings dialog.
struct SettingsOutcome {
    bool shown = false;         // the dialog appeared
    wxString initialValue;      // the field's text when it appeared
    bool refusedByDialog = false; // OK did not close it (the validator's box), so Cancel did
    int result = 0;             // how the dialog ended (wxID_OK, wxID_CANCEL)
};

class WindowE2eTest : public gui::WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The environment for this test; override to change the seed or settings.
    virtual Options EnvironmentOptions() const { return Options(); }

    // Types the address into the admin field, clicks Login and waits for the
    // box that ends the action; that box.
    gui::Boxes::Box AttemptLogIn(const std::string& email);
    // A login that must succeed (the success box, then the window logged in).
    void LogIn(const std::string& email = kAdmin);

    // Runs `use` with the window's session on a worker that the Enroll
    // button starts, as an enrollment would (the button must be enabled; the
    // PIN and user fields are filled in when they are too short), and waits
    // until it has ended. The window's own procedures are back afterwards.
    void UseSessionThroughEnrollButton(const std::function<void(VeltarisApiHelper&)>& use);

    // Waits (running the event loop) until `count` boxes have been shown.
    bool WaitForBoxes(size_t count, int seconds = kActionSeconds);
    // Waits until the window's current action has ended and its events are handled.
    bool WaitForActionEnd(int seconds = kActionSeconds);

    // Chooses a menu item as a person does: a disabled item does nothing.
    // False when it was disabled.
    bool ChooseMenuItem(int id);
    bool IsMenuItemEnabled(int id) const;
    // Tools > Settings... answered with `answer`.
    SettingsOutcome ChangeSettings(const SettingsAnswer& answer);

    // The texts of the program's log (after the level tag) that start with `prefix`.
    std::vector<std::string> LogLinesStartingWith(const std::string& prefix) const;

    std::unique_ptr<Environment> env;
};

} // namespace e2e
