// The real main window under Wine: the administrator's login through the
// software key and WinHTTP, enrollments of virtual modules through krym.dll,
// the re-issue question, and the main failures with their boxes.
#include "window_windows_fixture.h"

#include <algorithm>

#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include <windows.h>

#include "test_servers.h"

namespace window_windows_test {
namespace {

using session_windows_test::ReceivedBy;

const int kSlot = 2;
// A 16-character serial: status lines show its first 15 characters.
const std::string kSerial = "WINE-MODULE-0016";
const std::string kShownSerial = "WINE-MODULE-001";
const std::string kAlreadyInitialized =
    "This device (" + kShownSerial + ") has already been initialized - continuing to log-in to the device.";

class WindowLogin : public WindowWindowsTest {};

TEST_F(WindowLogin, AdministratorLogsInWithTheKeyThroughTheSystemLibrary)
{
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_FALSE(EnrollButton()->IsEnabled());

    const gui::Boxes::Box box = AttemptLogIn(kAdmin);
    EXPECT_EQ(box.message, "Admin login succeeded - remove the admin key now.");
    EXPECT_EQ(box.caption, "");
    EXPECT_TRUE(box.style & wxICON_INFORMATION);
    EXPECT_FALSE(LoginButton()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(window->IsActionRunning());

    // The server handed out parameters and accepted the assertion once.
    const auto parameters = ReceivedBy("good", "getAssertionParameters");
    const auto logins = ReceivedBy("good", "login");
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].status, 200);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].status, 200);
    EXPECT_EQ(logins[0].authorization, "absent");
}

// Presses and releases a key in `control`: the press goes through the
// window's message queue, where the system puts a key press, so that the
// toolkit's message loop sees it as it sees a person's.
void PressKey(wxWindow* control, UINT key)
{
    const HWND hwnd = static_cast<HWND>(control->GetHWND());
    const LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(hwnd, WM_KEYDOWN, key, scanCode | 1);
    ::PostMessageW(hwnd, WM_KEYUP, key, scanCode | 1 | (LPARAM(1) << 30) | (LPARAM(1) << 31));
}

// A key press of Tab moves the focus on to the next control, as in any window
// of the system; it types no tab character into the field it leaves.
TEST_F(WindowLogin, TabMovesTheFocusToTheNextControl)
{
    // The system's messages are dispatched by an active event loop only.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    AdminEmail()->SetFocus();
    ASSERT_TRUE(gui::PumpUntil([&] { return wxWindow::FindFocus() == AdminEmail(); }));
    PressKey(AdminEmail(), VK_TAB);
    EXPECT_TRUE(gui::PumpUntil([&] { return wxWindow::FindFocus() == LoginButton(); }, 10))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : -1);
    EXPECT_EQ(AdminEmail()->GetValue(), "");
}

struct LoginFailure {
    const char* name;
    const char* email;
    const char* text; // the box's text
};

class WindowLoginFailures : public WindowWindowsTest, public testing::WithParamInterface<LoginFailure> {};

TEST_P(WindowLoginFailures, ShowTheReasonAndLeaveLoginOpen)
{
    const gui::Boxes::Box box = AttemptLogIn(GetParam().email);
    EXPECT_EQ(box.message, GetParam().text);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.style & wxICON_WARNING);
    EXPECT_TRUE(Logged("W", GetParam().text));
    // Login stays open; Enroll is enabled as after every failed action.
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    for (const auto& login : ReceivedBy("good", "login"))
        EXPECT_NE(login.status, 200);
    // The cause gone (another address), the next attempt logs in.
    EXPECT_EQ(AttemptLogIn(kAdmin).message, "Admin login succeeded - remove the admin key now.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLoginFailures,
    testing::Values(
        LoginFailure{"unknown_administrator", "nobody@veltaris.test",
                     "Failed to log-in: User not found: nobody@veltaris.test"},
        LoginFailure{"key_holds_no_registered_credential", "stranger@veltaris.test",
                     "Failed to log-in: The Tarnix used to log-in is not registered on the server."}),
    [](const testing::TestParamInfo<LoginFailure>& info) { return std::string(info.param.name); });

class WindowEnrollment : public LoggedInWindowTest {
protected:
    // A first enrollment of the user on a new module, checked.
    void EnrollFirst(const std::string& email)
    {
        const Run run = Enroll(email);
        ASSERT_EQ(Final(run).message, "User enrollment succeeded.");
        EXPECT_EQ(run.status, NewModuleEnrollmentLines(kShownSerial));
    }
};

TEST_F(WindowEnrollment, NewModuleForANewUser)
{
    PlugModule(kSlot, kSerial);
    const Run run = Enroll("carl@veltaris.test");

    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].message, "Insert the user key to enroll for carl@veltaris.test then click OK to continue.");
    EXPECT_EQ(run.boxes[1].message, "User enrollment succeeded.");
    EXPECT_TRUE(run.boxes[1].style & wxICON_INFORMATION);
    EXPECT_EQ(run.status, NewModuleEnrollmentLines(kShownSerial));
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(Logged("E", "User enrollment succeeded."));

    // The user looked up with the login's token, one request signed by the
    // module sent and accepted, the certificate fetched at the check and
    // after the upload.
    const auto uploads = ReceivedBy("good", "uploadCSR");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].status, 200);
    EXPECT_EQ(uploads[0].authorization, "issued");
    EXPECT_EQ(ReceivedBy("good", "showCertificate").size(), 2u);
    EXPECT_FALSE(ModuleState(kSerial).empty()) << "the module was not written";
    KeepForReadback("alias-carl", "carl");
}

TEST_F(WindowEnrollment, PreparedModuleWhoseKeyTheServerHasCertified)
{
    PlugModule(kSlot, kSerial);
    EnrollFirst("mia@veltaris.test");
    ASSERT_FALSE(HasFatalFailure());
    // The module loses its certificate; its key pair stays, and the server
    // still holds the certificate for that key.
    ASSERT_EQ(DestroyCertificates(kSlot, "alias-mia"), static_cast<CK_RV>(CKR_OK));
    const size_t uploadsBefore = ReceivedBy("good", "uploadCSR").size();

    const Run run = Enroll("mia@veltaris.test");
    EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
    EXPECT_EQ(run.status, (std::vector<std::string>{
                              "Enumerating devices...",
                              kAlreadyInitialized,
                              "Device has an existing key pair.",
                              "Checking for existing signed server certificate...",
                              "Found existing signed server certificate, importing...",
                              "Importing certificate into device.",
                              "Done.",
                          }));
    EXPECT_EQ(ReceivedBy("good", "uploadCSR").size(), uploadsBefore) << "a new request was sent";
    KeepForReadback("alias-mia", "mia");
}

TEST_F(WindowEnrollment, ModuleHoldingTheCertificateAsksToReissue)
{
    PlugModule(kSlot, kSerial);
    EnrollFirst("anna@veltaris.test");
    ASSERT_FALSE(HasFatalFailure());
    const std::string enrolled = ModuleState(kSerial);
    const std::vector<std::string> untilTheQuestion = {
        "Enumerating devices...",
        kAlreadyInitialized,
        "Device has an existing key pair.",
        "The device has an existing Veltaris certificate.",
    };
    const size_t uploadsBefore = ReceivedBy("good", "uploadCSR").size();

    // No: nothing more happens, the module is not written.
    Run run = Enroll("anna@veltaris.test", 2, {wxID_OK, wxID_NO});
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[1].message, "Do you want to re-issue the certificate?");
    EXPECT_EQ(run.boxes[1].caption, "Retry");
    EXPECT_TRUE(run.boxes[1].style & wxYES_NO);
    EXPECT_EQ(run.status, untilTheQuestion);
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(window->IsActionRunning());
    for (const std::string& line : LogTexts())
        EXPECT_NE(line.rfind("(E): ", 0), 0u) << "an error was logged: " << line;
    EXPECT_EQ(ModuleState(kSerial), enrolled) << "the module changed after No";

    // Yes: a second run replaces the module's certificate with the one the
    // server holds for the key; no new request is sent.
    run = Enroll("anna@veltaris.test", 3, {wxID_OK, wxID_YES});
    ASSERT_EQ(run.boxes.size(), 3u);
    EXPECT_EQ(run.boxes[1].message, "Do you want to re-issue the certificate?");
    EXPECT_EQ(run.boxes[2].message, "User enrollment succeeded.");
    std::vector<std::string> expected = untilTheQuestion;
    for (const std::string& line : {std::string("Enumerating devices..."), kAlreadyInitialized,
                                    std::string("Device has an existing key pair."),
                                    std::string("Checking for existing signed server certificate..."),
                                    std::string("Found existing signed server certificate, importing..."),
                                    std::string("Replacing the existing certificate on the device."),
                                    std::string("Done.")})
        expected.push_back(line);
    EXPECT_EQ(run.status, expected);
    EXPECT_EQ(ReceivedBy("good", "uploadCSR").size(), uploadsBefore);
    EXPECT_NE(ModuleState(kSerial), enrolled) << "the module was not written after Yes";
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    KeepForReadback("alias-anna", "anna");
}

// The main failures: the box's text (captioned "Error" and logged at error
// level), and whether the module was written at all.
struct EnrollFailure {
    const char* name;
    const char* email;
    bool modulePlugged;
    const char* faultOperation; // a server fault for the run, or none
    const char* faultPlan;
    const char* textPrefix; // the box's text starts with it
    const char* textSuffix; // and ends with it
    bool moduleWritten;     // the module's state was written (initialised, key pair)
};

class WindowEnrollmentFailures : public WindowEnrollment, public testing::WithParamInterface<EnrollFailure> {};

TEST_P(WindowEnrollmentFailures, ShowTheReasonAndLeaveEnrollOpen)
{
    const EnrollFailure& failure = GetParam();
    if (failure.modulePlugged)
        PlugModule(kSlot, kSerial);
    if (failure.faultOperation)
        session_windows_test::SetFault("good", failure.faultOperation, failure.faultPlan);

    const Run run = Enroll(failure.email);
    const std::string text = Collapsed(Final(run).message);
    const std::string prefix = failure.textPrefix, suffix = failure.textSuffix;
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    ASSERT_GE(text.size(), prefix.size() + suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    EXPECT_EQ(Final(run).caption, "Error");
    EXPECT_TRUE(Logged("E", text)) << "no error line: " << text;
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_TRUE(std::find(run.status.begin(), run.status.end(), "Done.") == run.status.end());
    EXPECT_EQ(!ModuleState(kSerial).empty(), failure.moduleWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEnrollmentFailures,
    testing::Values(
        EnrollFailure{"unknown_user", "nobody@veltaris.test", true, nullptr, nullptr,
                      "The user nobody@veltaris.test does not exist on the server.", "", false},
        EnrollFailure{"no_module", "mia@veltaris.test", false, nullptr, nullptr,
                      "Failed to initialize Tarnix device: No Tarnix devices found - please plug-in a new device.",
                      "", false},
        EnrollFailure{"user_list_failing", "mia@veltaris.test", true, "listUsers", "status:503",
                      "Failed to verify user: ", "", false},
        EnrollFailure{"request_refused", "dan@veltaris.test", true, "uploadCSR", "status:400",
                      "Failed to send enrollment request: API error: ", " Error Code: 400", true},
        EnrollFailure{"certificate_retrieval_failing", "zed@veltaris.test", true, "showCertificate", "status:500",
                      "Failed to get certificate: Unable to retrieve user certificate from the server", "", true},
        // The server hangs up before the body that its reply's head announced.
        EnrollFailure{"connection_lost_in_the_upload_reply", "eve@veltaris.test", true, "uploadCSR", "drop",
                      "Failed to send enrollment request: Connection error: The connection to the server was lost "
                      "before its whole reply had arrived.",
                      "", true},
        // The check for an existing certificate fails alike and the
        // enrollment goes on; the retrieval after the upload ends it.
        EnrollFailure{"connection_lost_in_the_certificate_reply", "carl@veltaris.test", true, "showCertificate",
                      "drop",
                      "Failed to get certificate: Connection error: The connection to the server was lost before "
                      "its whole reply had arrived.",
                      "", true}),
    [](const testing::TestParamInfo<EnrollFailure>& info) { return std::string(info.param.name); });

} // namespace
} // namespace window_windows_test
