#pragma once
// The real main window under Wine: built after its settings are in the
// registry (the running reference server's URL, a security-officer PIN), with
// the virtual token as krym.dll beside the test program and a state
// directory of each test's own on the build machine's file system, the
// software key as the system's webauthn.dll, and the native reference server
// that the set-up test started (tests/wine), whose test CA the prefix trusts.
//
// A test that enrolls a module may keep it for the read-back on the Linux
// side (module-readback.sh): the module's directory then holds a `readback`
// file naming what the module must hold.
//
// Every test ends with the checks that neither the bearer token, the session
// cookie, the security-officer PIN nor the user PIN reached the program's
// log, the status pane or a box.
#include <initializer_list>
#include <string>
#include <vector>

#include "enrollment_lines.h"
#include "guisupport.h"
#include "krym.h"

namespace window_windows_test {

// The application name of the test program: its registry key is
// "Software\<this name>".
inline const std::string kTestAppName = "Veltaris Device Enroller window test";
inline const std::string kAdmin = "admin@veltaris.test";
inline const std::string kUserPin = "user-pin-60415";
inline const std::string kSecurityOfficerPin = "so-pin-wine-40772";
// How long a whole action may take on a loaded machine; a working one takes
// a few seconds.
constexpr int kActionSeconds = 120;

// The settings of the test program's application name in the current user's
// registry key; RemoveSettings deletes it and the local machine's key.
void WriteSettings(const std::string& serverURL, const std::string& securityOfficerPin);
void RemoveSettings();
// A value in the local machine's key, which the program reads for values
// that the user's key lacks; a value deleted from the user's key.
void WriteMachineSetting(const std::string& section, const std::string& name, const std::string& value);
void RemoveUserSetting(const std::string& section, const std::string& name);

// Removes the modules of an earlier run, so that the read-back on Linux sees
// this run's only.
void ClearModules();

using e2e::NewModuleEnrollmentLines;
// The serial as status lines show it: the first 15 characters of the
// module's blank-padded 16-character serial field.
std::string ShownSerial(const std::string& serial);

// What a module holds: `pinAccepted` false (and no counts) when the user
// PIN is refused or the module cannot be opened.
struct ModuleObjects {
    bool pinAccepted = false;
    CK_ULONG privateKeys = 0, publicKeys = 0, certificates = 0;
    bool operator==(const ModuleObjects& o) const
    {
        return pinAccepted == o.pinAccepted && privateKeys == o.privateKeys && publicKeys == o.publicKeys &&
               certificates == o.certificates;
    }
};
void PrintTo(const ModuleObjects& objects, std::ostream* os);

class WindowWindowsTest : public gui::WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Types the address, clicks Login and waits for the box that ends the
    // action; that box.
    gui::Boxes::Box AttemptLogIn(const std::string& email);
    // A login that must succeed.
    void LogIn(const std::string& email = kAdmin);

    struct Run {
        std::vector<gui::Boxes::Box> boxes; // shown from the click on (the "insert" box first)
        std::vector<std::string> status;    // status lines added to the pane meanwhile
    };
    // Types the address and PIN, clicks Enroll and waits until `boxCount`
    // boxes have been shown and the action has ended; the boxes are answered
    // with `answers` in order, then OK or Yes.
    Run Enroll(const std::string& email, size_t boxCount = 2, std::initializer_list<int> answers = {});
    static const gui::Boxes::Box& Final(const Run& run) { return run.boxes.back(); }

    bool WaitForBoxes(size_t count);
    bool WaitForActionEnd();
    // The status pane, one line per status line, blanks collapsed.
    std::vector<std::string> PaneLines() const;
    // Whether the program's log holds the text at the level ("E", "W", ...).
    bool Logged(const std::string& level, const std::string& text) const;

    // The virtual modules: plugs one in (new when the serial is new); the
    // bytes of a module's state file (empty when the library never wrote it).
    void PlugModule(int slot, const std::string& serial);
    std::string ModuleState(const std::string& serial) const;
    // Keeps this test's module directory for the read-back on Linux, which
    // checks that the module holds exactly one key pair and one certificate
    // labelled `alias`, the certificate issued by the test CA to `commonName`
    // for the module's key.
    void KeepForReadback(const std::string& alias, const std::string& commonName);

    // Pulls a module out (its state file stays, as a real module keeps its
    // contents); PlugModule puts it back.
    void UnplugModule(const std::string& serial);
    // The path of the file that the virtual token writes while it holds a
    // call back (a "pause" rule of VTOKEN_FAIL) and waits for it to vanish.
    std::string HeldCallFile() const { return m_moduleDir + "\\paused"; }
    // A variable of the virtual token's (VTOKEN_FAIL, ...); TearDown clears
    // the fault rules.
    void SetModuleVariable(const std::string& name, const std::string& value);

    // Destroys the module's certificates labelled `alias` through a session
    // of the test's own on krym.dll (the library that the window loaded):
    // CKR_OK or the failing code.
    CK_RV DestroyCertificates(CK_SLOT_ID slot, const std::string& alias);

    // The module's objects as a user session of the test's own on krym.dll
    // sees them.
    ModuleObjects ReadModuleObjects(CK_SLOT_ID slot);

    std::string m_moduleDir; // Windows path
};

// The window with the administrator logged in, as every enrollment starts.
class LoggedInWindowTest : public WindowWindowsTest {
protected:
    void SetUp() override
    {
        WindowWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        LogIn();
    }
};

// Collapses runs of blanks into one, as the HTML pane shows a text.
std::string Collapsed(const std::string& text);

} // namespace window_windows_test
