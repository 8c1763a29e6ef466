// Tools > Settings... through the real window: what is accepted, stored and
// used at once, what is refused, and what a change of server does to a login.
#include <filesystem>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "e2e_window_test.h"

namespace {

using e2e::kAdmin;
using e2e::kLoginSucceeded;
using e2e::SettingsAnswer;
using e2e::SettingsOutcome;
using e2e::WindowE2eTest;
using web::json::value;

const char* const kLogInAgain =
    "The server URL now names another server: the administrator must log in again.";

// "{port}" in a text stands for the server's port.
std::string WithPort(std::string text, const std::string& port)
{
    const std::string key = "{port}";
    const auto at = text.find(key);
    if (at != std::string::npos)
        text.replace(at, key.size(), port);
    return text;
}

class Settings : public WindowE2eTest {
protected:
    SettingsOutcome Enter(const std::string& url) { return ChangeSettings({wxString::FromUTF8(url), true}); }
    size_t PaneMentions(const std::string& text) const
    {
        size_t count = 0;
        const std::string pane = PaneText();
        for (auto at = pane.find(text); at != std::string::npos; at = pane.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(Settings, DialogShowsTheStoredValueNotTheSessionsOne)
{
    // The store changed from outside after the window had read it.
    env->WriteSettings("https://stored.example/base", e2e::kSecurityOfficerPin);
    const std::string before = env->SettingsText();
    SettingsOutcome outcome = ChangeSettings({std::nullopt, false});
    ASSERT_TRUE(outcome.shown);
    EXPECT_EQ(outcome.initialValue, "https://stored.example/base");
    EXPECT_EQ(outcome.result, wxID_CANCEL);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().message, "Server URL"); // the dialog's caption

    // Without a stored value, the default.
    env->WriteSettings(std::nullopt, e2e::kSecurityOfficerPin);
    outcome = ChangeSettings({std::nullopt, false});
    EXPECT_EQ(outcome.initialValue, "https://enroll.veltaris.example");

    // The session still talks to the server it was built with.
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

TEST_F(Settings, HttpsUrlIsStoredAndUsedAtOnce)
{
    const std::string url = env->UrlWithHost("127.0.0.1");
    const SettingsOutcome outcome = Enter(url);
    EXPECT_EQ(outcome.result, wxID_OK);
    EXPECT_FALSE(outcome.refusedByDialog);
    EXPECT_EQ(env->StoredServerURL(), url);
    EXPECT_EQ(boxes.shown.size(), 1u) << "only the dialog itself";
    // The stored security-officer PIN stays as it was.
    EXPECT_NE(env->SettingsText().find("SOPin=" + e2e::kSecurityOfficerPin), std::string::npos);

    // The next login asks the server under its new name: its relying party
    // "localhost" is no longer the session's host, so the key is not asked.
    const gui::Boxes::Box box = AttemptLogIn(kAdmin);
    EXPECT_EQ(box.message, "Failed to log-in: Refused the relying party ID \"localhost\" of the server's reply: "
                           "it is neither the server's host \"127.0.0.1\" nor a parent domain of it.");
    EXPECT_EQ(env->Requests("getAssertionParameters").size(), 1u);
    EXPECT_TRUE(env->KeyTrace().empty());
}

// Entries with the right scheme that would send the credentials in clear to
// another computer, or that name no server at all.
struct UnsafeEntry {
    const char* url; // may hold {port}
    const char* box;
};

void PrintTo(const UnsafeEntry& c, std::ostream* out)
{
    *out << c.url;
}

const char* const kPlainHttp = " uses plain http: for another computer; the login and the bearer token would cross "
                               "the network unencrypted. Use an https: URL.";

class RefusedUnsafeEntry : public Settings, public testing::WithParamInterface<UnsafeEntry> {};

TEST_P(RefusedUnsafeEntry, ShowsWhyAndChangesNothing)
{
    const std::string url = WithPort(GetParam().url, env->Port());
    const std::string before = env->SettingsText();
    EXPECT_EQ(Enter(url).result, wxID_OK);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message, "The server URL \"" + url + "\"" + GetParam().box);
    EXPECT_EQ(boxes.shown[1].caption, "Error");
    EXPECT_TRUE(boxes.shown[1].style & wxICON_WARNING);
    EXPECT_EQ(env->SettingsText(), before);
    // The session keeps its URL.
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedUnsafeEntry,
    testing::Values(UnsafeEntry{"http:", " names no server host."},
                    UnsafeEntry{"https://", " names no server host."},
                    UnsafeEntry{"https:///api", " names no server host."},
                    UnsafeEntry{"http://signing.example.org", kPlainHttp},
                    UnsafeEntry{"http://signing.example.org:{port}/base", kPlainHttp},
                    UnsafeEntry{"http://10.0.0.1:{port}", kPlainHttp},
                    UnsafeEntry{"http://127.0.0.1.example.org:{port}", kPlainHttp},
                    UnsafeEntry{"http://localhost.example.org:{port}", kPlainHttp},
                    UnsafeEntry{"http://127.0.0.1@signing.example.org:{port}", kPlainHttp},
                    UnsafeEntry{"http://[::2]:{port}", kPlainHttp}));

// Plain http: to this computer (a local test server, a proxy on this
// machine) is taken as before.
TEST_F(Settings, PlainHttpToThisComputerIsStored)
{
    for (const char* host : {"127.0.0.1", "127.1.2.3", "[::1]", "LocalHost"}) {
        const std::string url = std::string("http://") + host + ":" + env->Port();
        EXPECT_EQ(Enter(url).result, wxID_OK);
        EXPECT_EQ(env->StoredServerURL(), url);
    }
    EXPECT_EQ(boxes.shown.size(), 4u) << "only the dialogs";
}

// Entries that pass the dialog but not the scheme test.
class RefusedEntry : public Settings, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedEntry, ShowsInvalidUrlAndChangesNothing)
{
    const std::string before = env->SettingsText();
    const SettingsOutcome outcome = Enter(WithPort(GetParam(), env->Port()));
    EXPECT_EQ(outcome.result, wxID_OK);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message, "Invalid user server URL.");
    EXPECT_EQ(boxes.shown[1].caption, "Error");
    EXPECT_TRUE(boxes.shown[1].style & wxICON_WARNING);
    EXPECT_EQ(env->SettingsText(), before);
    // The session keeps its URL.
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedEntry,
                         testing::Values("HTTPS://localhost:{port}", "Https://localhost:{port}",
                                         " https://localhost:{port}", "\thttps://localhost:{port}",
                                         "localhost:{port}", "ftp://localhost:{port}", "http", "https",
                                         "HTTP://signing.example.org"));

// Entries that the dialog itself refuses (its validator): it stays open.
class EntryRefusedByTheDialog : public Settings, public testing::WithParamInterface<const char*> {};

TEST_P(EntryRefusedByTheDialog, KeepsTheDialogOpenAndChangesNothing)
{
    const std::string before = env->SettingsText();
    const SettingsOutcome outcome = Enter(GetParam());
    EXPECT_TRUE(outcome.refusedByDialog);
    EXPECT_EQ(outcome.result, wxID_CANCEL);
    // The toolkit's own message, then nothing of ours.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].caption, "Validation conflict");
    EXPECT_EQ(env->SettingsText(), before);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryRefusedByTheDialog,
                         testing::Values("", "https://b\xc3\xbc" "cher.example", "https://localhost/\xe2\x82\xac"));

TEST_F(Settings, CancelAfterEditingChangesNothing)
{
    const std::string before = env->SettingsText();
    const SettingsOutcome outcome = ChangeSettings({wxString::FromUTF8(env->UrlWithHost("127.0.0.1")), false});
    EXPECT_EQ(outcome.result, wxID_CANCEL);
    EXPECT_EQ(env->SettingsText(), before);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

TEST_F(Settings, UrlThatCannotBeSavedIsUsedAndReported)
{
    // A directory where the settings file should be: nothing can be written.
    std::filesystem::remove(env->UserConfigFile());
    std::filesystem::create_directory(env->UserConfigFile());
    const std::string url = env->BaseUrl() + "/";
    EXPECT_EQ(Enter(url).result, wxID_OK);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message,
              "The new server URL is used now, but it could not be saved for the next start of the program.");
    EXPECT_EQ(boxes.shown[1].caption, "Error");
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

// A change of the server URL while the administrator is logged in.
struct ServerChange {
    const char* url;        // may hold {port}
    bool anotherOrigin;     // the login ends
    bool reachesTheServer;  // the next request arrives at the test's server
};

void PrintTo(const ServerChange& c, std::ostream* out)
{
    *out << c.url;
}

class ServerChangeWhileLoggedIn : public Settings, public testing::WithParamInterface<ServerChange> {};

TEST_P(ServerChangeWhileLoggedIn, EndsTheLoginOnlyForAnotherOrigin)
{
    const ServerChange& c = GetParam();
    LogIn();
    env->ForgetRequests();
    const std::string url = WithPort(c.url, env->Port());
    EXPECT_EQ(Enter(url).result, wxID_OK);
    EXPECT_EQ(env->StoredServerURL(), url);
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_EQ(boxes.shown.size(), 2u) << "the success box and the dialog, nothing else";

    if (c.anotherOrigin) {
        // Logged out: Login and the address are open again, Enroll waits for a login.
        EXPECT_TRUE(LoginButton()->IsEnabled());
        EXPECT_TRUE(AdminEmail()->IsEnabled());
        EXPECT_FALSE(EnrollButton()->IsEnabled());
        EXPECT_EQ(PaneMentions(kLogInAgain), 1u);
        EXPECT_EQ(LogLinesStartingWith(kLogInAgain), std::vector<std::string>{std::string("(M): ") + kLogInAgain});
        // The next request carries neither the bearer token nor the cookie.
        AttemptLogIn(kAdmin);
        if (c.reachesTheServer) {
            const std::vector<value> asked = env->Requests();
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked[0].at("authorization").as_string(), "absent");
            EXPECT_FALSE(asked[0].has_field("cookie")) << asked[0].serialize();
        }
        // Back to the first server: a new login works.
        EXPECT_EQ(Enter(env->BaseUrl()).result, wxID_OK);
        EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
    } else {
        // Still logged in: the next request (an enrollment's) carries both.
        EXPECT_FALSE(LoginButton()->IsEnabled());
        EXPECT_FALSE(AdminEmail()->IsEnabled());
        EXPECT_TRUE(EnrollButton()->IsEnabled());
        EXPECT_EQ(PaneMentions(kLogInAgain), 0u);
        UseSessionThroughEnrollButton([](VeltarisApiHelper& session) { session.GetUserUUID("mia@veltaris.test"); });
        const std::vector<value> asked = env->Requests();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].at("authorization").as_string(), "issued") << asked[0].serialize();
        ASSERT_TRUE(asked[0].has_field("cookie"));
        EXPECT_NE(asked[0].at("cookie").as_string().find(e2e::kSessionCookie), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerChangeWhileLoggedIn,
    testing::Values(ServerChange{"https://127.0.0.1:{port}", true, true},
                    ServerChange{"http://localhost:{port}", true, false},
                    ServerChange{"https://localhost:1", true, false},
                    ServerChange{"https://localhost", true, false},
                    ServerChange{"https://localhost:{port}/veltaris", false, true},
                    ServerChange{"https://localhost:{port}/", false, true},
                    ServerChange{"https://LOCALHOST:{port}", false, true}));

TEST_F(Settings, OriginChangeBeforeAnyLoginDropsTheCookieAndSaysNothing)
{
    // A failed login leaves the server's cookie in the session.
    EXPECT_EQ(AttemptLogIn("nobody@veltaris.test").message, "Failed to log-in: User not found: nobody@veltaris.test");
    EXPECT_EQ(Enter(env->UrlWithHost("127.0.0.1")).result, wxID_OK);
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_EQ(PaneMentions(kLogInAgain), 0u);
    EXPECT_TRUE(LoginButton()->IsEnabled());
    env->ForgetRequests();
    AttemptLogIn(kAdmin);
    const std::vector<value> asked = env->Requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_FALSE(asked[0].has_field("cookie")) << asked[0].serialize();
}

} // namespace

namespace {

// A plain http: URL to another computer in the settings file (written there
// by hand or by an older version): refused at start and at each login, and
// nothing is sent.
class UnsafeStoredUrl : public Settings {
protected:
    e2e::Options EnvironmentOptions() const override
    {
        e2e::Options options;
        options.serverURL = "http://signing.example.org:8080";
        return options;
    }
};

const char* const kStoredRefusal =
    "The server URL \"http://signing.example.org:8080\" uses plain http: for another computer; the login and the "
    "bearer token would cross the network unencrypted. Use an https: URL. Nothing is sent to it; choose another "
    "server URL under Tools > Settings.";

TEST_F(UnsafeStoredUrl, IsRefusedAtStartAndAtEachLoginAndNothingIsSent)
{
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes.shown[0].message, kStoredRefusal);
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_EQ(PaneMentions(kStoredRefusal), 1u);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t before = boxes.shown.size();
        AdminEmail()->SetValue(kAdmin);
        Click(LoginButton());
        ASSERT_EQ(boxes.shown.size(), before + 1) << "the box comes at once";
        EXPECT_EQ(boxes.shown[before].message, kStoredRefusal);
        EXPECT_FALSE(window->IsActionRunning());
        EXPECT_TRUE(LoginButton()->IsEnabled());
    }
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_EQ(PaneMentions(kStoredRefusal), 3u);
    EXPECT_EQ(window->RunningWorkers(), 0);
    EXPECT_TRUE(env->KeyTrace().empty()) << "the security key was asked";

    // Settings then takes a sound URL, and the login works.
    EXPECT_EQ(Enter(env->BaseUrl()).result, wxID_OK);
    EXPECT_EQ(AttemptLogIn(kAdmin).message, kLoginSucceeded);
}

} // namespace
