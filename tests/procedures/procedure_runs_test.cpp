// The enrollment and the administrator login run on the test's own thread,
// reporting to a recorder in place of the window, against the reference
// server, the software key and the virtual module; modules are read back
// through a PKCS#11 session of the test's own.
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AdminLogin.h"
#include "Enrollment.h"
#include "EnrollmentSettings.h"
#include "ILogTarget.h"
#include "LogFormat.h"
#include "ProcedureReport.h"
#include "VeltarisApiHelper.h"
#include "e2e_environment.h"
#include "krym.h"
#include "module_readback.h"

namespace {

// The slot where the virtual module is plugged in and from which it is read back.
const CK_SLOT_ID kSlot = 2;
const std::string kSerial = "PROC000000000001"; // status lines show its first 15 characters
// kSerial cut to its first 15 characters, which is the form the expected status lines are built
// from.
const std::string kShownSerial = "PROC00000000000";
const std::string kUserPin = "user-pin-31907";

// Everything a procedure reported, in order.
struct Recorder : veltaris::IProcedureReport {
    // Each ending of a run is recorded here, whether it is a Result or an AskReissue. This is why
    // tests check finals.size() == 1 to prove that a run ended exactly once.
    struct Final {
        WorkerEventKind kind;
        std::string text;
    };
    std::vector<std::string> status;
    std::vector<Final> finals;

    void Status(const std::string& html) override { status.push_back(html); }
    void Result(WorkerEventKind kind, const std::string& text) override
    {
        finals.push_back({kind, text});
    }
    // A reissue question counts as the run's single ending, with an empty text, just as a Result
    // does.
    void AskReissue() override { finals.push_back({WorkerEventKind::AskReissue, ""}); }
};

// Collects every log record with its level. Formatted calls are handed to vLogFormatted with this
// target. Appending and reading both take the mutex.
struct RecordedLog : halvor::ILogTarget {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> records;

    void log(int level, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        halvor::vLogFormatted(*this, level, format, args);
        va_end(args);
    }
    void log(int level, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.emplace_back(level, text);
    }
    // Returns only the LOG_ERROR texts, in the order they were logged. Tests use it to show that a
    // failure text was logged exactly once, or that nothing was logged at error level.
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> errors;
        for (const auto& record : records)
            if (record.first == halvor::LOG_ERROR)
                errors.push_back(record.second);
        return errors;
    }
};

struct FixedSettings : veltaris::IEnrollmentSettings {
    std::string soPin = e2e::kSecurityOfficerPin;
    veltaris::SecretText SecurityOfficerPin() override
    {
        // Builds a new string from soPin on every call, so the field keeps its value for later
        // calls.
        return veltaris::SecretText(std::string(soPin));
    }
    std::string MissingSecurityOfficerPinText() override { return "No SO PIN set up here."; }
};

// Finds a seed user by e-mail. An unknown address marks the test failed but returns an empty user
// rather than aborting, so the checks that follow run on empty fields.
e2e::SeedUser User(const std::string& email)
{
    for (const e2e::SeedUser& user : e2e::DefaultUsers())
        if (user.email == email)
            return user;
    ADD_FAILURE() << "no seed user " << email;
    return {};
}

class ProcedureRuns : public testing::Test {
protected:
    void SetUp() override
    {
        // A fresh environment for each test, so requests, modules and server state do not carry
        // over between tests.
        env = std::make_unique<e2e::Environment>();
        // Once per process, as at the program's start (KRYM_LIBRARY is set now);
        // the virtual token finds each test's state through VTOKEN_DIR.
        if (g_pFunctionList == nullptr) {
            ASSERT_EQ(iLoadKrymLib(&g_hKrymLib), 0);
        }
        api.SetServerURL(env->BaseUrl());
        // An empty problem text means the server URL was accepted.
        ASSERT_EQ(api.ServerURLProblem(), "");
    }

    // Admin login must end in one LoginSucceeded and write no status lines. The session it leaves
    // in api is what Enroll relies on: without it, enrollment fails at the user lookup, as
    // RefusedLoginLeavesTheEnrollmentAtTheLookup shows.
    void LogIn()
    {
        Recorder login;
        veltaris::RunAdminLogin(login, api, e2e::kAdmin);
        ASSERT_EQ(login.finals.size(), 1u);
        ASSERT_EQ(login.finals[0].kind, WorkerEventKind::LoginSucceeded) << login.finals[0].text;
        EXPECT_TRUE(login.status.empty());
    }

    // Runs the enrollment to its end on this thread with the fixed user PIN and returns everything
    // it reported. Passing reissue = true stands for the answer Yes to the reissue question.
    Recorder Enroll(const std::string& email, bool reissue = false)
    {
        EnrollContext request;
        request.email = email;
        request.pin = kUserPin;
        request.reissue = reissue;
        Recorder report;
        veltaris::RunEnrollment(report, api, request, settings, log);
        return report;
    }

    // The module holds the user's key pair and one certificate for that key,
    // issued by the server's CA (checked with openssl).
    std::string ExpectEnrolled(const e2e::SeedUser& user)
    {
        const enroll_test::ModuleContents module = enroll_test::ReadModule(kSlot, kUserPin);
        EXPECT_EQ(module.label, enroll_test::EnrolledTokenLabel());
        EXPECT_TRUE(module.pinAccepted);
        EXPECT_EQ(module.privateKeys.size(), 1u);
        EXPECT_EQ(module.publicKeys.size(), 1u);
        EXPECT_EQ(module.certificates.size(), 1u);
        // Returns before any element is indexed when the counts are wrong. The checks above have
        // already recorded the failure.
        if (module.certificates.size() != 1 || module.publicKeys.size() != 1)
            return {};
        EXPECT_EQ(module.certificates[0].label, user.alias);
        EXPECT_EQ(module.certificates[0].id, user.alias);
        const enroll_test::CertificateCheck check =
            enroll_test::CheckCertificate(module.certificates[0].value, env->CaFile());
        EXPECT_TRUE(check.verifies) << check.verifyOutput;
        // The certificate must carry the same public key as the module's single public-key object.
        EXPECT_EQ(check.publicKeyInfo, enroll_test::PublicKeyInfo(module.publicKeys[0]));
        // The certificate is returned so that the reissue test can tell whether a later run
        // replaced it.
        return module.certificates[0].value;
    }

    std::unique_ptr<e2e::Environment> env;
    VeltarisApiHelper api;
    FixedSettings settings;
    RecordedLog log;
};

TEST_F(ProcedureRuns, NewModuleForANewUserIsReadBackEnrolled)
{
    env->PlugModule(kSlot, kSerial);
    LogIn();
    const e2e::SeedUser user = User("carl@veltaris.test");
    const Recorder run = Enroll(user.email);

    const std::vector<std::string> expected = e2e::NewModuleEnrollmentLines(kShownSerial);
    EXPECT_EQ(run.status, expected);
    ASSERT_EQ(run.finals.size(), 1u);
    EXPECT_EQ(run.finals[0].kind, WorkerEventKind::EnrollSucceeded);
    EXPECT_EQ(run.finals[0].text, "");
    EXPECT_TRUE(log.Errors().empty());
    ExpectEnrolled(user);
    // The SO PIN must still open the module after enrollment.
    EXPECT_EQ(enroll_test::LogInAsSecurityOfficer(kSlot, e2e::kSecurityOfficerPin), CKR_OK);
    // After the run, no module session is left open and the library's initialisation count reads
    // zero.
    EXPECT_EQ(enroll_test::OpenModuleSessions(), 0);
    EXPECT_EQ(enroll_test::ModuleLibraryInitializations(), 0);
}

TEST_F(ProcedureRuns, ReissueIsAskedThroughTheReportAndAYesReplacesTheCertificate)
{
    env->PlugModule(kSlot, kSerial);
    LogIn();
    const e2e::SeedUser user = User("mia@veltaris.test");
    ASSERT_EQ(Enroll(user.email).finals.at(0).kind, WorkerEventKind::EnrollSucceeded);
    const std::string first = ExpectEnrolled(user);

    // The same enrollment again, without reissue, stops at the question. The module keeps its
    // first certificate, which the ExpectEnrolled comparison below confirms.
    const Recorder asked = Enroll(user.email);
    ASSERT_FALSE(asked.status.empty());
    EXPECT_EQ(asked.status.back(), "The device has an existing Veltaris certificate.");
    ASSERT_EQ(asked.finals.size(), 1u);
    EXPECT_EQ(asked.finals[0].kind, WorkerEventKind::AskReissue);
    EXPECT_TRUE(log.Errors().empty()); // a question, not a failure
    EXPECT_EQ(ExpectEnrolled(user), first);

    // The answer Yes: a run that replaces the certificate.
    const Recorder yes = Enroll(user.email, true);
    ASSERT_EQ(yes.finals.size(), 1u);
    EXPECT_EQ(yes.finals[0].kind, WorkerEventKind::EnrollSucceeded) << yes.finals[0].text;
    ASSERT_GE(yes.status.size(), 2u);
    // The status line just before "Done." names the replacement.
    EXPECT_EQ(yes.status[yes.status.size() - 2],
              "Replacing the existing certificate on the device.");
    EXPECT_EQ(yes.status.back(), "Done.");
    ExpectEnrolled(user);
    EXPECT_EQ(enroll_test::OpenModuleSessions(), 0);
}

// A refused login is one Failed report and leaves the session without a
// token: the enrollment that follows fails at the user lookup, before any
// module step.
TEST_F(ProcedureRuns, RefusedLoginLeavesTheEnrollmentAtTheLookup)
{
    env->PlugModule(kSlot, kSerial);
    // One login names an unknown e-mail and the other uses a stranger admin's key. Both are
    // expected to end in one Failed report with no status lines.
    struct {
        std::string admin;
        std::string text;
    } const cases[] = {
        {"nobody@veltaris.test", "Failed to log-in: User not found: nobody@veltaris.test"},
        {e2e::kStrangerAdmin,
         "Failed to log-in: The Tarnix used to log-in is not registered on the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.admin);
        Recorder login;
        veltaris::RunAdminLogin(login, api, c.admin);
        EXPECT_TRUE(login.status.empty());
        ASSERT_EQ(login.finals.size(), 1u);
        EXPECT_EQ(login.finals[0].kind, WorkerEventKind::Failed);
        EXPECT_EQ(login.finals[0].text, c.text);
    }
    const Recorder run = Enroll("carl@veltaris.test");
    EXPECT_TRUE(run.status.empty());
    ASSERT_EQ(run.finals.size(), 1u);
    EXPECT_EQ(run.finals[0].kind, WorkerEventKind::Failed);
    // rfind with a start of 0 returns 0 only when the text begins with the prefix, which makes it
    // a prefix test.
    EXPECT_EQ(run.finals[0].text.rfind("Failed to verify user: ", 0), 0u) << run.finals[0].text;
    // The run stopped before any module step, so the module was never initialized.
    EXPECT_FALSE(enroll_test::ReadModule(kSlot, kUserPin).initialized);
    // No issued token went with the lookup.
    for (const web::json::value& request : env->Requests("listUsers"))
        EXPECT_NE(request.at("authorization").as_string(), "issued");
}

// Failures end in one Failed report whose text is also logged at error
// level, and leave the module as the failing step found it.
struct FailureCase {
    // name labels the generated test. plugModule says whether a module is present. soPin is handed
    // to FixedSettings, and an empty one triggers the missing-PIN text. status and text are the
    // exact lines and final text expected.
    const char* name;
    bool plugModule;
    std::string soPin;
    std::string email;
    std::vector<std::string> status;
    std::string text;
};

// Reuses ProcedureRuns' environment, library loading and login for each FailureCase.
class ProcedureFailures : public ProcedureRuns, public testing::WithParamInterface<FailureCase> {};

TEST_P(ProcedureFailures, EndInOneLoggedFailure)
{
    const FailureCase& c = GetParam();
    if (c.plugModule)
        env->PlugModule(kSlot, kSerial);
    // Set before the run because the procedure reads the SO PIN from settings while it runs.
    settings.soPin = c.soPin;
    LogIn();
    const Recorder run = Enroll(c.email);

    EXPECT_EQ(run.status, c.status);
    ASSERT_EQ(run.finals.size(), 1u);
    EXPECT_EQ(run.finals[0].kind, WorkerEventKind::Failed);
    EXPECT_EQ(run.finals[0].text, c.text);
    // The failure text must be the only record at error level, logged exactly once.
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.text});
    // Where a module was plugged in, it must still be uninitialized after the failing run.
    if (c.plugModule) {
        EXPECT_FALSE(enroll_test::ReadModule(kSlot, kUserPin).initialized);
    }
    // None of the failures may get as far as uploading a CSR to the server.
    EXPECT_TRUE(env->Requests("uploadCSR").empty());
    EXPECT_EQ(enroll_test::ModuleLibraryInitializations(), 0);
}

// The last argument turns each case's name into its test name, for example
// Cases/ProcedureFailures.EndInOneLoggedFailure/NoModule.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcedureFailures,
    testing::Values(
        FailureCase{"UnknownUser",
                    true,
                    e2e::kSecurityOfficerPin,
                    "nobody@veltaris.test",
                    {},
                    "The user nobody@veltaris.test does not exist on the server."},
        FailureCase{"NoModule",
                    false,
                    e2e::kSecurityOfficerPin,
                    "carl@veltaris.test",
                    {"Enumerating devices..."},
                    "Failed to initialize Tarnix device: No Tarnix devices found - please plug-in "
                    "a new device."},
        FailureCase{"NoSecurityOfficerPin",
                    true,
                    "",
                    "carl@veltaris.test",
                    {"Enumerating devices..."},
                    "Failed to initialize Tarnix device: No SO PIN set up here."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
