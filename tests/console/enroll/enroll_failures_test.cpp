// Enrollments that fail, through the real window: the box's text, the error
// line in the log, what the module holds afterwards, and a second run once
// the fault is gone that completes from the state the first one left.
#include <algorithm>

#include <wx/msgdlg.h>

#include "enroll_fixture.h"

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 1;
const std::string kSerial = "VT-FAIL-0001";
const std::string kOtherSoPin = "so-pin-earlier-77";
const std::string kAlreadyInitialized = "This device (" + ShownSerial(kSerial) +
                                        ") has already been initialized - continuing to log-in to the device.";

class EnrollFailures : public EnrollTest {
protected:
    // The failed run's box: captioned "Error", its text logged at error level.
    void ExpectFailure(const Run& run, const std::string& text)
    {
        EXPECT_EQ(Final(run).message, text);
        EXPECT_EQ(Final(run).caption, "Error");
        EXPECT_TRUE(LoggedError(text)) << "no error line: " << text;
        EXPECT_TRUE(EnrollButton()->IsEnabled());
        EXPECT_FALSE(window->IsActionRunning());
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool TraceHas(const std::vector<std::string>& trace, const std::string& function)
    {
        return std::any_of(trace.begin(), trace.end(),
                           [&](const std::string& line) { return line.rfind(function + "#", 0) == 0; });
    }
    // A module with the user's key pair and nothing else.
    void ExpectKeyPairOnly(CK_SLOT_ID slot, const e2e::SeedUser& user)
    {
        const ModuleContents module = ReadModule(slot, kUserPin);
        EXPECT_EQ(module.label, EnrolledTokenLabel());
        ASSERT_EQ(module.privateKeys.size(), 1u);
        EXPECT_EQ(module.privateKeys[0].label, user.alias);
        EXPECT_EQ(module.publicKeys.size(), 1u);
        EXPECT_TRUE(module.certificates.empty());
    }
    void ExpectUntouched(CK_SLOT_ID slot)
    {
        const ModuleContents module = ReadModule(slot, kUserPin);
        EXPECT_TRUE(module.present);
        EXPECT_FALSE(module.initialized);
    }
};

TEST_F(EnrollFailures, UnknownAddressDoesNoDeviceStep)
{
    env->PlugModule(kSlot, kSerial);
    StartModuleTrace();
    const Run run = Enroll("nobody@veltaris.test");
    ExpectFailure(run, "The user nobody@veltaris.test does not exist on the server.");
    EXPECT_TRUE(run.status.empty());
    EXPECT_TRUE(ModuleTrace().empty()) << "the module library was called";
    ExpectUntouched(kSlot);
}

TEST_F(EnrollFailures, ServerUnreachableAtTheLookupDoesNoDeviceStep)
{
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(env->StopServer(), 0);
    StartModuleTrace();
    const Run run = Enroll("mia@veltaris.test");
    const std::string prefix = "Failed to verify user: Connection error: ";
    EXPECT_EQ(Final(run).message.rfind(prefix, 0), 0u) << Final(run).message;
    EXPECT_GT(Final(run).message.size(), prefix.size());
    ExpectFailure(run, Final(run).message);
    EXPECT_TRUE(run.status.empty());
    EXPECT_TRUE(ModuleTrace().empty()) << "the module library was called";
    ExpectUntouched(kSlot);
}

TEST_F(EnrollFailures, NoModule)
{
    const Run run = Enroll("mia@veltaris.test");
    ExpectFailure(run, "Failed to initialize Tarnix device: No Tarnix devices found - please plug-in a new device.");
    EXPECT_EQ(run.status, std::vector<std::string>{"Enumerating devices..."});
}

TEST_F(EnrollFailures, TwoModulesAreRefusedBeforeTheirTokenInformationIsRead)
{
    env->PlugModule(1, "VT-TWO-0001");
    env->PlugModule(2, "VT-TWO-0002");
    StartModuleTrace();
    const Run run = Enroll("mia@veltaris.test");
    ExpectFailure(run, "Failed to initialize Tarnix device: More than one Tarnix device found - please plug "
                       "in only a new device.");
    EXPECT_EQ(run.status, std::vector<std::string>{"Enumerating devices..."});
    const std::vector<std::string> trace = ModuleTrace();
    EXPECT_TRUE(TraceHas(trace, "C_GetSlotList"));
    EXPECT_FALSE(TraceHas(trace, "C_GetTokenInfo"));
    StopModuleVariables();
    ExpectUntouched(1);
    ExpectUntouched(2);
}

TEST_F(EnrollFailures, InitialisedModuleWithAWrongUserPin)
{
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(InitializeModule(kSlot, kOtherSoPin, kUserPin, "Veltaris LTD"), CKR_OK);
    const Run run = Enroll("mia@veltaris.test", "wrong-pin-1");
    ExpectFailure(run, "Failed to initialize Tarnix device: Failed to check for existing key pair, code a0");
    EXPECT_EQ(run.status, PaneLinesOf({
                              "Enumerating devices...",
                              kAlreadyInitialized,
                          }));
    // The log keeps the serial's trailing blanks.
    EXPECT_TRUE(Has(LogTexts(), "(M): This device (VT-FAIL-0001   ) has already been initialized - continuing "
                                "to log-in to the device."));
    const ModuleContents module = ReadModule(kSlot, kUserPin);
    EXPECT_TRUE(module.pinAccepted) << "the user PIN was changed";
    EXPECT_TRUE(module.privateKeys.empty());
    EXPECT_TRUE(module.certificates.empty());
}

TEST_F(EnrollFailures, TwoKeysWithTheAlias)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(InitializeModule(kSlot, kOtherSoPin, kUserPin, "Veltaris LTD"), CKR_OK);
    ASSERT_EQ(GenerateKeyPair(kSlot, kUserPin, user.alias), CKR_OK);
    ASSERT_EQ(GenerateKeyPair(kSlot, kUserPin, user.alias), CKR_OK);
    const Run run = Enroll(user.email);
    ExpectFailure(run, "Failed to initialize Tarnix device: Device contains multiple veltaris keys!");
    const ModuleContents module = ReadModule(kSlot, kUserPin);
    EXPECT_EQ(module.privateKeys.size(), 2u);
    EXPECT_TRUE(module.certificates.empty());
    EXPECT_TRUE(env->Requests("showCertificate").empty());
}

TEST_F(EnrollFailures, CertificateCheckFailingWithAConnectionErrorStillSendsARequest)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    // The server holds a certificate for the module's key; the module loses
    // its own; the check for the server's is dropped.
    ASSERT_EQ(DestroyCertificates(kSlot, kUserPin, user.alias), CKR_OK);
    env->SetFault("showCertificate", "drop,call:1");
    env->ForgetRequests();

    const Run run = Enroll(user.email);
    EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
    EXPECT_EQ(run.status, PaneLinesOf({
                              "Enumerating devices...",
                              kAlreadyInitialized,
                              "Device has an existing key pair.",
                              "Checking for existing signed server certificate...",
                              "Generating a new certificate request...",
                              "Sending certificate request...",
                              "Retrieving the signed certificate...",
                              "Importing certificate into device.",
                              "Done.",
                          }));
    ASSERT_EQ(env->Requests("showCertificate").size(), 2u);
    EXPECT_EQ(env->Requests("showCertificate")[0].at("status").as_integer(), 0) << "not dropped";
    EXPECT_EQ(env->Requests("uploadCSR").size(), 1u);
    ExpectEnrolled(kSlot, user);
}

// Server faults after the key pair exists: the module keeps its key pair
// and no certificate; a second run without the fault completes.
struct ServerFault {
    const char* name;
    const char* operation;
    const char* plan;
    const char* textPrefix; // the box's text starts with it
    const char* textSuffix; // and ends with it
    std::vector<std::string> secondRunFrom; // the second run's lines from the check on
};

const std::vector<std::string> kSecondRunWithServerCertificate = {
    "Checking for existing signed server certificate...",
    "Found existing signed server certificate, importing...",
    "Importing certificate into device.",
    "Done.",
};
const std::vector<std::string> kSecondRunWithRequest = {
    "Checking for existing signed server certificate...",
    "Generating a new certificate request...",
    "Sending certificate request...",
    "Retrieving the signed certificate...",
    "Importing certificate into device.",
    "Done.",
};

class EnrollServerFaults : public EnrollFailures, public testing::WithParamInterface<ServerFault> {};

TEST_P(EnrollServerFaults, LeaveTheKeyPairAndASecondRunCompletes)
{
    const ServerFault& fault = GetParam();
    const e2e::SeedUser user = User("eve@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    env->SetFault(fault.operation, fault.plan);

    const Run run = Enroll(user.email);
    const std::string text = Final(run).message;
    EXPECT_EQ(text.rfind(fault.textPrefix, 0), 0u) << text;
    EXPECT_GE(text.size(), std::string(fault.textSuffix).size());
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::string(fault.textSuffix).size())),
              fault.textSuffix)
        << text;
    ExpectFailure(run, text);
    EXPECT_FALSE(Has(run.status, "Importing certificate into device."));
    ExpectKeyPairOnly(kSlot, user);

    env->SetFault(fault.operation, "");
    const Run second = Enroll(user.email);
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    std::vector<std::string> expected = {
        "Enumerating devices...",
        kAlreadyInitialized,
        "Device has an existing key pair.",
    };
    expected.insert(expected.end(), fault.secondRunFrom.begin(), fault.secondRunFrom.end());
    EXPECT_EQ(second.status, PaneLinesOf(expected));
    ExpectEnrolled(kSlot, user);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EnrollServerFaults,
    testing::Values(
        ServerFault{"upload_refused", "uploadCSR", "status:400", "Failed to send enrollment request: API error: ",
                    " Error Code: 400", kSecondRunWithRequest},
        ServerFault{"upload_connection_dropped", "uploadCSR", "drop",
                    "Failed to send enrollment request: Connection error: ", "", kSecondRunWithRequest},
        // The check fails as well (API error), so a request is sent and
        // accepted; the server then holds the certificate for the key.
        ServerFault{"retrieval_failing", "showCertificate", "status:500",
                    "Failed to get certificate: Unable to retrieve user certificate from the server", "",
                    kSecondRunWithServerCertificate},
        ServerFault{"retrieval_dropped", "showCertificate", "drop,call:2", "Failed to get certificate: Connection error: ",
                    "", kSecondRunWithServerCertificate}),
    [](const testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });

TEST_F(EnrollFailures, ImportRefusedByTheModuleThenASecondRunCompletes)
{
    const e2e::SeedUser user = User("carl@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    SetModuleVariable("VTOKEN_FAIL", "C_CreateObject@1=0x30");
    const Run run = Enroll(user.email);
    ExpectFailure(run, "Failed to create object.");
    EXPECT_EQ(run.status.back(), "Importing certificate into device.");
    StopModuleVariables();
    ExpectKeyPairOnly(kSlot, user);

    const Run second = Enroll(user.email);
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    EXPECT_TRUE(Has(second.status, "Device has an existing key pair."));
    EXPECT_TRUE(Has(second.status, "Found existing signed server certificate, importing..."));
    EXPECT_EQ(env->Requests("uploadCSR").size(), 1u);
    ExpectEnrolled(kSlot, user);
}

// A run that stops between the module's initialisation and its user PIN (a
// refused call here; a crash leaves the same module) must not strand it: the
// next run sets the user PIN with the security-officer PIN and enrolls.
TEST_F(EnrollFailures, ModuleInitialisedWithoutUserPinIsCompletedByTheNextRun)
{
    const e2e::SeedUser user = User("carl@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    SetModuleVariable("VTOKEN_FAIL", "C_InitPIN@1=0x30");
    const Run run = Enroll(user.email);
    ExpectFailure(run, "Failed to initialize Tarnix device: Failed to set user password, code 30");
    StopModuleVariables();
    const ModuleContents stranded = ReadModule(kSlot, kUserPin);
    ASSERT_TRUE(stranded.initialized);
    EXPECT_FALSE(stranded.pinAccepted);

    const Run second = Enroll(user.email);
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    EXPECT_TRUE(Has(second.status, PaneLinesOf({kAlreadyInitialized})[0]));
    ExpectEnrolled(kSlot, user);
}

// A re-issue that fails before the new certificate is in place: the module
// keeps its certificate and the box says so; a second run without the fault
// completes.
struct ReissueFault {
    const char* name;
    bool checkFails;       // the re-issue's server check fails once, so that a request is made
    const char* operation; // a server fault (with plan), or none
    const char* plan;
    const char* moduleRule; // VTOKEN_FAIL for the re-issue run, or none
    const char* textPrefix; // the box's text, before " The existing certificate was kept."
};

const std::string kKept = " The existing certificate was kept.";

class EnrollReissueFaults : public EnrollFailures, public testing::WithParamInterface<ReissueFault> {};

TEST_P(EnrollReissueFaults, KeepTheCertificateAndASecondRunCompletes)
{
    const ReissueFault& fault = GetParam();
    const e2e::SeedUser user = User("zed@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    const std::string issued = ExpectEnrolled(kSlot, user);

    // Without a failing check the server hands out the certificate that the
    // module holds, and no request is made.
    if (fault.checkFails)
        env->SetFault("showCertificate", "status:404,call:1");
    if (*fault.operation)
        env->SetFault(fault.operation, fault.plan);
    if (*fault.moduleRule)
        SetModuleVariable("VTOKEN_FAIL", fault.moduleRule);
    const Run run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
    ASSERT_EQ(run.boxes.size(), 3u);
    EXPECT_EQ(run.boxes[1].message, "Do you want to re-issue the certificate?");
    const std::string text = Final(run).message;
    EXPECT_EQ(text.rfind(fault.textPrefix, 0), 0u) << text;
    EXPECT_GT(text.size(), kKept.size());
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), kKept.size())), kKept) << text;
    ExpectFailure(run, text);
    StopModuleVariables();
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued) << "the module lost its certificate";

    env->SetFault("showCertificate", "");
    if (*fault.operation)
        env->SetFault(fault.operation, "");
    const Run second = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    ExpectEnrolled(kSlot, user);
}

// Module calls are counted from the re-issue question's run on: it logs in
// twice (key pair and certificate checks) and opens two sessions, as does the
// re-issue run before its key check.
INSTANTIATE_TEST_SUITE_P(
    Faults, EnrollReissueFaults,
    testing::Values(
        // Seen: the server refusing the upload during a re-issue left the
        // module with a key pair and no certificate.
        ReissueFault{"upload_refused", true, "uploadCSR", "status:400", "",
                     "Failed to send enrollment request: API error: "},
        ReissueFault{"retrieval_failing", false, "showCertificate", "status:500", "",
                     "Failed to get certificate: Unable to retrieve user certificate from the server"},
        // The module's key cannot be read to check the server's certificate.
        ReissueFault{"key_check_failing", false, "", "", "C_Login@5=0x30",
                     "Failed to initialize Tarnix device: Krym Login failed."},
        ReissueFault{"request_failing", true, "", "", "C_Login@5=0x30",
                     "Failed to initialize Tarnix device: Krym Login failed."},
        // After the upload: the login of the key check at the retrieval.
        ReissueFault{"key_check_at_retrieval_failing", true, "", "", "C_Login@6=0x30",
                     "Failed to get certificate: Krym Login failed."},
        // The replacement itself, short of destroying the old certificate.
        ReissueFault{"session_failing", false, "", "", "C_OpenSession@6+=0x30", "Failed to open session."},
        ReissueFault{"search_failing", false, "", "", "C_FindObjectsInit@6=0x30",
                     "Failed to find the existing certificate."},
        ReissueFault{"deletion_failing", false, "", "", "C_DestroyObject@1=0x30",
                     "Failed to delete existing certificate."},
        // The new certificate is refused after the old one went: the old one
        // is stored again.
        ReissueFault{"creation_failing", true, "", "", "C_CreateObject@1=0x30", "Failed to create object."}),
    [](const testing::TestParamInfo<ReissueFault>& info) { return std::string(info.param.name); });

// The new certificate and the old one are both refused once the old one went:
// the box says that the module holds none now, and the next run stores the
// certificate that the server holds for the key.
TEST_F(EnrollFailures, ReissueWhoseCertificatesAreAllRefusedSaysTheModuleHoldsNone)
{
    const e2e::SeedUser user = User("zed@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    const std::string issued = ExpectEnrolled(kSlot, user);

    SetModuleVariable("VTOKEN_FAIL", "C_CreateObject@1+=0x30");
    const Run run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
    ASSERT_EQ(run.boxes.size(), 3u);
    ExpectFailure(run, "Failed to create object. The existing certificate was removed and the new one could not "
                       "be stored; run the enrollment again to store it.");
    StopModuleVariables();
    ExpectKeyPairOnly(kSlot, user);

    const Run second = Enroll(user.email);
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    EXPECT_TRUE(Has(second.status, "Found existing signed server certificate, importing..."));
    EXPECT_EQ(ExpectEnrolled(kSlot, user), issued);
}

TEST_F(EnrollFailures, ServerCertificateForAnotherModulesKeyIsNotImported)
{
    // The user had module A; it is lost, and module B is enrolled.
    const e2e::SeedUser user = User("Bob@veltaris.test");
    env->PlugModule(1, "VT-MODULE-A");
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    const std::string onA = ExpectEnrolled(1, user);
    env->UnplugModule("VT-MODULE-A");
    env->PlugModule(2, "VT-MODULE-B");

    const Run run = Enroll(user.email);
    EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
    EXPECT_EQ(run.status, PaneLinesOf({
                              "Enumerating devices...",
                              "Initializing new device (" + ShownSerial("VT-MODULE-B") + ")...",
                              "Creating new key pair...",
                              "Checking for existing signed server certificate...",
                              "The signed server certificate does not match the key pair on this device - it is "
                              "not used.",
                              "Generating a new certificate request...",
                              "Sending certificate request...",
                              "Retrieving the signed certificate...",
                              "Importing certificate into device.",
                              "Done.",
                          }));
    const std::string onB = ExpectEnrolled(2, user);
    EXPECT_NE(onB, onA);
}

// The server's answer at the check is no certificate at all: the status line
// says that, and a request is made as for a certificate of another key.
TEST_F(EnrollFailures, ServerAnswerThatIsNoCertificateIsSaidAsSuch)
{
    const e2e::SeedUser user = User("carl@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    ASSERT_EQ(DestroyCertificates(kSlot, kUserPin, user.alias), CKR_OK);
    env->SetFault("showCertificate", "not-certificate,call:1");

    const Run run = Enroll(user.email);
    EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
    EXPECT_EQ(run.status, PaneLinesOf({
                              "Enumerating devices...",
                              kAlreadyInitialized,
                              "Device has an existing key pair.",
                              "Checking for existing signed server certificate...",
                              "The server's answer could not be read as a certificate - it is not used.",
                              "Generating a new certificate request...",
                              "Sending certificate request...",
                              "Retrieving the signed certificate...",
                              "Importing certificate into device.",
                              "Done.",
                          }));
    ExpectEnrolled(kSlot, user);
}

TEST_F(EnrollFailures, RetrievedCertificateForAnotherKeyFailsAndImportsNothing)
{
    const e2e::SeedUser user = User("Bob@veltaris.test");
    env->PlugModule(1, "VT-MODULE-A");
    ASSERT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    env->UnplugModule("VT-MODULE-A");
    env->PlugModule(2, "VT-MODULE-B");
    // The server says it accepted the request but keeps module A's certificate.
    env->SetFault("uploadCSR", "status:200");

    const Run run = Enroll(user.email);
    ExpectFailure(run, "The signed certificate from the server does not match the key pair on the device; "
                       "nothing was imported.");
    EXPECT_EQ(run.status.back(), "Retrieving the signed certificate...");
    ExpectKeyPairOnly(2, user);
}

// A module library that cannot start or list its slots fails with its code,
// not as if no module were plugged in.
TEST_F(EnrollFailures, LibraryFailingAtDevicePreparationIsReportedWithItsCode)
{
    const e2e::SeedUser user = User("carl@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C_Initialize@1=0x30",
         "Failed to initialize Tarnix device: Failed to initialize the Tarnix device library, code 30"},
        {"C_GetSlotList@1=0x5", "Failed to initialize Tarnix device: Failed to enumerate devices, code 5"},
    };
    for (const auto& [rule, text] : cases) {
        SCOPED_TRACE(rule);
        SetModuleVariable("VTOKEN_FAIL", rule);
        ExpectFailure(Enroll(user.email), text);
        StopModuleVariables();
        ExpectUntouched(kSlot);
    }
    EXPECT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
    ExpectEnrolled(kSlot, user);
}

// Certificate-request parameters without a key alias or subject name are
// refused before anything is written to the module.
class EnrollWithEmptyParameters : public EnrollFailures {
protected:
    e2e::Options EnvironmentOptions() const override
    {
        e2e::Options options;
        options.users = {{"noalias@veltaris.test", "No Alias", "", "CN=No Alias,O=Veltaris LTD,C=GB"},
                         {"nosubject@veltaris.test", "No Subject", "alias-nosubject", ""}};
        return options;
    }
};

TEST_F(EnrollWithEmptyParameters, AreRefusedBeforeTheModuleIsTouched)
{
    env->PlugModule(kSlot, kSerial);
    StartModuleTrace();
    ExpectFailure(Enroll("noalias@veltaris.test"), "Failed to verify user: The server gave no key alias for the user.");
    ExpectFailure(Enroll("nosubject@veltaris.test"),
                  "Failed to verify user: The server gave no subject name for the user.");
    EXPECT_TRUE(ModuleTrace().empty()) << "the module was called";
    StopModuleVariables();
    ExpectUntouched(kSlot);
}

// A new module needs the security-officer PIN from the settings; there is
// none built in.
class EnrollWithoutSecurityOfficerPin : public EnrollFailures {
protected:
    e2e::Options EnvironmentOptions() const override
    {
        e2e::Options options;
        options.securityOfficerPin = std::nullopt;
        return options;
    }
};

TEST_F(EnrollWithoutSecurityOfficerPin, NewModuleIsRefusedBeforeAnythingIsWritten)
{
    env->PlugModule(kSlot, kSerial);
    StartModuleTrace();
    const Run run = Enroll("mia@veltaris.test");
    ExpectFailure(run, "Failed to initialize Tarnix device: No security-officer PIN is configured for new "
                       "devices: set SOPin in the [Device] section of /etc/Veltaris Device Enroller.conf "
                       "and try again.");
    EXPECT_EQ(run.status, std::vector<std::string>{"Enumerating devices..."});
    const std::vector<std::string> trace = ModuleTrace();
    EXPECT_TRUE(TraceHas(trace, "C_GetTokenInfo"));
    EXPECT_FALSE(TraceHas(trace, "C_InitToken"));
    EXPECT_FALSE(TraceHas(trace, "C_OpenSession"));
    StopModuleVariables();
    ExpectUntouched(kSlot);
}

TEST_F(EnrollWithoutSecurityOfficerPin, ModuleInitialisedBeforeDoesNotNeedIt)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    ASSERT_EQ(InitializeModule(kSlot, kOtherSoPin, kUserPin, "Veltaris LTD"), CKR_OK);
    const Run run = Enroll(user.email);
    EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
    ExpectEnrolled(kSlot, user);
}

} // namespace
} // namespace enroll_test
