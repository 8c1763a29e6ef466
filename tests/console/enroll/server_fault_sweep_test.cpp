// Every server operation of the login and of an enrollment, under every fault
// that the reference server can inject, through the real window: the action
// ends with its defined text in an "Error" box (or, where the program is
// built to go on without the answer, with a correct enrollment), the module
// holds no certificate that does not carry its own key, and the same action
// completes once the fault is gone. A summary of the sweep is printed at the
// end of the program.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include <wx/msgdlg.h>

#include "LoopbackServer.h"
#include "enroll_fixture.h"
#include "sweep_stride.h"

namespace enroll_test {
namespace {

using namespace std::chrono_literals;

enum class Action { Login, Enroll };
enum class FaultKind {
    Status, Delay, ContentType, Malformed, Empty, Drop,
    Redirect,         // to another HTTPS host, which must receive nothing
    Trickle,          // the reply one byte at a time, never a pause long enough for a time-out
    Oversized,        // a reply over the size limit, with Content-Length
    OversizedChunked, // the same without Content-Length
};

// A point of an action where the server is asked: the server's operation and,
// when the action asks it more than once, which request the fault hits.
struct Operation {
    const char* name;     // as the summary shows it
    const char* server;   // the reference server's operation
    const char* callPlan; // appended to the fault's plan ("" or ",call:N")
    Action action;
};

struct Fault {
    const char* name;
    FaultKind kind;
    int status = 0;          // FaultKind::Status
    const char* reason = ""; // the reason phrase of that status
};

// The client waits this long for a reply while a fault is injected; the
// delayed reply comes well after it.
constexpr auto kShortTimeout = 3000ms;
constexpr int kDelayMs = 9000;
constexpr auto kUsualTimeout = 30000ms;
constexpr int kTrickleMs = 100;
constexpr int kOversizedBytes = 5 * 1024 * 1024;

const char* const kAdminAddress = "admin@veltaris.test";
const char* const kUserAddress = "anna@veltaris.test";
const CK_SLOT_ID kSlot = 1;

std::string PlanOf(const Fault& fault, const std::string& elsewhere)
{
    switch (fault.kind) {
    case FaultKind::Redirect: return "redirect:" + elsewhere;
    case FaultKind::Trickle: return "trickle:" + std::to_string(kTrickleMs);
    case FaultKind::Oversized: return "pad:" + std::to_string(kOversizedBytes);
    case FaultKind::OversizedChunked: return "pad:" + std::to_string(kOversizedBytes) + ",chunked";
    case FaultKind::Status: return "status:" + std::to_string(fault.status);
    case FaultKind::Delay: return "delay:" + std::to_string(kDelayMs);
    case FaultKind::ContentType: return "content-type";
    case FaultKind::Malformed: return "malformed";
    case FaultKind::Empty: return "empty";
    case FaultKind::Drop: return "drop";
    }
    return "";
}

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> operations = {
        {"getAssertionParameters", "getAssertionParameters", "", Action::Login},
        {"login", "login", "", Action::Login},
        {"listUsers", "listUsers", "", Action::Enroll},
        {"csrParameters", "csrParameters", "", Action::Enroll},
        {"showCertificate(check)", "showCertificate", ",call:1", Action::Enroll},
        {"uploadCSR", "uploadCSR", "", Action::Enroll},
        // Every certificate request: the check's failure only leads to a new
        // request, so the retrieval after the upload is what fails.
        // (A retrieval-only fault, call:2, would not show a time-out: the HTTP
        // library sends a GET again by itself when it went over a kept
        // connection, and that second request is answered.)
        {"showCertificate(every)", "showCertificate", "", Action::Enroll},
    };
    return operations;
}

const std::vector<Fault>& Faults()
{
    static const std::vector<Fault> faults = {
        {"status400", FaultKind::Status, 400, "Bad Request"},
        {"status401", FaultKind::Status, 401, "Unauthorized"},
        {"status500", FaultKind::Status, 500, "Internal Server Error"},
        {"timeout", FaultKind::Delay},
        {"contentType", FaultKind::ContentType},
        {"malformed", FaultKind::Malformed},
        {"empty", FaultKind::Empty},
        {"drop", FaultKind::Drop},
        {"redirect", FaultKind::Redirect, 302},
        {"trickle", FaultKind::Trickle},
        {"oversized", FaultKind::Oversized},
        {"oversizedChunked", FaultKind::OversizedChunked},
    };
    return faults;
}

// What the faulted action must show: the exact text, or a text that starts
// with `text` and goes on (a transport failure's own description follows).
struct Expected {
    bool succeeds = false;
    std::string text;
    bool prefix = false;
};

Expected Exactly(const std::string& text) { return {false, text, false}; }
Expected StartingWith(const std::string& text) { return {false, text, true}; }

// Where the redirect fault points: a host of its own that must never be asked.
std::string& RedirectTarget()
{
    static std::string target;
    return target;
}

// "API error: " text of a reply that the REST client refused.
std::string ApiError(const Operation& operation, const Fault& fault)
{
    std::string what = fault.kind == FaultKind::Status
                           ? fault.reason
                           : std::string("unexpected response type: text/html; charset=utf-8");
    if (fault.kind == FaultKind::Redirect)
        what = "The server answered with a redirect (302) to \"" + RedirectTarget() + "\"; it was not followed.";
    const int code = fault.kind == FaultKind::Status || fault.kind == FaultKind::Redirect ? fault.status : 500;
    return std::string("API error: error calling ") + operation.server + ": " + what +
           " Error Code: " + std::to_string(code);
}

bool Refused(const Fault& fault)
{
    return fault.kind == FaultKind::Status || fault.kind == FaultKind::ContentType ||
           fault.kind == FaultKind::Redirect;
}

// The transport's text of a fault that the client's bounds end, or "" for
// one whose text comes from the transport itself.
std::string BoundText(const Fault& fault)
{
    if (fault.kind == FaultKind::Trickle)
        return "The server did not complete its reply within 3 seconds.";
    if (fault.kind == FaultKind::Oversized || fault.kind == FaultKind::OversizedChunked)
        return "The server's reply is larger than 4 MiB; it was not read.";
    return "";
}

// A connection error's expectation: the bound's exact text, or the prefix.
Expected ConnectionFailure(const std::string& prefix, const Fault& fault)
{
    const std::string bound = BoundText(fault);
    return bound.empty() ? StartingWith(prefix) : Exactly(prefix + bound);
}
bool Unreadable(const Fault& fault)
{
    return fault.kind == FaultKind::Malformed || fault.kind == FaultKind::Empty;
}

Expected LoginExpectation(const Operation& operation, const Fault& fault)
{
    const std::string failed = "Failed to log-in: ";
    if (Unreadable(fault))
        return Exactly(failed + "The server's reply could not be read.");
    const bool parameters = std::string(operation.server) == "getAssertionParameters";
    if (!Refused(fault))
        return ConnectionFailure(failed + (parameters ? "Connection error - ensure that your internet connection works: "
                                                      : "Connection error: "),
                                 fault);
    if (parameters && fault.kind == FaultKind::Status && fault.status == 400)
        return Exactly(failed + "User not found: " + kAdminAddress);
    return Exactly(failed + ApiError(operation, fault));
}

Expected EnrollExpectation(const Operation& operation, const Fault& fault)
{
    const std::string server = operation.server;
    if (server == "showCertificate" && std::string(operation.callPlan) == ",call:1")
        return {true, "User enrollment succeeded.", false}; // a request is made instead
    if (server == "listUsers") {
        // A failed lookup says so; it does not read as "no such user".
        const std::string unread = "Failed to verify user: The server's user list could not be read: ";
        if (Refused(fault))
            return Exactly(unread + ApiError(operation, fault));
        if (Unreadable(fault))
            return Exactly(unread + "a page is not valid JSON.");
        return ConnectionFailure("Failed to verify user: Connection error: ", fault);
    }
    if (server == "csrParameters") {
        if (Refused(fault))
            return Exactly("Failed to verify user: " + ApiError(operation, fault));
        if (Unreadable(fault))
            return Exactly("Failed to verify user name - unknown error.");
        return ConnectionFailure("Failed to verify user: Connection error: ", fault);
    }
    if (server == "uploadCSR") {
        if (Refused(fault))
            return Exactly("Failed to send enrollment request: " + ApiError(operation, fault));
        if (Unreadable(fault))
            return Exactly("Failed to send enrollment request - unknown error.");
        return ConnectionFailure("Failed to send enrollment request: Connection error: ", fault);
    }
    // Every certificate request: the retrieval after the upload fails.
    if (Refused(fault))
        return Exactly("Failed to get certificate: Unable to retrieve user certificate from the server");
    if (Unreadable(fault))
        return Exactly("Failed to get certificate - unknown error.");
    return ConnectionFailure("Failed to get certificate: Connection error: ", fault);
}

// The outcomes of the sweep, printed when the program ends.
class SweepSummary : public testing::Environment {
public:
    static SweepSummary& Instance()
    {
        static SweepSummary* summary = [] {
            auto* created = new SweepSummary;
            testing::AddGlobalTestEnvironment(created); // owned by GoogleTest from here on
            return created;
        }();
        return *summary;
    }

    void Record(const std::string& operation, const std::string& fault, const std::string& outcome)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcomes[operation][fault] = outcome;
    }

    void TearDown() override
    {
        if (m_outcomes.empty())
            return;
        size_t cases = 0;
        std::map<std::string, size_t> totals;
        std::printf("\nServer fault sweep (fault run / run without the fault):\n%-28s", "operation");
        for (const Fault& fault : Faults())
            std::printf(" %-12s", fault.name);
        std::printf("\n");
        for (const Operation& operation : Operations()) {
            if (!m_outcomes.count(operation.name))
                continue;
            std::printf("%-28s", operation.name);
            for (const Fault& fault : Faults()) {
                const auto& row = m_outcomes[operation.name];
                const auto cell = row.find(fault.name);
                const std::string outcome = cell == row.end() ? "-" : cell->second;
                if (cell != row.end()) {
                    ++cases;
                    ++totals[outcome];
                }
                std::printf(" %-12s", outcome.c_str());
            }
            std::printf("\n");
        }
        std::printf("%zu cases:", cases);
        for (const auto& [outcome, count] : totals)
            std::printf(" %s %zu;", outcome.c_str(), count);
        std::printf("\n(error: the action failed with its defined text; done: it completed; "
                    "/ok: completed without the fault; BAD: a check failed)\n");
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::map<std::string, std::string>> m_outcomes;
};

using SweepCase = std::tuple<Operation, Fault>;

std::string CaseName(const testing::TestParamInfo<SweepCase>& info)
{
    std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<SweepCase> CasesOf(Action action)
{
    // Every stride-th pair (a stride prime to the number of faults still
    // reaches every operation and every fault).
    const size_t stride = SweepStride();
    std::vector<SweepCase> cases;
    size_t index = 0;
    for (const Operation& operation : Operations())
        if (operation.action == action)
            for (const Fault& fault : Faults())
                if (index++ % stride == 0)
                    cases.emplace_back(operation, fault);
    return cases;
}

// The shared steps of both sweeps, on top of a fixture of the window.
template <typename Base>
class FaultSweep : public Base, public testing::WithParamInterface<SweepCase> {
protected:
    const Operation& TheOperation() const { return std::get<0>(this->GetParam()); }
    const Fault& TheFault() const { return std::get<1>(this->GetParam()); }

    void InjectFault()
    {
        SweepSummary::Instance(); // registered before the first case ends
        if (TheFault().kind == FaultKind::Delay || TheFault().kind == FaultKind::Trickle)
            this->window->Session().SetRequestTimeout(kShortTimeout);
        // A second HTTPS host with the server's own certificate, so that a
        // client that followed the redirect would reach it.
        const std::string caDir = std::filesystem::path(this->env->CaFile()).parent_path().string();
        m_elsewhere = std::make_unique<testing_support::LoopbackServer>([caDir](boost::asio::ssl::context& context) {
            context.use_certificate_chain_file(caDir + "/server.pem");
            context.use_private_key_file(caDir + "/server.key", boost::asio::ssl::context::pem);
        });
        RedirectTarget() = m_elsewhere->baseUrl() + "/api/v1/elsewhere";
        this->env->SetFault(TheOperation().server, PlanOf(TheFault(), RedirectTarget()) + TheOperation().callPlan);
    }
    void ClearFault()
    {
        EXPECT_TRUE(m_elsewhere->requests().empty()) << "the redirect was followed";
        this->env->SetFault(TheOperation().server, "");
        this->window->Session().SetRequestTimeout(kUsualTimeout);
    }

    // The faulted action's final box against what it must show; "error",
    // "done" or "BAD" for the summary.
    std::string Judge(const gui::Boxes::Box& box, const Expected& expected)
    {
        const bool failures = testing::Test::HasFailure();
        if (expected.succeeds) {
            EXPECT_EQ(box.message, expected.text);
        } else {
            EXPECT_EQ(box.caption, "Error") << box.message;
            EXPECT_FALSE(box.message.empty());
            if (expected.prefix) {
                EXPECT_EQ(box.message.rfind(expected.text, 0), 0u) << box.message;
                EXPECT_GT(box.message.size(), expected.text.size()) << box.message;
            } else {
                EXPECT_EQ(box.message, expected.text);
            }
        }
        m_outcome = expected.succeeds ? "done" : "error";
        return testing::Test::HasFailure() && !failures ? "BAD" : m_outcome;
    }

    void Record(const std::string& firstRun, bool rerunCompleted)
    {
        const bool bad = firstRun == "BAD" || !rerunCompleted || testing::Test::HasFailure();
        SweepSummary::Instance().Record(TheOperation().name, TheFault().name,
                                        bad ? "BAD" : firstRun + "/ok");
    }

    std::string m_outcome;
    std::unique_ptr<testing_support::LoopbackServer> m_elsewhere;
};

using LoginFaultSweep = FaultSweep<e2e::WindowE2eTest>;

TEST_P(LoginFaultSweep, FailsWithItsTextAndALoginWithoutTheFaultSucceeds)
{
    InjectFault();
    const gui::Boxes::Box box = AttemptLogIn(kAdminAddress);
    const std::string firstRun = Judge(box, LoginExpectation(TheOperation(), TheFault()));
    EXPECT_FALSE(window->Session().HasAuthorization()) << "a failed login left a bearer token";
    EXPECT_TRUE(LoginButton()->IsEnabled());

    ClearFault();
    const gui::Boxes::Box again = AttemptLogIn(kAdminAddress);
    EXPECT_EQ(again.message, "Admin login succeeded - remove the admin key now.");
    EXPECT_TRUE(window->Session().HasAuthorization());
    Record(firstRun, again.message == "Admin login succeeded - remove the admin key now.");
}

INSTANTIATE_TEST_SUITE_P(Sweep, LoginFaultSweep, testing::ValuesIn(CasesOf(Action::Login)), CaseName);

using EnrollFaultSweep = FaultSweep<EnrollTest>;

TEST_P(EnrollFaultSweep, EndsWithItsTextImportsNoForeignCertificateAndASecondRunCompletes)
{
    const e2e::SeedUser user = User(kUserAddress);
    env->PlugModule(kSlot, "VT-SWEEP-0001");
    InjectFault();
    const Run run = Enroll(user.email);
    const std::string firstRun = Judge(Final(run), EnrollExpectation(TheOperation(), TheFault()));
    EXPECT_TRUE(EnrollButton()->IsEnabled());

    // Whatever the run left: at most one key pair, and a certificate only
    // when it carries the module's key.
    const ModuleContents module = ReadModule(kSlot, kUserPin);
    EXPECT_LE(module.privateKeys.size(), 1u);
    EXPECT_LE(module.certificates.size(), 1u);
    if (!module.certificates.empty()) {
        ASSERT_EQ(module.publicKeys.size(), 1u);
        const CertificateCheck check = CheckCertificate(module.certificates[0].value, env->CaFile());
        EXPECT_EQ(check.publicKeyInfo, PublicKeyInfo(module.publicKeys[0])) << "a foreign certificate was imported";
    }

    ClearFault();
    // An enrolled module makes the window ask whether to re-issue: Yes.
    const Run second = firstRun == "done" ? Enroll(user.email, kUserPin, 3, {wxID_OK, wxID_YES})
                                          : Enroll(user.email);
    const bool completed = Final(second).message == "User enrollment succeeded.";
    EXPECT_TRUE(completed) << Final(second).message;
    ExpectEnrolled(kSlot, user);
    Record(firstRun, completed);
}

INSTANTIATE_TEST_SUITE_P(Sweep, EnrollFaultSweep, testing::ValuesIn(CasesOf(Action::Enroll)), CaseName);

} // namespace
} // namespace enroll_test
