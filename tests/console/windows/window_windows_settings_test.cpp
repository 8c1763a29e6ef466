// The server URL as the window reads it from the registry at its start: the
// current user's key first, the local machine's key for a value the user's
// lacks; what the window shows and does with the URL it read.
#include "window_windows_fixture.h"

#include <wx/msgdlg.h>

#include "test_servers.h"

namespace window_windows_test {
namespace {

using session_windows_test::ReceivedBy;

const char* const kSucceeded = "Admin login succeeded - remove the admin key now.";
const char* const kPlainHttp = "http://signing.example.org:8080";
const std::string kPlainHttpRefusal =
    std::string("The server URL \"") + kPlainHttp +
    "\" uses plain http: for another computer; the login and the bearer token would cross the network "
    "unencrypted. Use an https: URL. Nothing is sent to it; choose another server URL under Tools > Settings.";

// "{good}" stands for the running reference server's URL, "{nowhere}" for a
// loopback URL that nothing answers.
struct StoredUrl {
    const char* name;
    const char* user;    // the user's key's URL, or none (nullptr)
    const char* machine; // the local machine's key's URL, or none
    bool machineUsed;    // the window uses the machine's URL, else the user's
    bool refused;        // refused at the start and at the login; else the login succeeds
};

void PrintTo(const StoredUrl& c, std::ostream* os) { *os << c.name; }

std::string Resolved(const std::string& url)
{
    if (url == "{good}")
        return session_windows_test::ServerUrl("good");
    if (url == "{nowhere}")
        return "https://localhost:" + std::to_string(session_windows_test::FreeLoopbackPort());
    return url;
}

class WindowStoredUrl : public WindowWindowsTest, public testing::WithParamInterface<StoredUrl> {
protected:
    // The window started again after the registry has been changed.
    void SetUp() override
    {
        WindowWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        const StoredUrl& c = GetParam();
        const std::string user = c.user ? Resolved(c.user) : "";
        const std::string machine = c.machine ? Resolved(c.machine) : "";
        if (c.user)
            WriteSettings(user, kSecurityOfficerPin);
        else
            RemoveUserSetting("Connection", "ServerURL");
        if (c.machine)
            WriteMachineSetting("Connection", "ServerURL", machine);
        m_used = c.machineUsed ? machine : user;
        m_boxesBefore = boxes.shown.size();
        DestroyWindow();
        OpenWindow();
    }

    std::string m_used;
    size_t m_boxesBefore = 0;
};

TEST_P(WindowStoredUrl, IsReadFromTheUserKeyThenTheMachineKey)
{
    const StoredUrl& c = GetParam();
    EXPECT_EQ(std::string(window->GetServerURL().utf8_str()), m_used);
    if (!c.refused) {
        ASSERT_TRUE(gui::HandleQueuedEvents(window));
        EXPECT_EQ(boxes.shown.size(), m_boxesBefore) << "a box at the start";
        EXPECT_EQ(AttemptLogIn(kAdmin).message, kSucceeded);
        EXPECT_EQ(ReceivedBy("good", "login").size(), 1u);
        return;
    }
    // The refusal comes at the start and again at the login; nothing is sent.
    ASSERT_TRUE(WaitForBoxes(m_boxesBefore + 1));
    EXPECT_EQ(boxes.shown[m_boxesBefore].message, kPlainHttpRefusal);
    EXPECT_EQ(boxes.shown[m_boxesBefore].caption, "Error");
    const gui::Boxes::Box box = AttemptLogIn(kAdmin);
    EXPECT_EQ(box.message, kPlainHttpRefusal);
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_TRUE(ReceivedBy("good").empty()) << "a request reached the server";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStoredUrl,
    testing::Values(StoredUrl{"only_in_the_machine_key", nullptr, "{good}", true, false},
                    StoredUrl{"user_key_before_the_machine_key", "{good}", "{nowhere}", false, false},
                    StoredUrl{"unsafe_url_in_the_machine_key", nullptr, kPlainHttp, true, true},
                    // The user's own unsafe value is refused, not passed over.
                    StoredUrl{"unsafe_url_in_the_user_key", kPlainHttp, "{good}", false, true}),
    [](const testing::TestParamInfo<StoredUrl>& info) { return std::string(info.param.name); });

} // namespace
} // namespace window_windows_test
