// The administrator's login through the real window, against the reference
// server over HTTPS with the software key: the success and what the next
// request carries, and every failure with the box it shows.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base64url.h"
#include "e2e_window_test.h"
#include "prompt_driver.h"

namespace {

using e2e::kAdmin;
using e2e::kLoginSucceeded;
using e2e::WindowE2eTest;
using web::json::value;


// "{origin}" in a text stands for the server's base URL.
std::string Expand(std::string text, const std::string& origin)
{
    const std::string key = "{origin}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + origin.size()))
        text.replace(at, key.size(), origin);
    return text;
}

// The key's trace line of a request for the relying party "localhost".
std::string TraceLine(int uv, const std::string& allow)
{
    return "rp=localhost uv=" + std::to_string(uv) + " timeout=60000 allow=" + allow;
}

using Login = WindowE2eTest;

TEST_F(Login, SucceedsAndTheNextRequestCarriesTheServersBearerAndCookie)
{
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_FALSE(EnrollButton()->IsEnabled());

    const gui::Boxes::Box box = AttemptLogIn(kAdmin);
    EXPECT_EQ(box.message, kLoginSucceeded);
    EXPECT_EQ(box.caption, "");
    EXPECT_TRUE(box.style & wxICON_INFORMATION);
    EXPECT_FALSE(LoginButton()->IsEnabled());
    EXPECT_FALSE(AdminEmail()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_EQ(boxes.shown.size(), 1u);

    // The key signed once, for the server's relying party and credential.
    EXPECT_EQ(env->KeyTrace(), std::vector<std::string>{TraceLine(0, hexOf(env->KeyCredential().id))});
    const std::vector<value> logins = env->Requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);

    // The next request (an enrollment's user lookup) carries the server's
    // bearer token and the cookie it set, as the server sees them.
    std::string uid;
    UseSessionThroughEnrollButton([&uid](VeltarisApiHelper& session) { uid = session.GetUserUUID("eve@veltaris.test"); });
    EXPECT_EQ(uid, "uid-eve@veltaris.test");
    const std::vector<value> lookups = env->Requests("listUsers");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups[0].at("authorization").as_string(), "issued");
    ASSERT_TRUE(lookups[0].has_field("cookie"));
    EXPECT_NE(lookups[0].at("cookie").as_string().find("VELTARIS_SESSION=" + e2e::kSessionCookie),
              std::string::npos);
    // Still logged in after the enrollment.
    EXPECT_FALSE(LoginButton()->IsEnabled());
    EXPECT_TRUE(LogLinesStartingWith("Jwt is empty.").empty());
}

TEST_F(Login, ParametersWithoutCredentialsWarnAndStillLeadToAnAssertion)
{
    value overrides = value::object();
    overrides["credentials"] = value::array();
    env->SetAssertionParameters(overrides);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
    EXPECT_EQ(LogLinesStartingWith("Parameters has no credentials set.").size(), 1u);
    EXPECT_EQ(LogLinesStartingWith("Parameters has no credentials set.").at(0).rfind("(W): ", 0), 0u);
    // The key chose its credential for the relying party itself.
    EXPECT_EQ(env->KeyTrace(), std::vector<std::string>{TraceLine(0, "")});
}

TEST_F(Login, AnOriginEndingInOneSlashIsLoggedAndUsedWithoutIt)
{
    value overrides = value::object();
    overrides["origin"] = value::string(env->BaseUrl() + "/");
    env->SetAssertionParameters(overrides);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
    // The server checks the client data's origin against its own, without the slash.
    EXPECT_EQ(env->Requests("login").at(0).at("status").as_integer(), 200);
    EXPECT_EQ(LogLinesStartingWith("Origin: "),
              std::vector<std::string>{"(M): Origin: " + env->BaseUrl() + ", rpName: localhost"});
}

TEST_F(Login, ACredentialIsUsedUpToItsFirstForeignCharacter)
{
    value overrides = value::object();
    overrides["credentials"] = value::array({value::string(env->KeyCredential().id_base64url + "!x")});
    env->SetAssertionParameters(overrides);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
    EXPECT_EQ(env->KeyTrace(), std::vector<std::string>{TraceLine(0, hexOf(env->KeyCredential().id))});
}

TEST_F(Login, UserVerificationWishOfTheServerReachesTheKey)
{
    // The key's trace numbers the requirement as the platform does: 1 required.
    EXPECT_EQ(AttemptLogIn(e2e::kUvAdmin).message, kLoginSucceeded);
    EXPECT_EQ(env->KeyTrace(), std::vector<std::string>{TraceLine(1, hexOf(env->KeyCredential().id))});
}

// One failed login: how it is provoked, the box's text, and how often the
// key was asked.
struct LoginFailure {
    const char* name;
    std::string email;
    const char* overrides = nullptr;  // JSON of the server's parameters, may hold {origin}
    const char* fault = nullptr;      // operation=plan
    const char* keyFailure = nullptr; // VELTARIS_SOFT_AUTHENTICATOR_FAIL
    bool serverStopped = false;
    size_t credentialBytes = 0;       // non-zero: the parameters list one credential of this size
    const char* message = "";         // the box's text, may hold {origin}
    bool messageIsPrefix = false;     // the transport's own text follows
    size_t keyRequests = 0;
};

void PrintTo(const LoginFailure& c, std::ostream* out)
{
    *out << c.name;
}

// `size` bytes as base64url text.
std::string Base64UrlOfBytes(size_t size)
{
    const std::vector<unsigned char> bytes(size, 0x5a);
    std::string text(size * 2 + 4, '\0');
    size_t length = text.size();
    EXPECT_EQ(base64url_encode(bytes.data(), bytes.size(), text.data(), &length), 0);
    text.resize(length);
    return text;
}

LoginFailure Case(const char* name, std::string email, const char* message)
{
    LoginFailure c;
    c.name = name;
    c.email = std::move(email);
    c.message = message;
    return c;
}

std::vector<LoginFailure> LoginFailures()
{
    std::vector<LoginFailure> cases;
    cases.push_back(Case("unknown administrator", "nobody@veltaris.test",
                         "Failed to log-in: User not found: nobody@veltaris.test"));
    cases.push_back(Case("empty address", "", "Failed to log-in: User not found: "));

    LoginFailure c = Case("another status", kAdmin,
                          "Failed to log-in: API error: error calling getAssertionParameters: Service "
                          "Unavailable Error Code: 503");
    c.fault = "getAssertionParameters=status:503";
    cases.push_back(c);

    c = Case("connection refused", kAdmin,
             "Failed to log-in: Connection error - ensure that your internet connection works: ");
    c.serverStopped = true;
    c.messageIsPrefix = true;
    cases.push_back(c);

    c = Case("key not registered", e2e::kStrangerAdmin,
             "Failed to log-in: The Tarnix used to log-in is not registered on the server.");
    c.keyRequests = 1;
    cases.push_back(c);

    c = Case("key refuses the prompt", kAdmin, "Failed to log-in: Failed to get assertion.");
    c.keyFailure = "cancel";
    c.keyRequests = 1;
    cases.push_back(c);

    c = Case("nobody touches the key in time", kAdmin, "Failed to log-in: Failed to get assertion.");
    c.keyFailure = "timeout"; // with the key's time-out cut short, see below
    c.keyRequests = 1;
    cases.push_back(c);

    c = Case("server refuses the assertion", e2e::kForgedAdmin,
             "Failed to log-in: API error: error calling login: Unauthorized Error Code: 401");
    c.keyRequests = 1;
    cases.push_back(c);

    c = Case("connection lost at the login", kAdmin, "Failed to log-in: Connection error: ");
    c.fault = "login=drop";
    c.messageIsPrefix = true;
    c.keyRequests = 1;
    cases.push_back(c);

    c = Case("origin ending in two slashes", kAdmin,
             "Failed to log-in: Refused the origin \"{origin}/\" of the server's reply: it is not a plain "
             "origin (scheme, host and an optional port).");
    c.overrides = R"({"origin": "{origin}//"})";
    cases.push_back(c);

    c = Case("relying party of another site", kAdmin,
             "Failed to log-in: Refused the relying party ID \"example.com\" of the server's reply: it is "
             "neither the server's host \"localhost\" nor a parent domain of it.");
    c.overrides = R"({"rpId": "example.com"})";
    cases.push_back(c);

    c = Case("credential that is not base64url text", kAdmin, "Failed to log-in: Failed to add credential.");
    c.overrides = R"({"credentials": ["!abc"]})";
    cases.push_back(c);

    c = Case("credential of 512 bytes", kAdmin, "Failed to log-in: Failed to decode credential.");
    c.credentialBytes = 512;
    cases.push_back(c);

    c = Case("credential of 600 bytes", kAdmin, "Failed to log-in: Failed to decode credential.");
    c.credentialBytes = 600;
    cases.push_back(c);
    return cases;
}

class LoginFailureTest : public WindowE2eTest, public testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailureTest, ShowsItsTextAndLeavesLoginOpenForAnotherAttempt)
{
    const LoginFailure& c = GetParam();
    const std::string origin = env->BaseUrl();
    std::string overrides = c.overrides ? Expand(c.overrides, origin) : "";
    if (c.credentialBytes != 0)
        overrides = "{\"credentials\": [\"" + Base64UrlOfBytes(c.credentialBytes) + "\"]}";
    if (!overrides.empty())
        env->SetAssertionParameters(value::parse(overrides));
    if (c.fault) {
        const std::string fault = c.fault;
        env->SetFault(fault.substr(0, fault.find('=')), fault.substr(fault.find('=') + 1));
    }
    if (c.keyFailure) {
        env->SetKeyVariable("FAIL", c.keyFailure);
        // The program asks for 60 s; the key gives up after a second.
        env->SetKeyVariable("TIMEOUT_MS", "1000");
    }
    if (c.serverStopped) {
        ASSERT_EQ(env->StopServer(), 0);
    }

    const gui::Boxes::Box box = AttemptLogIn(c.email);
    const std::string expected = Expand(c.message, origin);
    if (c.messageIsPrefix) {
        EXPECT_EQ(box.message.rfind(expected, 0), 0u) << box.message;
        EXPECT_GT(box.message.size(), expected.size()) << "the transport's own text follows";
    } else {
        EXPECT_EQ(box.message, expected);
    }
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.style & wxICON_WARNING);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(LogLinesStartingWith(box.message), std::vector<std::string>{"(W): " + box.message});
    EXPECT_EQ(env->KeyTrace().size(), c.keyRequests);
    // Login stays open; Enroll is enabled as after every failed action.
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_TRUE(AdminEmail()->IsEnabled());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_TRUE(IsMenuItemEnabled(wxID_PREFERENCES));
    if (c.serverStopped)
        return;
    for (const value& login : env->Requests("login"))
        EXPECT_NE(login.at("status").as_integer(), 200);

    // Once the cause is gone, the next attempt logs in.
    env->SetAssertionParameters(value::object());
    if (c.fault)
        env->SetFault(std::string(c.fault).substr(0, std::string(c.fault).find('=')), "");
    unsetenv("VELTARIS_SOFT_AUTHENTICATOR_FAIL");
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Table, LoginFailureTest, testing::ValuesIn(LoginFailures()),
                         [](const testing::TestParamInfo<LoginFailure>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char ch) { return !isalnum(ch) && ch != '_'; }),
                                        name.end());
                             return name;
                         });

TEST_F(Login, SettingsCannotBeChosenWhileALoginRuns)
{
    // The key waits for its touch until the test gives it.
    const std::string touch = env->Root() + "/touch";
    env->SetKeyVariable("TOUCH_FILE", touch);
    AdminEmail()->SetValue(kAdmin);
    Click(LoginButton());
    ASSERT_TRUE(window->IsActionRunning());
    EXPECT_FALSE(IsMenuItemEnabled(wxID_PREFERENCES));
    EXPECT_FALSE(ChooseMenuItem(wxID_PREFERENCES));
    // A Settings command that still arrives (one queued before the item was
    // disabled) changes nothing either.
    wxCommandEvent queued(wxEVT_MENU, wxID_PREFERENCES);
    window->GetEventHandler()->ProcessEvent(queued);
    EXPECT_TRUE(boxes.shown.empty()) << "a dialog was shown";

    ASSERT_TRUE(prompt_driver::Connect());
    ASSERT_TRUE(prompt_driver::WaitForHeading("Touch your security key"));
    std::ofstream(touch).put('\n');
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes.shown[0].message, kLoginSucceeded);
    EXPECT_TRUE(IsMenuItemEnabled(wxID_PREFERENCES));
}

} // namespace
