// The real main window under Wine when the module fails or the user cancels:
// the box the user sees, the window usable again (Enroll enabled, no action
// running), what the module holds afterwards (read by a session of the test's
// own), and a second run that completes from there; its module is read back
// on Linux (module-readback.sh). The users are not those whose first
// enrollment the other window tests check line by line: the server keeps
// the certificates it issued for the whole run.
#include "window_windows_fixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include <wx/msgdlg.h>

#include "test_servers.h"

namespace window_windows_test {
namespace {

using session_windows_test::DelayedAt;
using session_windows_test::ReceivedBy;

const int kFaultSlot = 3;
const std::string kFaultSerial = "WINE-FAULT-00016";
const std::string kCancelled = "User enrollment was cancelled.";
// Longer than the program may take to end a cancelled wait on a loaded
// machine, short enough to wait for its end before the next test.
const std::string kHeldBack = "delay:30000";

using Objects = ModuleObjects;
const Objects kEmpty = {true, 0, 0, 0};
const Objects kKeyPairOnly = {true, 1, 1, 0};

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class WindowFaults : public LoggedInWindowTest {
protected:
    // Fills in the user and the PIN and clicks Enroll; the "insert" box is
    // answered with OK.
    void StartEnrollment(const std::string& email)
    {
        boxes.Answer({wxID_OK});
        NewUserEmail()->SetValue(wxString::FromUTF8(email));
        Pin()->SetValue(wxString::FromUTF8(kUserPin));
        Click(EnrollButton());
    }

    bool CallHeld() const { return std::filesystem::exists(HeldCallFile()); }

    bool ReleaseHeldCall() { return std::filesystem::remove(HeldCallFile()); }

    // The window after a failed or cancelled action: usable again.
    void ExpectUsable()
    {
        EXPECT_FALSE(window->IsActionRunning());
        EXPECT_EQ(window->RunningWorkers(), 0);
        EXPECT_TRUE(EnrollButton()->IsEnabled());
        EXPECT_FALSE(Control<wxButton>(ID_CANCEL_ENROLL)->IsEnabled());
        EXPECT_FALSE(LoginButton()->IsEnabled()) << "the login was lost";
    }

    // A second run without faults completes on the module; kept for the
    // read-back on Linux. `user` is the address's local part, its lower
    // case the alias's end and the certificate's common name.
    void ExpectSecondRunCompletes(const std::string& user)
    {
        const Run run = Enroll(user + "@veltaris.test");
        EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
        EXPECT_EQ(ReadModuleObjects(kFaultSlot), (Objects{true, 1, 1, 1}));
        std::string name = user;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        KeepForReadback("alias-" + name, name);
    }
};

// A module fault during a new module's enrollment: a call refused, or the
// module pulled out while a call is under way (a "pause" rule holds the call
// back meanwhile; the call then finds the module gone) and plugged in again
// after the failure.
struct ModuleFault {
    const char* name;
    const char* user;
    const char* rule;     // VTOKEN_FAIL for the run
    bool pulledOut;       // the module is pulled out while the call is held
    const char* text;     // the box's text
    const char* lastLine; // the run's last status line
    Objects left;         // what the module holds after the failure
};

void PrintTo(const ModuleFault& fault, std::ostream* os) { *os << fault.name; }

class WindowModuleFaults : public WindowFaults, public testing::WithParamInterface<ModuleFault> {};

TEST_P(WindowModuleFaults, ShowTheReasonLeaveTheWindowUsableAndASecondRunCompletes)
{
    const ModuleFault& fault = GetParam();
    PlugModule(kFaultSlot, kFaultSerial);
    SetModuleVariable("VTOKEN_FAIL", fault.rule);
    const size_t boxesBefore = boxes.shown.size();
    const size_t linesBefore = window->StatusLinesShown();

    StartEnrollment(std::string(fault.user) + "@veltaris.test");
    if (fault.pulledOut) {
        ASSERT_TRUE(gui::PumpUntil([&] { return CallHeld(); }, kActionSeconds)) << "the call was never made";
        UnplugModule(kFaultSerial);
        ASSERT_TRUE(ReleaseHeldCall());
    }
    ASSERT_TRUE(WaitForBoxes(boxesBefore + 2)) << "boxes shown: " << boxes.shown.size() - boxesBefore;
    ASSERT_TRUE(WaitForActionEnd());

    const gui::Boxes::Box& box = boxes.shown.back();
    EXPECT_EQ(Collapsed(box.message), fault.text);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.style & wxICON_WARNING);
    EXPECT_TRUE(Logged("E", fault.text)) << "no error line";
    const std::vector<std::string> lines = PaneLines();
    ASSERT_GT(window->StatusLinesShown(), linesBefore);
    EXPECT_EQ(lines.back(), fault.lastLine);
    EXPECT_FALSE(Contains(lines, "Done."));
    ExpectUsable();

    if (fault.pulledOut)
        PlugModule(kFaultSlot, kFaultSerial);
    EXPECT_EQ(ReadModuleObjects(kFaultSlot), fault.left);
    ExpectSecondRunCompletes(fault.user);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowModuleFaults,
    testing::Values(
        ModuleFault{"key_generation_failing", "dan", "C_GenerateKeyPair@1=0x30", false,
                    "Failed to initialize Tarnix device: Failed to create the key pair, code 30",
                    "Creating new key pair...", kEmpty},
        ModuleFault{"certificate_write_failing", "eve", "C_CreateObject@1=0x30", false, "Failed to create object.",
                    "Importing certificate into device.", kKeyPairOnly},
        ModuleFault{"pulled_out_during_key_generation", "zed", "C_GenerateKeyPair@1=pause", true,
                    "Failed to initialize Tarnix device: Failed to create the key pair, code 32",
                    "Creating new key pair...", kEmpty},
        ModuleFault{"pulled_out_while_signing_the_request", "Bob", "C_Sign@1=pause", true,
                    "Failed to initialize Tarnix device: Failed to sign the CSR.",
                    "Generating a new certificate request...", kKeyPairOnly}),
    [](const testing::TestParamInfo<ModuleFault>& info) { return std::string(info.param.name); });

class WindowCancel : public WindowFaults {
protected:
    void SetUp() override
    {
        WindowFaults::SetUp();
        if (window)
            // Only the cancel can end a held request's wait in time.
            window->Session().SetRequestTimeout(std::chrono::minutes(10));
    }

    bool HeldAtServer(const std::string& operation) const
    {
        const std::vector<std::string> held = DelayedAt("good");
        return Contains(held, operation);
    }

    // Clicks Cancel and waits for the box that ends the action.
    void CancelAndWait(size_t boxesBefore)
    {
        wxButton* cancel = Control<wxButton>(ID_CANCEL_ENROLL);
        ASSERT_TRUE(cancel->IsEnabled());
        Click(cancel);
        EXPECT_FALSE(cancel->IsEnabled());
        ASSERT_TRUE(WaitForBoxes(boxesBefore + 2));
        ASSERT_TRUE(WaitForActionEnd());
    }

    // The box and log of a cancelled enrollment: no error.
    void ExpectCancelled(const gui::Boxes::Box& box)
    {
        EXPECT_EQ(box.message, kCancelled);
        EXPECT_EQ(box.caption, "");
        EXPECT_TRUE(box.style & wxICON_INFORMATION);
        EXPECT_TRUE(Logged("M", "Cancelling..."));
        EXPECT_TRUE(Logged("M", kCancelled));
        for (const std::string& line : LogTexts())
            EXPECT_NE(line.rfind("(E): ", 0), 0u) << "a cancel is no error: " << line;
        ExpectUsable();
    }
};

// The server holds the request back: the program stops waiting at once,
// while the server still holds it.
TEST_F(WindowCancel, WhileTheServerHoldsTheRequestTheWaitEndsAtOnce)
{
    PlugModule(kFaultSlot, kFaultSerial);
    session_windows_test::SetFault("good", "uploadCSR", kHeldBack);
    const size_t boxesBefore = boxes.shown.size();

    StartEnrollment("zed@veltaris.test");
    ASSERT_TRUE(gui::PumpUntil([&] { return HeldAtServer("uploadCSR"); }, kActionSeconds))
        << "the request never reached the server";
    CancelAndWait(boxesBefore);
    EXPECT_TRUE(HeldAtServer("uploadCSR")) << "the action waited for the server's answer";
    ExpectCancelled(boxes.shown.back());
    EXPECT_TRUE(ReceivedBy("good", "uploadCSR").empty());
    EXPECT_EQ(ReadModuleObjects(kFaultSlot), kKeyPairOnly);

    // The held request is answered before the next test resets the server.
    session_windows_test::WaitUntilAnswered("good", "uploadCSR", 1);
    session_windows_test::SetFault("good", "uploadCSR", "");
    ExpectSecondRunCompletes("zed");
}

// A module call under way finishes; the run stops after it, before the
// request is signed or sent.
TEST_F(WindowCancel, DuringModuleWorkTheCallFinishesAndTheRunStops)
{
    PlugModule(kFaultSlot, kFaultSerial);
    SetModuleVariable("VTOKEN_FAIL", "C_GenerateKeyPair@1=pause");
    const size_t boxesBefore = boxes.shown.size();

    StartEnrollment("eve@veltaris.test");
    ASSERT_TRUE(gui::PumpUntil([&] { return CallHeld(); }, kActionSeconds)) << "the key pair was never made";
    Click(Control<wxButton>(ID_CANCEL_ENROLL));
    EXPECT_TRUE(window->CancelRequested());
    // The call is still under way: the action waits for it.
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(window->IsActionRunning());
    EXPECT_EQ(boxes.shown.size(), boxesBefore + 1); // the "insert" box only
    ASSERT_TRUE(ReleaseHeldCall());
    ASSERT_TRUE(WaitForBoxes(boxesBefore + 2));
    ASSERT_TRUE(WaitForActionEnd());

    ExpectCancelled(boxes.shown.back());
    EXPECT_TRUE(ReceivedBy("good", "uploadCSR").empty());
    EXPECT_EQ(ReadModuleObjects(kFaultSlot), kKeyPairOnly);
    ExpectSecondRunCompletes("eve");
}

} // namespace
} // namespace window_windows_test
