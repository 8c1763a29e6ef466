// Cancel through the real window, against the reference server and the
// virtual module: during each server operation of the login and of an
// enrollment (the server holds the request back with a delay fault) and
// during module work (the virtual token holds a call). The wait ends while
// the server still holds the request, the box says that the action was
// cancelled, the window is as after a failed action, and a second run
// completes from the state that the cancelled one left. Closing the window
// while an action runs asks, cancels and closes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sys/stat.h>

#include <wx/msgdlg.h>

#include "enroll_fixture.h"

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 1;
const std::string kSerial = "VT-CANCEL-0001";
// Longer than any test: the server holds the request until it stops.
const std::string kHeldBack = "delay:600000";
const std::string kEnrollCancelled = "User enrollment was cancelled.";
const std::string kLoginCancelled = "The login was cancelled.";
// The session's time-out per request, longer than the tests wait for an
// action: only the cancel can end a held request's wait in time.
const std::chrono::milliseconds kPatientClient = std::chrono::minutes(10);

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the window shows and logs after a cancelled action.
template <typename Test>
void ExpectCancelledBox(Test& test, const gui::Boxes::Box& box, const std::string& text)
{
    EXPECT_EQ(box.message, text);
    EXPECT_EQ(box.caption, "");
    EXPECT_TRUE(box.style & wxICON_INFORMATION);
    const std::vector<std::string> log = test.LogTextsNow();
    EXPECT_TRUE(Contains(log, "(M): Cancelling..."));
    EXPECT_TRUE(Contains(log, "(M): " + text));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("(E): ", 0) == 0; }))
        << "a cancel is no error";
}

class CancelTest : public EnrollTest {
public:
    std::vector<std::string> LogTextsNow() const { return LogTexts(); }

protected:
    void SetUp() override
    {
        EnrollTest::SetUp();
        if (window)
            window->Session().SetRequestTimeout(kPatientClient);
    }

    wxButton* CancelEnrollButton() const { return Control<wxButton>(ID_CANCEL_ENROLL); }

    bool HeldAtServer(const std::string& operation) const
    {
        const std::vector<std::string> held = env->DelayedOperations();
        return std::find(held.begin(), held.end(), operation) != held.end();
    }

    // Clicks Enroll for the user and waits until the server holds the
    // request of `operation` back.
    void EnrollUntilHeld(const e2e::SeedUser& user, const std::string& operation)
    {
        NewUserEmail()->SetValue(wxString::FromUTF8(user.email));
        Pin()->SetValue(wxString::FromUTF8(kUserPin));
        Click(EnrollButton());
        ASSERT_TRUE(gui::PumpUntil([&] { return HeldAtServer(operation); }, e2e::kActionSeconds))
            << operation << " never reached the server";
    }

    // Clicks Cancel and waits for the box that ends the action; that box.
    gui::Boxes::Box CancelAndWait(wxButton* cancel)
    {
        const size_t before = boxes.shown.size();
        EXPECT_TRUE(cancel->IsEnabled());
        Click(cancel);
        EXPECT_FALSE(cancel->IsEnabled());
        if (!WaitForBoxes(before + 1) || !WaitForActionEnd()) {
            ADD_FAILURE() << "the cancelled action did not end";
            return {};
        }
        return boxes.shown.back();
    }

    // A second enrollment without faults completes: one key pair and one
    // certificate of it, read back from the module.
    void ExpectSecondRunCompletes(const e2e::SeedUser& user)
    {
        const Run run = Enroll(user.email);
        EXPECT_EQ(Final(run).message, "User enrollment succeeded.");
        ExpectEnrolled(kSlot, user);
    }
};

// Each server operation of an enrollment, held back by the server.
struct HeldOperation {
    const char* name;
    const char* operation;
    const char* plan;
    // How many requests of these operations the run sent in all: none
    // after the held one.
    std::map<std::string, size_t> sent;
};

void PrintTo(const HeldOperation& c, std::ostream* os) { *os << c.name; }

class CancelServerWait : public CancelTest, public testing::WithParamInterface<HeldOperation> {};

TEST_P(CancelServerWait, EndsTheWaitAtOnceAndASecondRunCompletes)
{
    const HeldOperation& c = GetParam();
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    env->SetFault(c.operation, c.plan);
    env->ForgetRequests();

    EnrollUntilHeld(user, c.operation);
    const gui::Boxes::Box box = CancelAndWait(CancelEnrollButton());
    // The program stopped waiting while the server still holds the request.
    EXPECT_TRUE(HeldAtServer(c.operation));
    ExpectCancelledBox(*this, box, kEnrollCancelled);
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(CancelEnrollButton()->IsEnabled());
    for (const auto& [operation, count] : c.sent)
        EXPECT_EQ(env->Requests(operation).size(), count) << operation;
    // Nothing on the module is more than a state the next run completes.
    const ModuleContents module = ReadModule(kSlot, kUserPin);
    EXPECT_LE(module.privateKeys.size(), 1u);
    EXPECT_TRUE(module.certificates.empty());

    env->SetFault(c.operation, "");
    ExpectSecondRunCompletes(user);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CancelServerWait,
    testing::Values(
        HeldOperation{"UserList", "listUsers", "delay:600000", {{"csrParameters", 0}, {"showCertificate", 0}}},
        HeldOperation{"CsrParameters", "csrParameters", "delay:600000", {{"showCertificate", 0}}},
        HeldOperation{"CertificateCheck", "showCertificate", "delay:600000,call:1", {{"uploadCSR", 0}}},
        HeldOperation{"Upload", "uploadCSR", "delay:600000", {{"showCertificate", 1}}},
        HeldOperation{"CertificateRetrieval", "showCertificate", "delay:600000,call:2", {{"uploadCSR", 1}}}),
    [](const testing::TestParamInfo<HeldOperation>& info) { return std::string(info.param.name); });

// A module call under way finishes; the procedure stops at the next step.
TEST_F(CancelTest, DuringModuleWorkTheCallFinishesAndTheRunStopsAfterIt)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    SetModuleVariable("VTOKEN_FAIL", "C_GenerateKeyPair@1=pause");
    StartModuleTrace();
    env->ForgetRequests();
    const std::string paused = env->ModuleDir() + "/paused";
    // A test that stops early must not leave the module call held for ever.
    struct Release {
        std::string path;
        ~Release() { std::remove(path.c_str()); }
    } release{paused};
    struct stat st;

    NewUserEmail()->SetValue(wxString::FromUTF8(user.email));
    Pin()->SetValue(wxString::FromUTF8(kUserPin));
    const size_t before = boxes.shown.size();
    Click(EnrollButton());
    ASSERT_TRUE(gui::PumpUntil([&] { return stat(paused.c_str(), &st) == 0; }, e2e::kActionSeconds))
        << "the key pair generation was never called";
    Click(CancelEnrollButton());
    EXPECT_TRUE(window->CancelRequested());
    // The module call is still under way: the action waits for it.
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(window->IsActionRunning());
    EXPECT_EQ(boxes.shown.size(), before + 1); // the insert-the-key question only
    ASSERT_EQ(std::remove(paused.c_str()), 0);

    ASSERT_TRUE(WaitForBoxes(before + 2));
    ASSERT_TRUE(WaitForActionEnd());
    ExpectCancelledBox(*this, boxes.shown.back(), kEnrollCancelled);
    // The key pair was made; no module operation started after it (each
    // one initialises the library first), nothing was signed.
    const std::vector<std::string> trace = ModuleTrace();
    const auto made = std::find(trace.begin(), trace.end(), "C_GenerateKeyPair#1 0x0");
    ASSERT_NE(made, trace.end());
    EXPECT_FALSE(std::any_of(made, trace.end(),
                             [](const std::string& line) { return line.rfind("C_Initialize", 0) == 0; }));
    EXPECT_FALSE(std::any_of(trace.begin(), trace.end(),
                             [](const std::string& line) { return line.rfind("C_Sign", 0) == 0; }));
    EXPECT_TRUE(env->Requests("showCertificate").empty());
    EXPECT_TRUE(env->Requests("uploadCSR").empty());
    StopModuleVariables();
    const ModuleContents module = ReadModule(kSlot, kUserPin);
    EXPECT_EQ(module.privateKeys.size(), 1u);
    EXPECT_EQ(module.publicKeys.size(), 1u);
    EXPECT_TRUE(module.certificates.empty());

    const Run second = Enroll(user.email);
    EXPECT_EQ(Final(second).message, "User enrollment succeeded.");
    EXPECT_TRUE(Contains(second.status, "Device has an existing key pair."));
    ExpectEnrolled(kSlot, user);
}

TEST_F(CancelTest, CloseWhileTheServerHoldsARequestAsksCancelsAndCloses)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, kSerial);
    env->SetFault("uploadCSR", kHeldBack);
    EnrollUntilHeld(user, "uploadCSR");

    const size_t before = boxes.shown.size();
    boxes.Answer({wxID_YES});
    EXPECT_FALSE(window->Close(false));
    ASSERT_EQ(boxes.shown.size(), before + 1);
    EXPECT_EQ(boxes.shown.back().message,
              "An action is still running. Do you want to cancel it and close the window?");
    CMainWindow* closing = window;
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(closing); }, e2e::kActionSeconds));
    window = nullptr;
    // Gone while the server still holds the request; no box after the question.
    EXPECT_TRUE(HeldAtServer("uploadCSR"));
    EXPECT_EQ(boxes.shown.size(), before + 1);
    EXPECT_TRUE(Contains(LogTexts(), "(M): " + kEnrollCancelled));
}

// The login's two server operations.
class CancelLogin : public e2e::WindowE2eTest, public testing::WithParamInterface<const char*> {
public:
    std::vector<std::string> LogTextsNow() const { return LogTexts(); }
};

TEST_P(CancelLogin, EndsTheWaitAtOnceAndTheNextLoginSucceeds)
{
    const std::string operation = GetParam();
    window->Session().SetRequestTimeout(kPatientClient);
    env->SetFault(operation, kHeldBack);
    AdminEmail()->SetValue(wxString::FromUTF8(e2e::kAdmin));
    Click(LoginButton());
    auto held = [&] {
        const std::vector<std::string> delayed = env->DelayedOperations();
        return std::find(delayed.begin(), delayed.end(), operation) != delayed.end();
    };
    ASSERT_TRUE(gui::PumpUntil(held, e2e::kActionSeconds)) << operation << " never reached the server";

    auto* cancel = Control<wxButton>(ID_CANCEL_LOGIN);
    EXPECT_FALSE(Control<wxButton>(ID_CANCEL_ENROLL)->IsEnabled());
    Click(cancel);
    ASSERT_TRUE(WaitForBoxes(1));
    ASSERT_TRUE(WaitForActionEnd());
    EXPECT_TRUE(held());
    ExpectCancelledBox(*this, boxes.shown.back(), kLoginCancelled);
    // As after a failed login.
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_TRUE(AdminEmail()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(cancel->IsEnabled());
    EXPECT_FALSE(window->Session().HasAuthorization());

    env->SetFault(operation, "");
    LogIn();
}

INSTANTIATE_TEST_SUITE_P(Operations, CancelLogin, testing::Values("getAssertionParameters", "login"));

} // namespace
} // namespace enroll_test
