// Whole lists run on the test's own thread against the reference server, the
// software key and the virtual module. The test stands in for the
// administrator at the desk: it plugs in and pulls out modules as the batch
// asks for them (the virtual token reads its slot list on every call), and at
// the end reads every module back through a PKCS#11 session of its own and
// compares it with the report.
#include <sys/stat.h>

#include <cstdarg>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AdminLogin.h"
#include "BatchRun.h"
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

using veltaris::BatchResult;
using veltaris::BatchUserState;
using veltaris::ModulePresence;

const CK_SLOT_ID kSlot = 1;
const CK_SLOT_ID kOtherSlot = 2;
const std::string kListPin = "list-pin-5521";

struct Recorder : veltaris::IProcedureReport {
    std::vector<std::string> status;
    WorkerEventKind kind = WorkerEventKind::Status;
    void Status(const std::string& html) override { status.push_back(html); }
    void Result(WorkerEventKind k, const std::string&) override { kind = k; }
    void AskReissue() override { kind = WorkerEventKind::AskReissue; }
};

struct RecordedLog : halvor::ILogTarget {
    std::mutex mutex;
    std::vector<std::string> records;
    void log(int level, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        halvor::vLogFormatted(*this, level, format, args);
        va_end(args);
    }
    void log(int, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(text);
    }
};

struct FixedSettings : veltaris::IEnrollmentSettings {
    veltaris::SecretText SecurityOfficerPin() override
    {
        return veltaris::SecretText(std::string(e2e::kSecurityOfficerPin));
    }
    std::string MissingSecurityOfficerPinText() override { return "No SO PIN set up here."; }
};

// The administrator at the desk. By default, when the batch asks for user
// i's module, every module is pulled out and user i's own is plugged in; a
// test changes that for a user with `onInsert` (called once, when the user's
// module is first asked for) and `onPresence`.
class Desk : public veltaris::IBatchObserver {
public:
    explicit Desk(e2e::Environment& env) : m_env(env) {}

    static std::string SerialOf(size_t index) { return "VT-BATCH-" + std::to_string(index); }

    // Pulls out every module, then plugs in `serial`.
    void PlugOnly(const std::string& serial, CK_SLOT_ID slot = kSlot)
    {
        const std::string slots = m_env.ModuleDir() + "/slots";
        std::ofstream(slots + ".new") << slot << " " << serial << "\n";
        std::rename((slots + ".new").c_str(), slots.c_str());
    }
    void Plug(const std::string& serial, CK_SLOT_ID slot)
    {
        m_env.PlugModule(static_cast<int>(slot), serial);
    }

    void UserState(size_t index, BatchUserState state, const std::string& detail) override
    {
        states[index].push_back(veltaris::UserStateText(state));
        details[index] = detail;
        if (state == BatchUserState::InsertModule) {
            auto custom = onInsert.find(index);
            if (custom != onInsert.end())
                custom->second();
            else
                PlugOnly(SerialOf(index));
        }
        if (onState)
            onState(index, state);
    }
    void ModulePresenceChanged(size_t index, ModulePresence presence) override
    {
        presences[index].push_back(presence);
        auto custom = onPresence.find(index);
        if (custom != onPresence.end())
            custom->second(presence);
    }
    void Status(size_t index, const std::string& html) override
    {
        status[index].push_back(html);
        if (onStatus)
            onStatus(index, html);
    }
    void Finished(const veltaris::BatchSummary& s) override
    {
        ++finishedCalls;
        summary = s;
    }

    std::map<size_t, std::function<void()>> onInsert;
    std::map<size_t, std::function<void(ModulePresence)>> onPresence;
    std::function<void(size_t, BatchUserState)> onState;
    std::function<void(size_t, const std::string&)> onStatus;

    std::map<size_t, std::vector<std::string>> states;
    std::map<size_t, std::string> details;
    std::map<size_t, std::vector<ModulePresence>> presences;
    std::map<size_t, std::vector<std::string>> status;
    veltaris::BatchSummary summary;
    int finishedCalls = 0;

private:
    e2e::Environment& m_env;
};

std::string WithoutColons(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

class BatchRuns : public testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<e2e::Environment>();
        if (g_pFunctionList == nullptr) {
            ASSERT_EQ(iLoadKrymLib(&g_hKrymLib), 0);
        }
        api.SetServerURL(env->BaseUrl());
        Recorder login;
        veltaris::RunAdminLogin(login, api, e2e::kAdmin);
        ASSERT_EQ(login.kind, WorkerEventKind::LoginSucceeded);
        desk = std::make_unique<Desk>(*env);
        plan.reportPath = env->Root() + "/users-report.csv";
        plan.pollInterval = std::chrono::milliseconds(10);
    }

    void AddUser(const std::string& email, const std::string& pin = {})
    {
        veltaris::BatchUser user;
        user.email = email;
        user.pin = pin;
        user.line = plan.users.size() + 2;
        plan.users.push_back(user);
    }

    // Runs the batch; a batch that waits for a module the desk never plugs
    // in is stopped after two minutes, and the test fails.
    void Run()
    {
        runner = std::make_unique<veltaris::BatchRunner>(*desk, api, settings, log, plan);
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, std::chrono::minutes(2), [&] { return done; })) {
                ADD_FAILURE() << "the batch did not end";
                runner->Stop();
            }
        });
        runner->Run();
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
        EXPECT_EQ(desk->finishedCalls, 1);
    }

    veltaris::BatchReport Report()
    {
        const std::optional<veltaris::BatchReport> report = veltaris::ReadReportFile(plan.reportPath);
        EXPECT_TRUE(report);
        return report ? *report : veltaris::BatchReport();
    }

    // An earlier single enrollment of `email` on the module `serial`.
    void EnrollAlone(const std::string& email, const std::string& serial, const std::string& pin)
    {
        desk->PlugOnly(serial);
        EnrollContext request;
        request.email = email;
        request.pin = pin;
        Recorder report;
        veltaris::RunEnrollment(report, api, request, settings, log);
        ASSERT_EQ(report.kind, WorkerEventKind::EnrollSucceeded);
    }

    // Reads the module `serial` back on its own: it holds one key pair and
    // one certificate for the user, issued by the CA for that key, with
    // `pin` as its user PIN and the report's certificate serial and date.
    std::string ExpectModuleMatches(const std::string& serial, const std::string& email,
                                    const std::string& pin, const veltaris::ReportRow* row)
    {
        SCOPED_TRACE(serial + " for " + email);
        desk->PlugOnly(serial);
        const e2e::SeedUser user = UserOf(email);
        const enroll_test::ModuleContents module = enroll_test::ReadModule(kSlot, pin);
        EXPECT_TRUE(module.pinAccepted);
        EXPECT_EQ(module.label, enroll_test::EnrolledTokenLabel());
        EXPECT_EQ(module.privateKeys.size(), 1u);
        if (module.certificates.size() != 1 || module.publicKeys.size() != 1) {
            ADD_FAILURE() << "certificates " << module.certificates.size() << ", public keys "
                          << module.publicKeys.size();
            return {};
        }
        EXPECT_EQ(module.certificates[0].label, user.alias);
        const enroll_test::CertificateCheck check =
            enroll_test::CheckCertificate(module.certificates[0].value, env->CaFile());
        EXPECT_TRUE(check.verifies) << check.verifyOutput;
        EXPECT_EQ(check.publicKeyInfo, enroll_test::PublicKeyInfo(module.publicKeys[0]));
        if (row != nullptr) {
            EXPECT_FALSE(check.serial.empty());
            EXPECT_EQ(WithoutColons(row->certificateSerial), check.serial);
            // openssl: "2027-12-17 06:00:00Z", the report: "2027-12-17T06:00:00Z".
            std::string notAfter = row->notAfter;
            std::replace(notAfter.begin(), notAfter.end(), 'T', ' ');
            EXPECT_EQ(notAfter, check.notAfter);
            EXPECT_EQ(row->moduleSerial, serial);
        }
        return module.certificates[0].value;
    }

    static e2e::SeedUser UserOf(const std::string& email)
    {
        for (const e2e::SeedUser& user : e2e::DefaultUsers())
            if (user.email == email)
                return user;
        ADD_FAILURE() << "no seed user " << email;
        return {};
    }

    std::unique_ptr<e2e::Environment> env;
    VeltarisApiHelper api;
    FixedSettings settings;
    RecordedLog log;
    std::unique_ptr<Desk> desk;
    veltaris::BatchPlan plan;
    std::unique_ptr<veltaris::BatchRunner> runner;
};

// Five users: a PIN from the list; a server fault on the second user's
// upload; a module that already holds the third user's certificate (skipped);
// the fourth user's module asked for while the third's is still in; two
// modules at once for the fifth.
TEST_F(BatchRuns, FiveUsersWithAFaultASkipAWrongModuleAndTwoModulesAtOnce)
{
    AddUser("mia@veltaris.test", kListPin);
    AddUser("carl@veltaris.test");
    AddUser("zed@veltaris.test", kListPin); // the PIN of its module
    AddUser("anna@veltaris.test");
    AddUser("eve@veltaris.test");
    plan.existing = veltaris::ExistingCertificate::Skip;
    EnrollAlone("zed@veltaris.test", Desk::SerialOf(2), kListPin);
    const std::string zedBefore =
        enroll_test::ReadModule(kSlot, kListPin).certificates.at(0).value;
    env->ForgetRequests();

    desk->onState = [&](size_t index, BatchUserState state) {
        if (index == 1 && state == BatchUserState::Enrolling)
            env->SetFault("uploadCSR", "status:503");
        if (index == 1 && state == BatchUserState::Failed)
            env->SetFault("uploadCSR", "");
    };
    // The third user's module stays in when the fourth's is asked for; it is
    // swapped once the batch has seen it.
    desk->onInsert[3] = [] {};
    desk->onPresence[3] = [&](ModulePresence presence) {
        if (presence == ModulePresence::AlreadyUsed)
            desk->PlugOnly(Desk::SerialOf(3));
    };
    // Two modules at once for the fifth; the other one is pulled out once the
    // batch has seen both.
    desk->onInsert[4] = [&] {
        desk->PlugOnly("VT-STRAY");
        desk->Plug(Desk::SerialOf(4), kOtherSlot);
    };
    desk->onPresence[4] = [&](ModulePresence presence) {
        if (presence == ModulePresence::Several)
            env->UnplugModule("VT-STRAY");
    };
    Run();

    using S = std::vector<std::string>;
    EXPECT_EQ(desk->states[0], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(desk->states[1], (S{"insert module", "enrolling", "failed"}));
    EXPECT_EQ(desk->states[2], (S{"insert module", "enrolling", "skipped"}));
    EXPECT_EQ(desk->states[3], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(desk->states[4], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(desk->presences[3], (std::vector<ModulePresence>{ModulePresence::AlreadyUsed,
                                                               ModulePresence::Ready}));
    EXPECT_EQ(desk->presences[4],
              (std::vector<ModulePresence>{ModulePresence::Several, ModulePresence::Ready}));
    EXPECT_EQ(desk->summary.verified, 3u);
    EXPECT_EQ(desk->summary.failed, 1u);
    EXPECT_EQ(desk->summary.skipped, 1u);
    EXPECT_EQ(desk->summary.notAttempted, 0u);
    EXPECT_FALSE(desk->summary.stopped);
    // A user's progress lines are a single enrollment's.
    // (The lines name the first 15 characters of the blank-padded serial.)
    EXPECT_EQ(desk->status[0], e2e::NewModuleEnrollmentLines("VT-BATCH-0     "));

    struct stat info {};
    ASSERT_EQ(stat(plan.reportPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const veltaris::BatchReport report = Report();
    ASSERT_EQ(report.Rows().size(), 5u);
    const auto& rows = report.Rows();
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].email, plan.users[i].email);
        EXPECT_EQ(rows[i].moduleSerial, Desk::SerialOf(i));
        EXPECT_FALSE(rows[i].time.empty());
    }
    EXPECT_EQ(rows[0].result, BatchResult::EnrolledAndVerified);
    EXPECT_EQ(rows[0].generatedPin, ""); // the list gave it
    EXPECT_EQ(rows[1].result, BatchResult::Failed);
    EXPECT_EQ(rows[1].failure.rfind("Failed to send enrollment request: ", 0), 0u) << rows[1].failure;
    EXPECT_EQ(rows[1].certificateSerial, "");
    EXPECT_EQ(rows[2].result, BatchResult::Skipped);
    EXPECT_EQ(rows[2].failure,
              "The device already holds the user's certificate; it was left as it was.");
    EXPECT_EQ(rows[3].result, BatchResult::EnrolledAndVerified);
    EXPECT_EQ(rows[4].result, BatchResult::EnrolledAndVerified);
    for (const size_t i : {1u, 3u, 4u}) {
        EXPECT_EQ(rows[i].generatedPin.size(), 8u);
        EXPECT_EQ(rows[i].generatedPin.find_first_not_of("0123456789"), std::string::npos);
    }
    EXPECT_NE(rows[3].generatedPin, rows[4].generatedPin);

    ExpectModuleMatches(Desk::SerialOf(0), "mia@veltaris.test", kListPin, &rows[0]);
    ExpectModuleMatches(Desk::SerialOf(3), "anna@veltaris.test", rows[3].generatedPin, &rows[3]);
    ExpectModuleMatches(Desk::SerialOf(4), "eve@veltaris.test", rows[4].generatedPin, &rows[4]);
    EXPECT_EQ(ExpectModuleMatches(Desk::SerialOf(2), "zed@veltaris.test", kListPin, nullptr),
              zedBefore);
    // The failed user's module took the drawn PIN and holds no certificate.
    desk->PlugOnly(Desk::SerialOf(1));
    const enroll_test::ModuleContents failed = enroll_test::ReadModule(kSlot, rows[1].generatedPin);
    EXPECT_TRUE(failed.pinAccepted);
    EXPECT_TRUE(failed.certificates.empty());
    EXPECT_EQ(env->Requests("uploadCSR").size(), 4u); // mia, carl (refused), anna, eve

    // No PIN in the log.
    for (const std::string& record : log.records) {
        for (const veltaris::ReportRow& row : rows) {
            if (!row.generatedPin.empty()) {
                EXPECT_EQ(record.find(row.generatedPin), std::string::npos) << record;
            }
        }
    }
    EXPECT_EQ(enroll_test::OpenModuleSessions(), 0);
    EXPECT_EQ(enroll_test::ModuleLibraryInitializations(), 0);
}

TEST_F(BatchRuns, ReissueReplacesTheCertificateOnAModuleThatHoldsOne)
{
    AddUser("mia@veltaris.test", kListPin);
    plan.existing = veltaris::ExistingCertificate::Reissue;
    EnrollAlone("mia@veltaris.test", Desk::SerialOf(0), kListPin);
    Run();

    EXPECT_EQ(desk->states[0],
              (std::vector<std::string>{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(desk->status[0].back(), "Done.");
    EXPECT_NE(std::find(desk->status[0].begin(), desk->status[0].end(),
                        "Replacing the existing certificate on the device."),
              desk->status[0].end());
    const veltaris::BatchReport report = Report();
    ASSERT_EQ(report.Rows().size(), 1u);
    EXPECT_EQ(report.Rows()[0].result, BatchResult::EnrolledAndVerified);
    ExpectModuleMatches(Desk::SerialOf(0), "mia@veltaris.test", kListPin, &report.Rows()[0]);
}

// A module that cannot prove its key is a failure, never a success: its key
// refuses to sign the challenge, or its certificate is gone by the check.
TEST_F(BatchRuns, AModuleThatFailsTheCheckIsAFailedUser)
{
    AddUser("mia@veltaris.test", kListPin);
    AddUser("carl@veltaris.test", kListPin);
    AddUser("zed@veltaris.test", kListPin);
    desk->onState = [&](size_t index, BatchUserState state) {
        if (state != BatchUserState::Verifying)
            return;
        if (index == 0)
            setenv("VTOKEN_FAIL", "C_Sign@1=0x30", 1);
        if (index == 1) {
            unsetenv("VTOKEN_FAIL");
            ASSERT_EQ(enroll_test::DestroyCertificates(kSlot, kListPin, "alias-carl"),
                      static_cast<CK_RV>(CKR_OK));
        }
    };
    Run();
    unsetenv("VTOKEN_FAIL");

    const veltaris::BatchReport report = Report();
    ASSERT_EQ(report.Rows().size(), 3u);
    EXPECT_EQ(report.Rows()[0].result, BatchResult::Failed);
    EXPECT_EQ(report.Rows()[0].failure,
              "The verification failed: The device's key could not sign the challenge.");
    EXPECT_EQ(report.Rows()[1].result, BatchResult::Failed);
    EXPECT_EQ(report.Rows()[1].failure,
              "The verification failed: The device holds no certificate for its key.");
    EXPECT_EQ(report.Rows()[0].certificateSerial, "");
    EXPECT_EQ(report.Rows()[2].result, BatchResult::EnrolledAndVerified);
    EXPECT_EQ(desk->states[0].back(), "failed");
    EXPECT_EQ(desk->details[0], report.Rows()[0].failure);
    EXPECT_EQ(desk->summary.verified, 1u);
    EXPECT_EQ(desk->summary.failed, 2u);
}

// Stop ends the batch after the current user; Cancel ends the current user
// (while its module is awaited, or during its enrollment) and the batch goes
// on with the next.
TEST_F(BatchRuns, CancelEndsTheCurrentUserAndStopTheBatch)
{
    AddUser("mia@veltaris.test", kListPin);
    AddUser("carl@veltaris.test", kListPin);
    AddUser("zed@veltaris.test", kListPin);
    AddUser("anna@veltaris.test", kListPin);
    desk->onInsert[0] = [&] { runner->CancelCurrentUser(); };
    desk->onStatus = [&](size_t index, const std::string& line) {
        if (index == 1 && line == "Creating new key pair...")
            runner->CancelCurrentUser();
    };
    desk->onState = [&](size_t index, BatchUserState state) {
        if (index == 2 && state == BatchUserState::Enrolling)
            runner->Stop();
    };
    Run();

    using S = std::vector<std::string>;
    EXPECT_EQ(desk->states[0], (S{"insert module", "failed"}));
    EXPECT_EQ(desk->states[1], (S{"insert module", "enrolling", "failed"}));
    EXPECT_EQ(desk->states[2], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_TRUE(desk->states[3].empty());
    EXPECT_TRUE(desk->summary.stopped);
    EXPECT_EQ(desk->summary.notAttempted, 1u);
    const veltaris::BatchReport report = Report();
    ASSERT_EQ(report.Rows().size(), 3u);
    EXPECT_EQ(report.Rows()[0].failure, "User enrollment was cancelled.");
    EXPECT_EQ(report.Rows()[0].moduleSerial, "");
    EXPECT_EQ(report.Rows()[1].failure, "User enrollment was cancelled.");
    EXPECT_EQ(report.Rows()[1].moduleSerial, Desk::SerialOf(1));
    EXPECT_EQ(report.Rows()[2].result, BatchResult::EnrolledAndVerified);
    // The cancelled enrollment stopped before its certificate request.
    EXPECT_EQ(env->Requests("uploadCSR").size(), 1u);
}

// A resumed list asks again only for the users not enrolled and verified, and
// completes a module that the first run left half done with the PIN it drew
// then; the earlier rows stay in the report.
TEST_F(BatchRuns, ResumeSkipsVerifiedUsersAndCompletesAModuleWithItsDrawnPin)
{
    AddUser("mia@veltaris.test");
    AddUser("carl@veltaris.test");
    AddUser("zed@veltaris.test");
    desk->onState = [&](size_t index, BatchUserState state) {
        if (index == 0 && state == BatchUserState::Enrolling)
            env->SetFault("uploadCSR", "status:500");
        if (index == 0 && state == BatchUserState::Failed)
            env->SetFault("uploadCSR", "");
        if (index == 1 && state == BatchUserState::Done)
            runner->Stop();
    };
    Run();
    const veltaris::BatchReport first = Report();
    ASSERT_EQ(first.Rows().size(), 2u);
    ASSERT_EQ(first.Rows()[0].result, BatchResult::Failed);
    ASSERT_EQ(first.Rows()[1].result, BatchResult::EnrolledAndVerified);
    const std::string miaPin = first.Rows()[0].generatedPin;
    const std::string carlPin = first.Rows()[1].generatedPin;

    // The second run: a new runner on the same list with the first report.
    // Carl's module is still in: the list has used it, so mia's is asked for.
    desk = std::make_unique<Desk>(*env);
    desk->onInsert[0] = [] {};
    desk->onPresence[0] = [&](ModulePresence presence) {
        if (presence == ModulePresence::AlreadyUsed)
            desk->PlugOnly(Desk::SerialOf(0));
    };
    plan.earlier = first;
    Run();
    EXPECT_EQ(desk->presences[0],
              (std::vector<ModulePresence>{ModulePresence::AlreadyUsed, ModulePresence::Ready}));
    using S = std::vector<std::string>;
    EXPECT_EQ(desk->states[0], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(desk->states[1], (S{"done"}));
    EXPECT_EQ(desk->details[1], "Enrolled in an earlier run.");
    EXPECT_EQ(desk->states[2], (S{"insert module", "enrolling", "verifying", "done"}));
    EXPECT_EQ(std::find(desk->status[0].begin(), desk->status[0].end(), "Creating new key pair..."),
              desk->status[0].end()); // the first run's key pair is used
    const veltaris::BatchReport second = Report();
    ASSERT_EQ(second.Rows().size(), 3u);
    EXPECT_EQ(second.Rows()[0].generatedPin, miaPin);
    EXPECT_EQ(second.Rows()[1].generatedPin, carlPin);
    EXPECT_EQ(second.Rows()[1].time, first.Rows()[1].time); // kept as it was
    for (size_t i = 0; i < 3; ++i)
        ExpectModuleMatches(Desk::SerialOf(i), plan.users[i].email, second.Rows()[i].generatedPin,
                            &second.Rows()[i]);
}

// A program ended by the module in the middle of a user (after the module
// took the drawn PIN, before its key pair was made) loses only that user:
// the report written before the module was touched holds the PIN, and the
// resumed list completes the module with it.
TEST_F(BatchRuns, AProgramEndedInTheMiddleOfAUserLosesOnlyThatUser)
{
    const std::string list = env->Root() + "/department.csv";
    std::ofstream(list) << "email\nmia@veltaris.test\ncarl@veltaris.test\n";
    desk->PlugOnly(Desk::SerialOf(0));
    setenv("VTOKEN_FAIL", "C_GenerateKeyPair@1=exit", 1);
    std::string output;
    const int status = enroll_test::RunCommand(
        std::string(BATCH_RUN_PROBE) + " '" + env->BaseUrl() + "' '" + e2e::kAdmin + "' '" + list +
            "' '" + plan.reportPath + "' '" + e2e::kSecurityOfficerPin + "'",
        &output);
    unsetenv("VTOKEN_FAIL");
    ASSERT_EQ(status, 86) << output; // the module's rule ended it
    EXPECT_NE(output.find("user 0: enrolling"), std::string::npos) << output;
    EXPECT_EQ(output.find("user 1:"), std::string::npos) << output;

    const veltaris::BatchReport left = Report();
    ASSERT_EQ(left.Rows().size(), 1u);
    EXPECT_EQ(left.Rows()[0].result, BatchResult::Failed);
    EXPECT_EQ(left.Rows()[0].failure, "The enrollment did not finish.");
    const std::string pin = left.Rows()[0].generatedPin;
    const enroll_test::ModuleContents halfDone = enroll_test::ReadModule(kSlot, pin);
    EXPECT_TRUE(halfDone.pinAccepted);
    EXPECT_TRUE(halfDone.privateKeys.empty());

    AddUser("mia@veltaris.test");
    AddUser("carl@veltaris.test");
    plan.earlier = left;
    Run();
    const veltaris::BatchReport done = Report();
    ASSERT_EQ(done.Rows().size(), 2u);
    EXPECT_EQ(done.Rows()[0].generatedPin, pin);
    for (size_t i = 0; i < 2; ++i)
        ExpectModuleMatches(Desk::SerialOf(i), plan.users[i].email, done.Rows()[i].generatedPin,
                            &done.Rows()[i]);
}

} // namespace
