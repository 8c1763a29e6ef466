#pragma once
// Enrollments through the real window: the administrator logs in, the test
// types the user's address and PIN and clicks Enroll as a person does, the
// boxes are answered, and the module is read back with a session of the test.
#include <string>
#include <vector>

#include "e2e_window_test.h"
#include "module_readback.h"

namespace enroll_test {

// The user PIN typed for every enrollment of these tests.
inline const std::string kUserPin = "user-pin-60415";

class EnrollTest : public e2e::WindowE2eTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The seed's user with this address.
    static e2e::SeedUser User(const std::string& email);

    struct Run {
        std::vector<gui::Boxes::Box> boxes; // shown from the click on (the "insert" box first)
        std::vector<std::string> status;    // status lines added to the pane meanwhile
    };
    // Types the address and PIN, clicks Enroll and waits until `boxCount`
    // boxes have been shown and the action has ended. The boxes are answered
    // with `answers` in order, then OK or Yes.
    Run Enroll(const std::string& email, const std::string& pin = kUserPin, size_t boxCount = 2,
               std::initializer_list<int> answers = {});
    // The final box of a run (the last one shown).
    static const gui::Boxes::Box& Final(const Run& run) { return run.boxes.back(); }

    // The status pane, one line per status line (blanks collapsed as the pane
    // shows them).
    std::vector<std::string> PaneLines() const;
    // Whether the program's log holds the line at error level.
    bool LoggedError(const std::string& text) const;

    // Checks that the module at `slot` is enrolled for `user`: the token
    // label, exactly one key pair and one certificate, labelled and
    // identified by the alias, the certificate issued by the server's CA for
    // the user's subject and carrying the module's public key. Returns the
    // certificate (DER).
    std::string ExpectEnrolled(CK_SLOT_ID slot, const e2e::SeedUser& user,
                               const std::string& pin = kUserPin);

    // Sets a variable of the virtual token (VTOKEN_FAIL, VTOKEN_TRACE) for
    // the rest of the test.
    void SetModuleVariable(const std::string& name, const std::string& value);
    // The virtual token's call trace (VTOKEN_TRACE, set by StartModuleTrace).
    void StartModuleTrace();
    std::vector<std::string> ModuleTrace() const;
    void StopModuleVariables();

private:
    std::string m_tracePath;
    int m_traces = 0;
};

// Collapses runs of blanks into one, as the HTML pane shows a text.
std::string Collapsed(const std::string& text);
// The serial number as status lines name it: the first 15 characters of the
// module's blank-padded 16-character serial field.
std::string ShownSerial(const std::string& serial);
// The pane's lines for these status texts.
std::vector<std::string> PaneLinesOf(const std::vector<std::string>& texts);

} // namespace enroll_test
