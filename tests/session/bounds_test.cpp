// What a hostile or broken server cannot make the session do: hand the
// credentials to another host through a redirect, keep a redirect's cookie,
// hold a request longer than the time-out, fill memory with a reply, or keep
// the user lookup walking for ever; and how a failed lookup is told apart
// from an address that is not on the server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "LoopbackServer.h"
#include "session_fixture.h"

namespace session_test {
namespace {

using web::json::value;

const char* const kAdmin = "admin@veltaris.test";

// A second HTTPS host with the reference server's own certificate, so that a
// client following a redirect there would be let in; it records every request.
std::unique_ptr<testing_support::LoopbackServer> OtherHost(const std::string& caFile)
{
    const std::string dir = caFile.substr(0, caFile.rfind('/'));
    return std::make_unique<testing_support::LoopbackServer>([dir](boost::asio::ssl::context& context) {
        context.use_certificate_chain_file(dir + "/server.pem");
        context.use_private_key_file(dir + "/server.key", boost::asio::ssl::context::pem);
    });
}

struct RedirectCase
{
    const char* operation;
    bool logsIn;            // the session logs in before the faulted call
    const char* thrownHead; // the thrown text up to the redirect's own text
    bool onlyLogged;        // the thrown text is a fixed one; the redirect's goes to the log
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.operation; }

class RedirectTest : public SessionTest, public testing::WithParamInterface<RedirectCase>
{
protected:
    std::string CallFaulted()
    {
        const std::string operation = GetParam().operation;
        const std::string uid = UidOf("eve@veltaris.test");
        return MessageOf([&] {
            if (operation == "getAssertionParameters" || operation == "login")
                m_session->Login(kAdmin);
            else if (operation == "listUsers")
                m_session->GetUserUUID("eve@veltaris.test");
            else if (operation == "csrParameters")
                m_session->GetCSRParams(uid);
            else if (operation == "uploadCSR")
                m_session->UploadCSR("eve@veltaris.test", "Y3Ny");
            else
                m_session->GetCert(uid);
        });
    }
};

TEST_P(RedirectTest, IsRefusedWithStatusAndLocationAndTheOtherHostReceivesNothing)
{
    const RedirectCase& c = GetParam();
    const auto other = OtherHost(CaFile());
    const std::string location = other->baseUrl() + "/api/v1/users?page=0";
    if (c.logsIn)
        LogIn();
    m_log->Clear();
    // Every redirect status, each pointing to the other host.
    for (int status : {301, 302, 303, 307, 308})
    {
        SetFault(c.operation, "redirect:" + location + ",status:" + std::to_string(status));
        const std::string redirect = std::string("error calling ") + c.operation +
                                     ": The server answered with a redirect (" + std::to_string(status) + ") to \"" +
                                     location + "\"; it was not followed. Error Code: " + std::to_string(status);
        const std::string thrown = CallFaulted();
        if (c.onlyLogged)
        {
            EXPECT_EQ(thrown, c.thrownHead);
            ASSERT_FALSE(m_log->records.empty());
            EXPECT_EQ(m_log->records.back().text, "API error: " + redirect);
        }
        else
        {
            EXPECT_EQ(thrown, c.thrownHead + redirect);
        }
    }
    EXPECT_TRUE(other->requests().empty()) << "the other host was asked";
    EXPECT_EQ(c.logsIn, m_session->HasAuthorization());
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, RedirectTest,
    testing::Values(RedirectCase{"getAssertionParameters", false, "API error: ", false},
                    RedirectCase{"login", false, "API error: ", false},
                    RedirectCase{"listUsers", true, "The server's user list could not be read: API error: ", false},
                    RedirectCase{"csrParameters", true, "API error: ", false},
                    RedirectCase{"uploadCSR", true, "API error: ", false},
                    RedirectCase{"showCertificate", true, "Unable to retrieve user certificate from the server",
                                 true}));

// The server sets a new session cookie on every reply to a request without
// one; on a redirect that cookie must not be taken up.
TEST_F(SessionTest, ACookieSetOnARedirectIsNotKept)
{
    SetFault("getAssertionParameters", "redirect:https://127.0.0.1:1/x");
    EXPECT_NE(MessageOf([&] { m_session->Login(kAdmin); }), "no exception");
    SetFault("getAssertionParameters", "");
    m_session->Login(kAdmin);
    const std::vector<value> asked = Received("getAssertionParameters");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].has_field("cookie")) << asked[1].serialize();
}

// A reply that arrives a byte at a time, never pausing as long as the
// time-out, ends at the time-out counted from the request's start.
TEST_F(SessionTest, ATricklingReplyEndsAtTheTimeOut)
{
    LogIn();
    m_session->SetRequestTimeout(std::chrono::seconds(2));
    const std::string timedOut = "Connection error: The server did not complete its reply within 2 seconds.";
    SetFault("listUsers", "trickle:100");
    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("eve@veltaris.test"); }), timedOut);
    SetFault("listUsers", "");
    SetFault("uploadCSR", "trickle:100");
    EXPECT_EQ(MessageOf([&] { m_session->UploadCSR("eve@veltaris.test", "Y3Ny"); }), timedOut);
    SetFault("uploadCSR", "");
    // The session goes on as before.
    EXPECT_EQ(m_session->GetUserUUID("eve@veltaris.test"), UidOf("eve@veltaris.test"));
}

// Replies over the limit, announced by Content-Length or not, are refused;
// the session goes on afterwards.
TEST_F(SessionTest, OversizedRepliesAreRefused)
{
    LogIn();
    const std::string tooLarge = "Connection error: The server's reply is larger than 4 MiB; it was not read.";
    for (const char* plan : {"pad:5000000", "pad:5000000,chunked"})
    {
        SetFault("csrParameters", plan);
        EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams(UidOf("eve@veltaris.test")); }), tooLarge) << plan;
        SetFault("listUsers", plan);
        EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("eve@veltaris.test"); }), tooLarge) << plan;
        SetFault("listUsers", "");
        SetFault("csrParameters", "");
    }
    // Just under the limit is read, chunked or not.
    for (const char* plan : {"pad:4000000", "pad:4000000,chunked"})
    {
        SetFault("csrParameters", plan);
        EXPECT_EQ(m_session->GetCSRParams(UidOf("eve@veltaris.test"))->getAlias(), "alias-eve") << plan;
    }
}

// A server that never sends an empty page ends the lookup at its limits,
// with a message instead of "no such user".
TEST_F(SessionTest, AnEndlessUserListEndsTheLookupAtItsLimits)
{
    LogIn();
    SetFault("listUsers", "endless");
    m_session->SetUserWalkLimits({10, 1000});
    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("nobody@veltaris.test"); }),
              "The user lookup stopped after 10 pages with 28 users of the server's user list (the most it reads is "
              "10 pages or 1000 users) without finding \"nobody@veltaris.test\".");
    EXPECT_EQ(Received("listUsers").size(), 10u);

    Control().send("DELETE", "/control/requests", std::nullopt);
    m_session->SetUserWalkLimits({1000, 7});
    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("nobody@veltaris.test"); }),
              "The user lookup stopped after 3 pages with 7 users of the server's user list (the most it reads is "
              "1000 pages or 7 users) without finding \"nobody@veltaris.test\".");
    EXPECT_EQ(Received("listUsers").size(), 3u);
    // Users within the limits are found.
    EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), UidOf("Bob@veltaris.test"));
}

// Only a walk to the list's end says that the user does not exist; every
// failure of the lookup is reported as one, with the server's status.
TEST_F(SessionTest, AFailedLookupIsNotAnUnknownUser)
{
    LogIn();
    const struct
    {
        const char* fault;
        const char* thrown;
    } cases[] = {
        {"status:401", "The server's user list could not be read: API error: error calling listUsers: Unauthorized "
                       "Error Code: 401"},
        {"status:403", "The server's user list could not be read: API error: error calling listUsers: Forbidden "
                       "Error Code: 403"},
        {"status:500", "The server's user list could not be read: API error: error calling listUsers: Internal "
                       "Server Error Error Code: 500"},
        {"status:401,call:2", "The server's user list could not be read: API error: error calling listUsers: "
                              "Unauthorized Error Code: 401"},
        {"malformed", "The server's user list could not be read: a page is not valid JSON."},
    };
    for (const auto& c : cases)
    {
        SetFault("listUsers", c.fault);
        m_log->Clear();
        EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("zed@veltaris.test"); }), c.thrown) << c.fault;
        ASSERT_EQ(m_log->records.size(), 1u) << c.fault;
        EXPECT_EQ(m_log->records[0].level, wxLOG_Warning);
        EXPECT_EQ(m_log->records[0].text, c.thrown);
        EXPECT_EQ(m_log->records[0].function, "VeltarisApiHelper::GetUserUUID");
    }
    SetFault("listUsers", "drop,call:2");
    const std::string dropped = MessageOf([&] { m_session->GetUserUUID("zed@veltaris.test"); });
    EXPECT_EQ(dropped.rfind("Connection error: ", 0), 0u) << dropped;
    SetFault("listUsers", "");
    EXPECT_EQ(m_session->GetUserUUID("nobody@veltaris.test"), "");
}

// A URL that would send the credentials in clear to another computer, or
// that names no host, is refused by every operation before anything is sent.
TEST_F(SessionTest, AnUnsafeServerUrlSendsNothing)
{
    for (const std::string& url : {std::string("http://signing.example.org"), "http://10.1.2.3:" + Port(), std::string("https://"),
                                  std::string("http:")})
    {
        m_session->SetServerURL(url);
        const std::string problem = m_session->ServerURLProblem();
        EXPECT_FALSE(problem.empty()) << url;
        EXPECT_EQ(MessageOf([&] { m_session->Login(kAdmin); }), problem);
        EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("eve@veltaris.test"); }), problem);
        EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams("u"); }), problem);
        EXPECT_EQ(MessageOf([&] { m_session->UploadCSR("eve@veltaris.test", "Y3Ny"); }), problem);
        EXPECT_EQ(MessageOf([&] { m_session->GetCert("u"); }), problem);
    }
    EXPECT_TRUE(Received().empty());
    // Plain http: to this computer is allowed.
    m_session->SetServerURL("http://127.0.0.1:" + Port());
    EXPECT_EQ(m_session->ServerURLProblem(), "");
}

} // namespace
} // namespace session_test
