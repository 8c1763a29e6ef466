// The bearer token and the cookie stay with the server that issued them: a
// new server URL with another origin drops both, a change of path keeps them.
#include <gtest/gtest.h>

#include "session_fixture.h"

namespace session_test {
namespace {

using web::json::value;

TEST_F(SessionTest, AnotherOriginDropsTheBearerTokenAndTheCookie)
{
    LogIn();
    // The same server under another host name is another origin.
    EXPECT_TRUE(m_session->SetServerURL(UrlWithHost("127.0.0.1")));
    EXPECT_FALSE(m_session->HasAuthorization());
    Control().send("DELETE", "/control/requests", std::nullopt);

    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("Bob@veltaris.test"); }),
              "The server's user list could not be read: API error: error calling listUsers: Unauthorized Error "
              "Code: 401");
    const std::vector<value> received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].at("authorization").as_string(), "absent");
    EXPECT_FALSE(received[0].has_field("cookie")) << received[0].serialize();
    EXPECT_EQ(m_log->Starting("Jwt is empty.").size(), 1u);
    // The server set a new cookie on that reply: nothing was left to drop
    // but that one.
    EXPECT_TRUE(m_session->SetServerURL(BaseUrl()));
    EXPECT_FALSE(m_session->SetServerURL(UrlWithHost("127.0.0.1")));
}

TEST_F(SessionTest, TheSameOriginWrittenOtherwiseOrAnotherPathKeepsTheSession)
{
    const std::string setCookie = "VELTARIS_SESSION=" + kCookieId + "; Path=/; HttpOnly; Secure";
    LogIn();
    EXPECT_FALSE(m_session->SetServerURL("HTTPS://LOCALHOST:" + Port() + "/"));
    EXPECT_TRUE(m_session->HasAuthorization());
    EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), UidOf("Bob@veltaris.test"));

    // Under another base path the reference server has nothing to serve,
    // but the request still carries the session's credentials.
    EXPECT_FALSE(m_session->SetServerURL(BaseUrl() + "/base"));
    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("Bob@veltaris.test"); }),
              "The server's user list could not be read: API error: error calling listUsers: Not Found Error Code: "
              "404");
    const std::vector<value> received = Received();
    ASSERT_EQ(received.size(), 4u); // parameters, login, two lookups
    for (size_t i = 2; i < received.size(); ++i)
    {
        EXPECT_EQ(received[i].at("authorization").as_string(), "issued") << i;
        EXPECT_EQ(received[i].at("cookie").as_string(), setCookie) << i;
    }
    EXPECT_EQ(received[3].at("target").as_string(), "/base/api/v1/users?page=0&sort=email");
    EXPECT_EQ(received[3].at("status").as_integer(), 404);
}

TEST(SessionServerUrl, ANewSessionHasNothingToDrop)
{
    VeltarisApiHelper session;
    EXPECT_FALSE(session.HasAuthorization());
    EXPECT_FALSE(session.SetServerURL("https://other.example:8443"));
    EXPECT_FALSE(session.SetServerURL(VeltarisApiHelper::DefaultServerURL));
}

} // namespace
} // namespace session_test
