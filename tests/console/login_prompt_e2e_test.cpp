// The administrator's login through the real window while the key's library
// shows its prompt (webauthn-prompt), driven as a person would with the mouse
// and keyboard of the X server: Cancel and Escape, the PIN question with its
// attempts, and a key whose PIN is blocked.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_window_test.h"
#include "prompt_driver.h"
#include "webauthn_binding.h"

namespace {

namespace pd = prompt_driver;
using e2e::kAdmin;
using e2e::kLoginSucceeded;
using e2e::kUvAdmin;
using web::json::value;

const char* const kAssertionFailed = "Failed to log-in: Failed to get assertion.";
const char* const kPinHeading = "Enter the PIN of your security key";
const std::string kPin = "482916";
const std::string kWrongPin = "975310";

// What the PIN question says below its heading.
std::string AttemptsText(int left, bool afterWrongPin)
{
    return std::string(afterWrongPin ? "Wrong PIN. " : "") + std::to_string(left) +
           (left == 1 ? " attempt left." : " attempts left.");
}

std::string FileText(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class LoginPrompt : public e2e::WindowE2eTest {
protected:
    void SetUp() override
    {
        WindowE2eTest::SetUp();
        ASSERT_TRUE(pd::Connect()) << "no X display";
        ASSERT_FALSE(pd::Current()) << "a prompt is left over: " << pd::Describe(pd::Current());
    }

    // Types the address and clicks Login; the login then waits for the key
    // on its worker while the test drives the prompt.
    void StartLogIn(const std::string& email)
    {
        m_boxesBefore = boxes.shown.size();
        AdminEmail()->SetValue(wxString::FromUTF8(email));
        ASSERT_TRUE(LoginButton()->IsEnabled());
        Click(LoginButton());
        ASSERT_TRUE(window->IsActionRunning());
        // While the key is asked, a second click starts nothing.
        EXPECT_FALSE(LoginButton()->IsEnabled());
        EXPECT_FALSE(EnrollButton()->IsEnabled());
    }

    // The box that ends the login started last, once the prompt is gone
    // (after `otherBoxes` that the window showed meanwhile).
    gui::Boxes::Box FinishLogIn(size_t otherBoxes = 0)
    {
        const size_t last = m_boxesBefore + otherBoxes;
        EXPECT_TRUE(pd::WaitUntilGone()) << pd::Describe(pd::Current());
        if (!WaitForBoxes(last + 1)) {
            ADD_FAILURE() << "the login did not end; " << pd::Describe(pd::Current());
            return {};
        }
        EXPECT_TRUE(WaitForActionEnd());
        EXPECT_EQ(boxes.shown.size(), last + 1);
        return boxes.shown[last];
    }

    // Waits for the prompt's text; an empty Prompt (and a failure) when it
    // does not come.
    pd::Prompt ExpectPrompt(const std::string& heading, const std::string& detail)
    {
        const pd::Prompt prompt = pd::WaitForText(heading, detail);
        EXPECT_TRUE(prompt) << "waited for \"" << heading << "\" / \"" << detail << "\"; "
                            << pd::Describe(pd::Current());
        return prompt;
    }

    // Answers the PIN question `count` times with a wrong PIN, starting at
    // `left` attempts, each time checking that it counts one attempt down.
    void EnterWrongPins(int count, int left)
    {
        for (int i = 0; i < count; ++i) {
            const pd::Prompt asking = ExpectPrompt(kPinHeading, AttemptsText(left - i, i > 0));
            ASSERT_TRUE(asking);
            ASSERT_TRUE(pd::TypeAndEnter(asking, kWrongPin));
        }
    }

    // The failure box of a login that the key's library ended: its text,
    // the log line of the assertion's result, and the window open for
    // another attempt. The server received no assertion.
    void ExpectAssertionFailureBox(const gui::Boxes::Box& box)
    {
        EXPECT_EQ(box.message, kAssertionFailed);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_TRUE(box.style & wxICON_WARNING);
        // One warning and one error line per failed login so far.
        const size_t failures = std::count_if(boxes.shown.begin(), boxes.shown.end(),
                                              [](const gui::Boxes::Box& b) { return b.message == kAssertionFailed; });
        EXPECT_EQ(LogLinesStartingWith(kAssertionFailed),
                  std::vector<std::string>(failures, std::string("(W): ") + kAssertionFailed));
        EXPECT_EQ(LogLinesStartingWith("webauthn_assert_get returned: "),
                  std::vector<std::string>(failures, "(E): webauthn_assert_get returned: 3"));
        EXPECT_TRUE(env->Requests("login").empty());
        EXPECT_TRUE(LoginButton()->IsEnabled());
        EXPECT_TRUE(AdminEmail()->IsEnabled());
    }

    // The PIN the test typed appears in no log.
    void ExpectNoPinLogged()
    {
        for (const std::string& line : LogTexts()) {
            EXPECT_EQ(line.find(kPin), std::string::npos) << "PIN logged: " << line;
            EXPECT_EQ(line.find(kWrongPin), std::string::npos) << "PIN logged: " << line;
        }
        EXPECT_EQ(env->ServerLog().find(kPin), std::string::npos);
    }

    std::string TouchFile() const { return env->Root() + "/touch"; }
    std::string UnpluggedKeyFile() const { return env->KeyFile() + ".unplugged"; }

private:
    size_t m_boxesBefore = 0;
};

// A prompt that the person refuses while the login waits for the key: how
// the key is made to wait, what the prompt says, how it is refused, and what
// lets the next attempt through.
enum class Waiting { ForTouch, ForInsertion, ForPin };

struct RefusedPrompt {
    const char* name;
    Waiting waiting;
    std::string email;
    std::string heading;
    std::string detail;
};

void PrintTo(const RefusedPrompt& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<RefusedPrompt> RefusedPrompts()
{
    return {
        {"touch_cancelled", Waiting::ForTouch, kAdmin, "Touch your security key",
         "Touch the button or the sensor of the key to continue."},
        {"insert_cancelled", Waiting::ForInsertion, kAdmin, "Insert your security key",
         "Plug the key into a USB port of this computer."},
        // The PIN question has OK in the corner; Escape refuses it.
        {"pin_escaped", Waiting::ForPin, kUvAdmin, kPinHeading, AttemptsText(8, false)},
    };
}

class RefusedPromptTest : public LoginPrompt, public testing::WithParamInterface<RefusedPrompt> {
protected:
    void MakeKeyWait(const RefusedPrompt& c)
    {
        switch (c.waiting) {
        case Waiting::ForTouch:
            env->SetKeyVariable("TOUCH_FILE", TouchFile());
            break;
        case Waiting::ForInsertion:
            ASSERT_EQ(std::rename(env->KeyFile().c_str(), UnpluggedKeyFile().c_str()), 0);
            break;
        case Waiting::ForPin:
            env->SetKeyPin(kPin);
            break;
        }
    }

    bool Refuse(const RefusedPrompt& c, const pd::Prompt& prompt)
    {
        return c.waiting == Waiting::ForPin ? pd::PressEscape(prompt) : pd::ClickCancel(prompt);
    }

    // Does what the prompt asks for.
    bool Comply(const RefusedPrompt& c, const pd::Prompt& prompt)
    {
        switch (c.waiting) {
        case Waiting::ForTouch:
            return static_cast<bool>(std::ofstream(TouchFile()).put('\n'));
        case Waiting::ForInsertion:
            return std::rename(UnpluggedKeyFile().c_str(), env->KeyFile().c_str()) == 0;
        case Waiting::ForPin:
            return pd::TypeAndEnter(prompt, kPin);
        }
        return false;
    }

    // Where the key's credentials are at the moment.
    std::string KeyPath(const RefusedPrompt& c) const
    {
        return c.waiting == Waiting::ForInsertion ? UnpluggedKeyFile() : env->KeyFile();
    }
};

TEST_P(RefusedPromptTest, FailsTheLoginWithItsBoxAndTheNextAttemptLogsIn)
{
    const RefusedPrompt& c = GetParam();
    const std::string keyBefore = FileText(env->KeyFile());
    MakeKeyWait(c);
    ASSERT_FALSE(HasFatalFailure());

    StartLogIn(c.email);
    const pd::Prompt prompt = ExpectPrompt(c.heading, c.detail);
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(Refuse(c, prompt));
    const gui::Boxes::Box refused = FinishLogIn();
    ExpectAssertionFailureBox(refused);
    EXPECT_EQ(env->KeyTrace().size(), 1u);
    EXPECT_EQ(FileText(KeyPath(c)), keyBefore) << "the key signed";
    if (c.waiting == Waiting::ForPin) {
        EXPECT_EQ(env->KeyPinRetriesLeft(), 8);
    }

    // Login is usable again: the prompt comes back, and doing what it asks logs in.
    StartLogIn(c.email);
    const pd::Prompt again = ExpectPrompt(c.heading, c.detail);
    ASSERT_TRUE(again);
    ASSERT_TRUE(Comply(c, again));
    EXPECT_EQ(FinishLogIn().message, kLoginSucceeded);
    EXPECT_FALSE(LoginButton()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_EQ(env->KeyTrace().size(), 2u);
    const std::vector<value> logins = env->Requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);
    ExpectNoPinLogged();
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedPromptTest, testing::ValuesIn(RefusedPrompts()),
                         [](const testing::TestParamInfo<RefusedPrompt>& info) { return info.param.name; });

TEST_F(LoginPrompt, WrongPinsAreAskedAgainWithOneAttemptFewerAndTheRightOneLogsInVerified)
{
    env->SetKeyPin(kPin);
    StartLogIn(kUvAdmin);
    EnterWrongPins(2, 8);
    ASSERT_FALSE(HasFatalFailure());
    const pd::Prompt asking = ExpectPrompt(kPinHeading, AttemptsText(6, true));
    ASSERT_TRUE(asking);
    EXPECT_EQ(env->KeyPinRetriesLeft(), 6);
    ASSERT_TRUE(pd::TypeAndEnter(asking, kPin));

    const gui::Boxes::Box box = FinishLogIn();
    EXPECT_EQ(box.message, kLoginSucceeded);
    EXPECT_TRUE(box.style & wxICON_INFORMATION);
    EXPECT_FALSE(LoginButton()->IsEnabled());
    EXPECT_EQ(env->KeyPinRetriesLeft(), 8);
    // One request of the platform, with user verification required
    // (numbered 1 by the platform); the PIN attempts were repeats inside it.
    ASSERT_EQ(env->KeyTrace().size(), 1u);
    EXPECT_EQ(env->KeyTrace()[0].rfind("rp=localhost uv=1 ", 0), 0u) << env->KeyTrace()[0];
    // The server demands the user-verified flag of this administrator and
    // refuses a login without it.
    const std::vector<value> logins = env->Requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);
    EXPECT_EQ(env->ServerLog().find("login refused"), std::string::npos) << env->ServerLog();
    ExpectNoPinLogged();
}

TEST_F(LoginPrompt, TheServersWishForVerificationAlsoComesThroughItsParameters)
{
    // The seed's administrator without a requirement, told by the server's
    // parameters to verify the user.
    value overrides = value::object();
    overrides["uv"] = value::boolean(true);
    env->SetAssertionParameters(overrides);
    env->SetKeyPin(kPin);
    StartLogIn(kAdmin);
    const pd::Prompt asking = ExpectPrompt(kPinHeading, AttemptsText(8, false));
    ASSERT_TRUE(asking);
    ASSERT_TRUE(pd::TypeAndEnter(asking, kPin));
    EXPECT_EQ(FinishLogIn().message, kLoginSucceeded);
    const std::vector<value> logins = env->Requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);
}

// No requirement, and verification discouraged: a key with a PIN is touched
// at once and no one is asked for anything (a PIN question would hold the
// login until its time-out and fail it).
class WithoutRequiredVerification : public LoginPrompt, public testing::WithParamInterface<std::string> {};

TEST_P(WithoutRequiredVerification, KeyWithAPinIsNotAskedForIt)
{
    env->SetKeyPin(kPin);
    EXPECT_EQ(AttemptLogIn(GetParam()).message, kLoginSucceeded);
    EXPECT_EQ(env->KeyPinRetriesLeft(), 8);
    EXPECT_EQ(env->KeyTrace().size(), 1u);
    const std::vector<value> logins = env->Requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);
}

INSTANTIATE_TEST_SUITE_P(Administrators, WithoutRequiredVerification, testing::Values(kAdmin, e2e::kNoUvAdmin));

TEST_F(LoginPrompt, KeyWithoutPinAttemptsIsExplainedAndNotAskedAgain)
{
    env->SetKeyPin(kPin, 1);
    const std::string keyBefore = FileText(env->KeyFile());
    const std::string lockedDetail =
        "Its PIN was entered wrongly too often. The key has to be reset before it can be used again.";

    StartLogIn(kUvAdmin);
    EnterWrongPins(1, 1);
    ASSERT_FALSE(HasFatalFailure());
    const pd::Prompt locked = ExpectPrompt("The security key is locked", lockedDetail);
    ASSERT_TRUE(locked);
    EXPECT_EQ(env->KeyPinRetriesLeft(), 0);
    ASSERT_TRUE(pd::ClickClose(locked));
    ExpectAssertionFailureBox(FinishLogIn());

    // Another attempt: the locked key is explained at once, without a PIN
    // question and without asking the key to sign.
    StartLogIn(kUvAdmin);
    const pd::Prompt lockedAgain = ExpectPrompt("The security key is locked", lockedDetail);
    ASSERT_TRUE(lockedAgain);
    ASSERT_TRUE(pd::ClickClose(lockedAgain));
    ExpectAssertionFailureBox(FinishLogIn());
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(env->KeyPinRetriesLeft(), 0);
    EXPECT_EQ(FileText(env->KeyFile()), keyBefore) << "the locked key signed";
    EXPECT_EQ(env->KeyTrace().size(), 2u);
    ExpectNoPinLogged();
}

TEST_F(LoginPrompt, ThreeWrongPinsInARowEndTheLoginUntilTheKeyIsPluggedInAgain)
{
    env->SetKeyPin(kPin);
    const std::string keyBefore = FileText(env->KeyFile());

    StartLogIn(kUvAdmin);
    EnterWrongPins(3, 8);
    ASSERT_FALSE(HasFatalFailure());
    const pd::Prompt blocked =
        ExpectPrompt("Too many wrong PINs", "Unplug the security key, plug it in again and retry.");
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(pd::ClickClose(blocked));
    ExpectAssertionFailureBox(FinishLogIn());
    // No fourth question: the key took no further PIN.
    EXPECT_EQ(env->KeyPinRetriesLeft(), 5);
    EXPECT_EQ(FileText(env->KeyFile()), keyBefore) << "the key signed";

    // Unplugged and plugged in again (for the software key: its library
    // unloaded and loaded again), the right PIN logs in.
    webauthn_unload();
    ASSERT_EQ(webauthn_load(), 0);
    StartLogIn(kUvAdmin);
    const pd::Prompt asking = ExpectPrompt(kPinHeading, AttemptsText(5, false));
    ASSERT_TRUE(asking);
    ASSERT_TRUE(pd::TypeAndEnter(asking, kPin));
    EXPECT_EQ(FinishLogIn().message, kLoginSucceeded);
    EXPECT_EQ(env->KeyPinRetriesLeft(), 8);
    ExpectNoPinLogged();
}

TEST_F(LoginPrompt, ClosingTheWindowWhileThePromptWaitsCancelsTheLoginOnceThePromptHasReturned)
{
    env->SetKeyVariable("TOUCH_FILE", TouchFile());
    StartLogIn(kAdmin);
    const pd::Prompt prompt = ExpectPrompt("Touch your security key",
                                           "Touch the button or the sensor of the key to continue.");
    ASSERT_TRUE(prompt);

    // The window's close button, as the window manager sends it; No keeps
    // the login going.
    boxes.Answer({wxID_NO});
    window->Close();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message,
              "An action is still running. Do you want to cancel it and close the window?");
    EXPECT_FALSE(window->CancelRequested());
    EXPECT_TRUE(window->IsShownOnScreen());

    // Yes cancels the login, but the key's prompt cannot be cut short: the
    // window stays until the prompt has returned.
    boxes.Answer({wxID_YES});
    window->Close();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(window->CancelRequested());
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(window->IsShownOnScreen());
    EXPECT_EQ(pd::Current().window, prompt.window) << pd::Describe(pd::Current());

    // Touched now, the key signs; the login stops before the assertion is
    // sent, and the window closes without another box.
    ASSERT_TRUE(static_cast<bool>(std::ofstream(TouchFile()).put('\n')));
    CMainWindow* closing = window;
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(closing); }, e2e::kActionSeconds));
    window = nullptr;
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(env->Requests("login").empty());
    const std::vector<std::string> log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "(M): The login was cancelled."), log.end());
}

} // namespace
