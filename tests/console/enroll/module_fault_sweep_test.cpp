// Every PKCS#11 call of a new module's enrollment, failed once and failed
// from then on: the calls of a clean run are recorded with the virtual
// token's trace, then each one is made to fail in runs of its own (a device
// error, a general error, a removed device or, for calls on a session, an
// invalid session handle, taken in turn; C_Login also with a wrong PIN). The
// trace of each run shows the fault was met. Each run ends with exactly one
// outcome (a success only with a correctly enrolled module, otherwise an
// "Error" box), leaves no session open and the library finalised, and a
// second run without the fault completes from what the first one left. Each
// run has a user and a new module of its own.
//
// The same for the re-issue of a module's certificate (the run after Yes to
// the re-issue question, with a new certificate requested from the server):
// the module must hold exactly one certificate of its key afterwards, the old
// one or the new one, unless the box says that the old one was removed and
// the new one could not be stored; a failure box that says the old one was
// kept must be right; a second run completes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include <wx/msgdlg.h>

#include "enroll_fixture.h"
#include "sweep_stride.h"

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 1;
// More users than runs; one page holds them all.
constexpr int kUsers = 400;

struct Call {
    std::string function;
    int ordinal = 0;
};

struct Injection {
    const char* name;
    const char* code;
};

const Injection kDeviceError = {"device error", "0x30"};
const Injection kGeneralError = {"general error", "0x5"};
const Injection kDeviceRemoved = {"device removed", "0x32"};
const Injection kPinIncorrect = {"PIN incorrect", "0xa0"};
const Injection kSessionInvalid = {"session handle invalid", "0xb3"};

// The functions of the enrollment that work on a session handle.
const std::set<std::string> kSessionFunctions = {
    "C_CloseSession", "C_Login",         "C_Logout",   "C_InitPIN",         "C_FindObjectsInit",
    "C_FindObjects",  "C_FindObjectsFinal", "C_GetAttributeValue", "C_GenerateKeyPair", "C_CreateObject",
    "C_SignInit",     "C_Sign",          "C_DestroyObject"};

// The codes a real module returns at this call, taken in turn over the calls.
std::vector<Injection> InjectionsFor(const Call& call, size_t index)
{
    std::vector<Injection> rotation = {kDeviceError, kGeneralError, kDeviceRemoved};
    if (kSessionFunctions.count(call.function))
        rotation.push_back(kSessionInvalid);
    std::vector<Injection> injections = {rotation[index % rotation.size()]};
    if (call.function == "C_Login")
        injections.push_back(kPinIncorrect);
    return injections;
}

enum class Duration { Once, FromThenOn };

// The re-issue's server check fails once, so that the re-issue requests a new
// certificate: the server would otherwise hand out the one the module holds.
const char* const kReissueCheckFails = "status:404,call:1";

std::string DurationName(Duration duration)
{
    return duration == Duration::Once ? "once:" : "from then on:";
}
// "C_Login#2 0x0" -> {C_Login, 2}.
bool ParseTraceLine(const std::string& line, Call* call)
{
    const size_t hash = line.find('#');
    const size_t blank = line.find(' ', hash);
    if (hash == std::string::npos || blank == std::string::npos)
        return false;
    call->function = line.substr(0, hash);
    call->ordinal = std::stoi(line.substr(hash + 1, blank - hash - 1));
    return true;
}

std::string SerialOf(int run)
{
    char serial[32];
    std::snprintf(serial, sizeof serial, "VT-MSWEEP-%04d", run);
    return serial;
}

class ModuleFaultSweep : public EnrollTest {
protected:
    e2e::Options EnvironmentOptions() const override
    {
        e2e::Options options;
        options.users.clear();
        for (int i = 0; i < kUsers; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "u%04d", i);
            const std::string text = name;
            options.users.push_back({text + "@veltaris.test", "Name of " + text, "alias-" + text,
                                     "CN=" + text + ",O=Veltaris LTD,C=GB"});
        }
        options.pageSize = kUsers;
        return options;
    }

    e2e::SeedUser NextUser() { return EnvironmentOptions().users.at(m_nextUser++); }

    // A new module in the slot, in place of the previous run's.
    void PlugNewModule()
    {
        if (m_run > 0)
            env->UnplugModule(SerialOf(m_run));
        env->PlugModule(kSlot, SerialOf(++m_run));
    }

    // The calls of a clean enrollment of a new module, in order.
    std::vector<Call> RecordCleanRun()
    {
        const e2e::SeedUser user = NextUser();
        PlugNewModule();
        StartModuleTrace();
        // A rule that never hits: setting it starts the call counts afresh,
        // as every faulted run's rule does.
        SetModuleVariable("VTOKEN_FAIL", "C_SeedRandom@100000=0x5");
        const Run run = Enroll(user.email);
        const std::vector<std::string> trace = ModuleTrace();
        StopModuleVariables();
        EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
        ExpectEnrolled(kSlot, user);
        std::vector<Call> calls;
        for (const std::string& line : trace) {
            Call call;
            EXPECT_TRUE(ParseTraceLine(line, &call)) << line;
            EXPECT_NE(line.find(" 0x0"), std::string::npos) << "the clean run had a failing call: " << line;
            calls.push_back(call);
        }
        return calls;
    }

    // One run with `call` failed by `injection`, once or from then on; false
    // when a check failed.
    bool Fail(const Call& call, const Injection& injection, Duration duration)
    {
        const int failuresBefore = FailedChecks();
        const std::string rule = call.function + "@" + std::to_string(call.ordinal) +
                                 (duration == Duration::FromThenOn ? "+=" : "=") + injection.code;
        SCOPED_TRACE(rule + " (" + injection.name + ")");
        const e2e::SeedUser user = NextUser();
        PlugNewModule();
        StartModuleTrace();
        SetModuleVariable("VTOKEN_FAIL", rule);
        const Run run = Enroll(user.email);
        if (ActionStillRunning(run))
            return false;
        const std::vector<std::string> trace = ModuleTrace();
        StopModuleVariables();

        // The fault was met: the call returned the injected code.
        const std::string faulted = call.function + "#" + std::to_string(call.ordinal) + " ";
        bool reached = false;
        for (const std::string& line : trace)
            if (line.rfind(faulted, 0) == 0) {
                reached = true;
                EXPECT_EQ(std::stoul(line.substr(faulted.size()), nullptr, 16), std::stoul(injection.code, nullptr, 16))
                    << line;
            }
        EXPECT_TRUE(reached) << "the run never made the faulted call";
        m_reached += reached ? 1 : 0;

        // Exactly one outcome: the "insert" box and one final box.
        EXPECT_EQ(run.boxes.size(), 2u);
        EXPECT_EQ(OpenModuleSessions(), 0) << "a session was left open";
        if (call.function == "C_Finalize") {
            // The failed C_Finalize did nothing, so the library (shared with
            // this process's readback) is still initialised; end that here.
            for (int i = 0; i < 4 && ModuleLibraryInitializations() > 0; ++i)
                FinalizeModuleLibrary();
            ++m_leftInitialised;
        }
        EXPECT_EQ(ModuleLibraryInitializations(), 0) << "the library was left initialised";
        const bool succeeded = Final(run).message == "User enrollment succeeded.";
        if (succeeded) {
            ++m_outcomes[DurationName(duration) + " success"];
            ExpectEnrolled(kSlot, user);
        } else {
            ++m_outcomes[DurationName(duration) + " failure box"];
            EXPECT_EQ(Final(run).caption, "Error") << Final(run).message;
            EXPECT_FALSE(Final(run).message.empty());
            // Nothing that does not carry the module's key was imported.
            const ModuleContents module = ReadModule(kSlot, kUserPin);
            EXPECT_LE(module.privateKeys.size(), 1u);
            EXPECT_TRUE(module.certificates.empty()) << Final(run).message;

            const Run second = Enroll(user.email);
            EXPECT_EQ(Final(second).message, "User enrollment succeeded.")
                << "after \"" << Final(run).message << "\"";
            EXPECT_EQ(OpenModuleSessions(), 0);
            ExpectEnrolled(kSlot, user);
        }
        ++m_runs;
        return FailedChecks() == failuresBefore;
    }

    // A user's module enrolled, then the calls of the run that re-issues its
    // certificate (after the question's run, whose calls are counted too
    // and come first), in order; the run's first call is at `*firstCall`.
    std::vector<Call> RecordCleanReissue(const e2e::SeedUser& user, size_t* firstCall)
    {
        PlugNewModule();
        EXPECT_EQ(Final(Enroll(user.email)).message, "User enrollment succeeded.");
        StartModuleTrace();
        SetModuleVariable("VTOKEN_FAIL", "C_SeedRandom@100000=0x5");
        const Run question = Enroll(user.email, kUserPin, 2, {wxID_OK, wxID_NO});
        EXPECT_EQ(Final(question).message, "Do you want to re-issue the certificate?");
        *firstCall = ModuleTrace().size();

        StartModuleTrace();
        SetModuleVariable("VTOKEN_FAIL", "C_SeedRandom@100001=0x5");
        env->SetFault("showCertificate", kReissueCheckFails);
        const Run run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
        const std::vector<std::string> trace = ModuleTrace();
        StopModuleVariables();
        EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
        EXPECT_TRUE(std::find(run.status.begin(), run.status.end(), "Sending certificate request...") !=
                    run.status.end())
            << "the re-issue made no request";
        ExpectEnrolled(kSlot, user);
        std::vector<Call> calls;
        for (const std::string& line : trace) {
            Call call;
            EXPECT_TRUE(ParseTraceLine(line, &call)) << line;
            EXPECT_NE(line.find(" 0x0"), std::string::npos) << "the clean run had a failing call: " << line;
            calls.push_back(call);
        }
        return calls;
    }

    // One re-issue of the user's enrolled module with `call` failed; false
    // when a check failed. The module is enrolled again at the end.
    bool FailReissue(const e2e::SeedUser& user, const Call& call, const Injection& injection, Duration duration)
    {
        const int failuresBefore = FailedChecks();
        const std::string rule = call.function + "@" + std::to_string(call.ordinal) +
                                 (duration == Duration::FromThenOn ? "+=" : "=") + injection.code;
        SCOPED_TRACE(rule + " (" + injection.name + ", re-issue)");
        const std::string before = ReadModule(kSlot, kUserPin).certificates.at(0).value;
        env->SetFault("showCertificate", kReissueCheckFails);
        StartModuleTrace();
        SetModuleVariable("VTOKEN_FAIL", rule);
        const Run run = Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
        if (ActionStillRunning(run))
            return false;
        const std::vector<std::string> trace = ModuleTrace();
        StopModuleVariables();

        const std::string faulted = call.function + "#" + std::to_string(call.ordinal) + " ";
        const bool reached = std::any_of(trace.begin(), trace.end(),
                                         [&](const std::string& line) { return line.rfind(faulted, 0) == 0; });
        EXPECT_TRUE(reached) << "the run never made the faulted call";
        m_reached += reached ? 1 : 0;
        EXPECT_EQ(run.boxes.size(), 3u);
        EXPECT_EQ(OpenModuleSessions(), 0) << "a session was left open";
        if (call.function == "C_Finalize") {
            for (int i = 0; i < 4 && ModuleLibraryInitializations() > 0; ++i)
                FinalizeModuleLibrary();
            ++m_leftInitialised;
        }
        EXPECT_EQ(ModuleLibraryInitializations(), 0) << "the library was left initialised";

        const std::string text = Final(run).message;
        const ModuleContents module = ReadModule(kSlot, kUserPin);
        if (text == "User enrollment succeeded.") {
            ++m_outcomes[DurationName(duration) + " success"];
            ExpectEnrolled(kSlot, user);
        } else if (text.find("The existing certificate was removed") != std::string::npos) {
            ++m_outcomes[DurationName(duration) + " failure box, no certificate left (said so)"];
            EXPECT_TRUE(module.certificates.empty()) << text;
        } else {
            ++m_outcomes[DurationName(duration) + " failure box, one certificate left"];
            EXPECT_EQ(Final(run).caption, "Error") << text;
            // Exactly one certificate of the module's key: the old or the new.
            const std::string left = ExpectEnrolled(kSlot, user);
            if (text.find("The existing certificate was kept.") != std::string::npos) {
                EXPECT_EQ(left, before) << text;
            }
        }

        const Run second = module.certificates.empty() ? Enroll(user.email)
                                                        : Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES});
        EXPECT_EQ(Final(second).message, "User enrollment succeeded.") << "after \"" << text << "\"";
        EXPECT_EQ(OpenModuleSessions(), 0);
        ExpectEnrolled(kSlot, user);
        ++m_runs;
        return FailedChecks() == failuresBefore;
    }

    // A run whose action has not ended within the wait stops the sweep: the
    // next run would read and unplug the module under the action still
    // working on it, and what it did then would hide where it stalled.
    bool ActionStillRunning(const Run& run)
    {
        if (!window->IsActionRunning() && window->RunningWorkers() == 0)
            return false;
        std::string shown;
        for (const gui::Boxes::Box& box : run.boxes)
            shown += "\n  box: " + box.message;
        ADD_FAILURE() << "the run had not ended after " << e2e::kActionSeconds << " s; the sweep stops here."
                      << shown << "\n  status pane:\n" << PaneText();
        m_stalled = true;
        return true;
    }

    static int FailedChecks()
    {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    // Every `stride`. call of `calls` faulted in turn with each of its
    // injections, once and from then on, by `run`; the rules whose run failed
    // a check.
    template <typename RunFaulted>
    std::vector<std::string> SweepCalls(const std::vector<Call>& calls, size_t stride, RunFaulted run)
    {
        std::vector<std::string> failedRules;
        for (Duration duration : {Duration::Once, Duration::FromThenOn})
            for (size_t i = 0; i < calls.size(); i += stride)
                for (const Injection& injection : InjectionsFor(calls[i], i)) {
                    if (!run(calls[i], injection, duration))
                        failedRules.push_back(calls[i].function + "#" + std::to_string(calls[i].ordinal) +
                                              (duration == Duration::Once ? "=" : "+=") + injection.code);
                    if (m_stalled)
                        return failedRules;
                }
        EXPECT_EQ(m_reached, m_runs) << "runs in which the faulted call was never made";
        return failedRules;
    }

    // The sweep's figures: `title`, then `what` the recorded calls were.
    void PrintFigures(const char* title, const char* what, const std::vector<Call>& calls, size_t stride,
                      const std::vector<std::string>& failedRules) const
    {
        std::map<std::string, int> functions;
        for (const Call& call : calls)
            ++functions[call.function];
        std::printf("\n%s: %zu calls of %s (%zu functions), every %zu. call faulted once and from then on, "
                    "%d faulted runs, fault met in %d:",
                    title, calls.size(), what, functions.size(), stride, m_runs, m_reached);
        for (const auto& [outcome, count] : m_outcomes)
            std::printf(" %s %d;", outcome.c_str(), count);
        std::printf(" failed C_Finalize finalised by the test %d; runs with a failed check %zu\n", m_leftInitialised,
                    failedRules.size());
        for (const std::string& rule : failedRules)
            std::printf("  failed check: %s\n", rule.c_str());
    }

    int m_nextUser = 0;
    int m_run = 0;
    int m_runs = 0;
    int m_reached = 0; // runs whose trace shows the faulted call
    int m_leftInitialised = 0; // runs with a failed C_Finalize, finalised by the test
    bool m_stalled = false; // a run's action did not end: the sweep stopped
    std::map<std::string, int> m_outcomes;
};

TEST_F(ModuleFaultSweep, EveryCallOfANewModulesEnrollmentFailedOnceAndFromThenOn)
{
    const std::vector<Call> calls = RecordCleanRun();
    ASSERT_FALSE(calls.empty());
    ASSERT_FALSE(HasFailure());
    // At most two injections per call, once and from then on.
    ASSERT_LT(static_cast<int>(calls.size()) * 4, kUsers) << "more runs than users";

    const size_t stride = SweepStride();
    const std::vector<std::string> failedRules =
        SweepCalls(calls, stride, [this](const Call& call, const Injection& injection, Duration duration) {
            return Fail(call, injection, duration);
        });
    PrintFigures("Module fault sweep", "a clean new-module enrollment", calls, stride, failedRules);
}

TEST_F(ModuleFaultSweep, EveryCallOfAReissueFailedOnceAndFromThenOn)
{
    const e2e::SeedUser user = NextUser();
    size_t first = 0;
    const std::vector<Call> all = RecordCleanReissue(user, &first);
    ASSERT_GT(all.size(), first);
    ASSERT_FALSE(HasFailure());
    const std::vector<Call> calls(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());

    const size_t stride = SweepStride();
    const std::vector<std::string> failedRules =
        SweepCalls(calls, stride, [this, &user](const Call& call, const Injection& injection, Duration duration) {
            return FailReissue(user, call, injection, duration);
        });
    PrintFigures("Re-issue module fault sweep", "a clean re-issue with a new certificate", calls, stride,
                 failedRules);
}

} // namespace
} // namespace enroll_test
