// The typical enrollments through the real window: a new module for a new
// user, a module prepared earlier whose key the server has certified, a
// module that already holds the certificate (re-issue No and Yes).
#include <wx/msgdlg.h>

#include "enroll_fixture.h"

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 3;
// A 16-character serial number: status lines name its first 15 characters.
const std::string kSerial = "0123456789ABCDEF";
const std::string kShownSerial = "0123456789ABCDE";

const std::string kAlreadyInitialized =
    "This device (" + kShownSerial + ") has already been initialized - continuing to log-in to the device.";

const std::vector<std::string> kNewModuleNewUser = e2e::NewModuleEnrollmentLines(kShownSerial);

class EnrollRuns : public EnrollTest {
protected:
    void SetUp() override
    {
        EnrollTest::SetUp();
        env->PlugModule(kSlot, kSerial);
    }

    // A first enrollment of the user on the module, checked; the certificate.
    std::string EnrollFirst(const e2e::SeedUser& user)
    {
        const Run run = Enroll(user.email);
        EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
        EXPECT_EQ(run.status, kNewModuleNewUser);
        return ExpectEnrolled(kSlot, user);
    }
};

TEST_F(EnrollRuns, NewModuleForANewUser)
{
    const e2e::SeedUser user = User("carl@veltaris.test");
    const Run run = Enroll(user.email);

    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].message, "Insert the user key to enroll for carl@veltaris.test then click OK to continue.");
    EXPECT_EQ(run.boxes[1].message, "User enrollment succeeded.");
    EXPECT_EQ(run.boxes[1].caption, "");
    EXPECT_TRUE(run.boxes[1].style & wxICON_INFORMATION);
    EXPECT_EQ(run.status, kNewModuleNewUser);
    // The status lines are in the log at message level, in the same order,
    // the initialisation line with the serial's 15 characters as they are.
    std::vector<std::string> logged;
    for (const std::string& line : LogTexts())
        if (line.rfind("(M): ", 0) == 0)
            for (const std::string& status : kNewModuleNewUser)
                if (Collapsed(line.substr(5)) == status)
                    logged.push_back(status);
    EXPECT_EQ(logged, kNewModuleNewUser);

    // The window is ready for the next user, the fields as they were.
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_EQ(NewUserEmail()->GetValue(), "carl@veltaris.test");
    EXPECT_EQ(Pin()->GetValue(), wxString::FromUTF8(kUserPin));

    ExpectEnrolled(kSlot, user);
    // One request sent, with the user's address; the certificate asked for
    // at the check and after the upload.
    EXPECT_EQ(env->Requests("uploadCSR").size(), 1u);
    EXPECT_EQ(env->Requests("showCertificate").size(), 2u);
    EXPECT_FALSE(LoggedError("User enrollment succeeded."));
}

TEST_F(EnrollRuns, PreparedModuleWhoseKeyTheServerHasCertified)
{
    const e2e::SeedUser user = User("zed@veltaris.test");
    const std::string issued = EnrollFirst(user);
    // The module loses its certificate; its key pair stays, and the server
    // still holds the certificate for that key.
    ASSERT_EQ(DestroyCertificates(kSlot, kUserPin, user.alias), CKR_OK);
    ASSERT_TRUE(ReadModule(kSlot, kUserPin).certificates.empty());
    env->ForgetRequests();

    const Run run = Enroll(user.email);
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
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);
    EXPECT_TRUE(env->Requests("uploadCSR").empty());
}

TEST_F(EnrollRuns, ModuleHoldingTheCertificateAsksToReissue)
{
    const e2e::SeedUser user = User("anna@veltaris.test");
    const std::string issued = EnrollFirst(user);
    const std::vector<std::string> untilTheQuestion = {
        "Enumerating devices...",
        kAlreadyInitialized,
        "Device has an existing key pair.",
        "The device has an existing Veltaris certificate.",
    };

    // No: nothing more happens.
    Run run = Enroll(user.email, kUserPin, 2, {wxID_OK, wxID_NO});
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[1].message, "Do you want to re-issue the certificate?");
    EXPECT_EQ(run.boxes[1].caption, "Retry");
    EXPECT_TRUE(run.boxes[1].style & wxYES_NO);
    EXPECT_EQ(run.status, untilTheQuestion);
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(window->IsActionRunning());
    for (const std::string& line : LogTexts())
        EXPECT_NE(line.rfind("(E): ", 0), 0u) << "an error was logged: " << line;
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);

    // Yes: a second run puts the certificate that the server holds for the
    // key, the same certificate again, in place of the module's.
    env->ForgetRequests();
    run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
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
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);
    EXPECT_TRUE(env->Requests("uploadCSR").empty());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
}

TEST_F(EnrollRuns, ReissueRunsWithTheFieldsAsTheyAreWhenYesIsAnswered)
{
    const e2e::SeedUser user = User("dan@veltaris.test");
    const std::string issued = EnrollFirst(user);

    // The PIN is changed to 5 characters while the run is on its way to the
    // question: Yes gets the Enroll button's box and starts nothing.
    boxes.Answer({wxID_OK, wxID_YES});
    NewUserEmail()->SetValue(wxString::FromUTF8(user.email));
    Pin()->SetValue(wxString::FromUTF8(kUserPin));
    const size_t before = boxes.shown.size();
    Click(EnrollButton());
    Pin()->SetValue("12345");
    ASSERT_TRUE(WaitForBoxes(before + 3));
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_EQ(boxes.shown[before + 1].message, "Do you want to re-issue the certificate?");
    EXPECT_EQ(boxes.shown[before + 2].message, "The minimum PIN length is 6 characters.");
    EXPECT_EQ(boxes.shown[before + 2].caption, "Error");
    EXPECT_EQ(PaneLines().back(), "The device has an existing Veltaris certificate.");
    EXPECT_EQ(window->RunningWorkers(), 0);
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);

    // A wrong PIN of valid length is what the second run uses: the module
    // refuses it before anything is deleted.
    boxes.Answer({wxID_OK, wxID_YES});
    Pin()->SetValue(wxString::FromUTF8(kUserPin));
    const size_t second = boxes.shown.size();
    Click(EnrollButton());
    Pin()->SetValue("wrong-pin-2");
    ASSERT_TRUE(WaitForBoxes(second + 3));
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_EQ(boxes.shown[second + 2].message,
              "Failed to initialize Tarnix device: Failed to check for existing key pair, code a0");
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);
}

// A re-issue with a new certificate on a module that numbers its objects per
// session: the old certificate is found again in the session that replaces
// it (a handle from an earlier session means nothing there), and the module
// ends with the new certificate only.
TEST_F(EnrollRuns, ReissueWithANewCertificateOnAModuleThatNumbersHandlesPerSession)
{
    const e2e::SeedUser user = User("anna@veltaris.test");
    SetModuleVariable("VTOKEN_HANDLES", "per-session");
    const std::string issued = EnrollFirst(user);
    // The server no longer has the user's certificate: a new one is requested.
    env->SetFault("showCertificate", "status:404,call:1");
    const Run run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
    ASSERT_EQ(run.boxes.size(), 3u);
    EXPECT_EQ(run.boxes[2].message, "User enrollment succeeded.");
    const std::vector<std::string> afterTheQuestion(run.status.begin() + 4, run.status.end());
    EXPECT_EQ(afterTheQuestion, PaneLinesOf({
                                    "Enumerating devices...",
                                    kAlreadyInitialized,
                                    "Device has an existing key pair.",
                                    "Checking for existing signed server certificate...",
                                    "Generating a new certificate request...",
                                    "Sending certificate request...",
                                    "Retrieving the signed certificate...",
                                    "Replacing the existing certificate on the device.",
                                    "Done.",
                                }));
    const std::string replaced = ExpectEnrolled(kSlot, user);
    EXPECT_NE(replaced, issued);
}

} // namespace
} // namespace enroll_test
