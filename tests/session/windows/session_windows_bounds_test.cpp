// Over WinHTTP, what the session must refuse: a server it cannot trust or
// whose certificate names another host, a redirect, a reply that never ends
// or is too large; and an action's cancel cuts a request short.
#include <gtest/gtest.h>

#include <pplx/pplxtasks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "session_windows_fixture.h"

namespace session_windows_test {
namespace {

using utility::conversions::to_utf8string;

// Wine's WinHTTP reports an untrusted certificate and one for another name
// alike; Windows' own names the reason.
const char* const kNoSecureConnection =
    "No secure connection to the server could be made: its certificate is not trusted on this computer, is for "
    "another host name or is out of date, or the server offers no secure protocol that this computer accepts "
    "(WinHTTP error 12157).";

const char* const kNotReached =
    "The server could not be reached: the connection was refused or could not be made (WinHTTP error 12029).";

struct TlsCase
{
    const char* server;
    const char* reason; // what the message says after the fixed start; empty: the login succeeds
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.server; }

class TlsTest : public SessionWindowsTest, public testing::WithParamInterface<TlsCase>
{
};

TEST_P(TlsTest, ReachesOnlyATrustedServerForItsNameAndSaysWhyNot)
{
    const TlsCase& c = GetParam();
    const std::string server = c.server;
    m_session->SetServerURL(server == "closed-port" ? "https://localhost:" + std::to_string(FreeLoopbackPort())
                                                    : ServerUrl(server));
    const std::string thrown = MessageOf([&] { m_session->Login(kAdmin); });
    if (*c.reason == '\0')
    {
        EXPECT_EQ(thrown, "no exception");
        EXPECT_TRUE(m_session->HasAuthorization());
        return;
    }
    EXPECT_EQ(thrown, std::string("Connection error - ensure that your internet connection works: ") + c.reason);
    EXPECT_FALSE(m_session->HasAuthorization());
    EXPECT_TRUE(KeyRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsTest,
                         testing::Values(TlsCase{"good", ""}, TlsCase{"untrusted", kNoSecureConnection},
                                         TlsCase{"wrong-name", kNoSecureConnection},
                                         TlsCase{"closed-port", kNotReached}),
                         [](const testing::TestParamInfo<TlsCase>& info) {
                             std::string name = info.param.server;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A redirect to another host is refused whatever its status, for a GET and
// a POST, and the other host hears nothing.
TEST_F(SessionWindowsTest, RedirectsAreRefusedAndTheOtherHostReceivesNothing)
{
    LogIn();
    const std::string location = ServerUrl("other") + "/api/v1/users?page=0";
    for (int status : {301, 302, 303, 307, 308})
    {
        const std::string refused = "; The server answered with a redirect (" + std::to_string(status) + ") to \"" +
                                    location + "\"; it was not followed. Error Code: " + std::to_string(status);
        SetFault("good", "listUsers", "redirect:" + location + ",status:" + std::to_string(status));
        EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("eve@veltaris.test"); }),
                  "The server's user list could not be read: API error: error calling listUsers: " +
                      refused.substr(2));
        SetFault("good", "uploadCSR", "redirect:" + location + ",status:" + std::to_string(status));
        EXPECT_EQ(MessageOf([&] { m_session->UploadCSR("eve@veltaris.test", U("Y3Ny")); }),
                  "API error: error calling uploadCSR: " + refused.substr(2));
    }
    EXPECT_TRUE(ReceivedBy("other").empty()) << "the other host was asked";
    EXPECT_EQ(ReceivedBy("good", "listUsers").size(), 5u);
    EXPECT_EQ(ReceivedBy("good", "uploadCSR").size(), 5u);
}

// The server sets a new session cookie on every reply to a request without
// one, a redirect's too: that cookie must not travel with the next request
// (WinHTTP would keep it by itself).
TEST_F(SessionWindowsTest, ACookieSetOnARedirectIsNotKept)
{
    SetFault("good", "getAssertionParameters", "redirect:" + ServerUrl("other") + "/x");
    EXPECT_NE(MessageOf([&] { m_session->Login(kAdmin); }), "no exception");
    SetFault("good", "getAssertionParameters", "");
    ASSERT_NO_THROW(m_session->Login(kAdmin));
    const std::vector<Received> asked = ReceivedBy("good", "getAssertionParameters");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].cookie) << *asked[1].cookie;
}

// A reply that arrives a byte at a time, never pausing as long as the
// time-out, ends at the time-out counted from the request's start (the
// deadline's timer thread, as the Windows build has no I/O service).
TEST_F(SessionWindowsTest, ATricklingReplyEndsAtTheTimeOut)
{
    LogIn();
    m_session->SetRequestTimeout(std::chrono::seconds(1));
    SetFault("good", "csrParameters", "trickle:50");
    EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams("uid-eve"); }),
              "Connection error: The server did not complete its reply within 1 second.");
    SetFault("good", "csrParameters", "");
    EXPECT_EQ(to_utf8string(m_session->GetCSRParams("uid-eve")->getAlias()), "alias-eve");
    // The server ends the trickled reply (a few seconds) before the next test.
    WaitUntilAnswered("good", "csrParameters", 2);
}

TEST_F(SessionWindowsTest, OversizedRepliesAreRefusedAndJustUnderTheLimitIsRead)
{
    LogIn();
    const std::string tooLarge = "Connection error: The server's reply is larger than 4 MiB; it was not read.";
    for (const char* plan : {"pad:5000000", "pad:5000000,chunked"})
    {
        SetFault("good", "csrParameters", plan);
        EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams("uid-eve"); }), tooLarge) << plan;
    }
    for (const char* plan : {"pad:4000000", "pad:4000000,chunked"})
    {
        SetFault("good", "csrParameters", plan);
        EXPECT_EQ(to_utf8string(m_session->GetCSRParams("uid-eve")->getAlias()), "alias-eve") << plan;
    }
    // The refused replies end on the server before the next test.
    WaitUntilAnswered("good", "csrParameters", 4);
}

// A cancel while the server holds the request back ends the call as
// cancelled (the server would answer after five seconds), and the calls
// after it send nothing.
TEST_F(SessionWindowsTest, CancelEndsTheRequestUnderWayAndLaterCallsSendNothing)
{
    LogIn();
    pplx::cancellation_token_source action;
    m_session->SetCancellation(action.get_token());
    SetFault("good", "listUsers", "delay:5000");
    std::string outcome;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try
        {
            outcome = "answered: " + m_session->GetUserUUID("eve@veltaris.test");
        }
        catch (const pplx::task_canceled&)
        {
            outcome = "cancelled";
        }
        catch (const std::exception& e)
        {
            outcome = std::string("failed: ") + e.what();
        }
        finished = true;
    });
    while (!finished && DelayedAt("good").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    action.cancel();
    worker.join();
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_TRUE(m_session->CancelRequested());
    EXPECT_THROW(m_session->GetCSRParams("uid-eve"), pplx::task_canceled);
    EXPECT_TRUE(ReceivedBy("good", "csrParameters").empty());
    // The held request ends on the server before the next test starts.
    WaitUntilAnswered("good", "listUsers", 1);
}

} // namespace
} // namespace session_windows_test
