// What a server cannot make the client do: follow a redirect, or read a reply
// larger than the limit.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "ClientFixture.h"

#include "BoundedExchange.h"
#include "KeptHttpClient.h"
#include "LoginControllerApi.h"
#include "UserControllerApi.h"
#include "UserLoginRequest.h"

#include <atomic>
#include <functional>
#include <string>

using namespace orchestrator::api;
using namespace orchestrator::model;
using testing_support::CannedReply;
using testing_support::LoopbackServer;
using utility::conversions::to_string_t;

namespace {

struct Refusal
{
    bool thrown = false;
    int code = 0;
    std::string message;
    bool isApiException = false;
};

template <typename Call>
Refusal refusalOf(Call call)
{
    Refusal refusal;
    try
    {
        call();
    }
    catch (const ApiException& e)
    {
        refusal = {true, e.error_code().value(), e.what(), true};
    }
    catch (const web::http::http_exception& e)
    {
        refusal = {true, e.error_code().value(), e.what(), false};
    }
    return refusal;
}

} // namespace

class RedirectTest : public ClientFixture, public testing::WithParamInterface<int>
{
protected:
    RedirectTest()
    {
        client->setResponseHandler([this](uint16_t, const web::http::http_headers&) { ++handlerCalls; });
    }

    // Every reply of the server points to the other host.
    void redirectTo(const std::string& location)
    {
        CannedReply reply;
        reply.status = static_cast<web::http::status_code>(GetParam());
        reply.headers["Location"] = location;
        reply.headers["Set-Cookie"] = "FRONT=1; Path=/";
        // A body that would parse as an (empty) result.
        reply.body = "{\"data\": [], \"pageNumber\": 0}";
        server.setReply(reply);
    }

    LoopbackServer elsewhere;
    std::atomic<int> handlerCalls{0};
};

TEST_P(RedirectTest, IsAnErrorNamingStatusAndLocationAndIsNotFollowed)
{
    const std::string location = elsewhere.baseUrl() + "/api/v1/users";
    redirectTo(location);
    const std::string expected = "The server answered with a redirect (" + std::to_string(GetParam()) + ") to \"" +
                                 location + "\"; it was not followed.";

    const Refusal get = refusalOf([&] { UserControllerApi(client).listUsers(0, std::nullopt).get(); });
    ASSERT_TRUE(get.isApiException) << get.message;
    EXPECT_EQ(get.code, GetParam());
    EXPECT_EQ(get.message, "error calling listUsers: " + expected);

    auto login = std::make_shared<UserLoginRequest>();
    login->setSignature(U("c2ln"));
    const Refusal post = refusalOf([&] { LoginControllerApi(client).login(login).get(); });
    ASSERT_TRUE(post.isApiException) << post.message;
    EXPECT_EQ(post.code, GetParam());
    EXPECT_EQ(post.message, "error calling login: " + expected);

    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other host was asked";
    // The reply's cookie (or anything else of it) does not reach the session.
    EXPECT_EQ(handlerCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectTest, testing::Values(300, 301, 302, 303, 307, 308));

TEST_F(ClientFixture, RedirectLocationIsQuotedAndEscaped)
{
    const struct
    {
        std::optional<std::string> location;
        std::string shown;
    } cases[] = {
        {std::string("https://evil.example/\"a\\b\"\x7f\xc3\xa4"),
         "\"https://evil.example/\\\"a\\\\b\\\"\\x7f\\xc3\\xa4\""},
        {std::string("https://evil.example/") + std::string(200, 'x'),
         "\"https://evil.example/" + std::string(120 - 21, 'x') + "\"..."},
        {std::nullopt, "nowhere (no Location)"},
    };
    for (const auto& c : cases)
    {
        CannedReply reply;
        reply.status = web::http::status_codes::Found;
        if (c.location)
        {
            reply.headers["Location"] = *c.location;
        }
        server.setReply(reply);
        const Refusal refusal = refusalOf([&] { UserControllerApi(client).listUsers(0, std::nullopt).get(); });
        EXPECT_EQ(refusal.message, "error calling listUsers: The server answered with a redirect (302) to " + c.shown +
                                       "; it was not followed.");
    }
}

TEST(KeptHttpClientRedirects, NoClientIsMadeToFollowRedirects)
{
    ApiConfiguration configuration;
    configuration.setBaseUrl(U("https://a.example.org"));
    web::http::client::http_client_config settings;
    settings.set_max_redirects(5);
    settings.set_https_to_http_redirects(true);
    configuration.setHttpConfig(settings);
    KeptHttpClient kept;
    const auto one = kept.forConfiguration(configuration);
    for (const auto& client : {one, kept.renew(one), KeptHttpClient::oneOff(configuration)})
    {
        EXPECT_EQ(client->client_config().max_redirects(), 0u);
        EXPECT_FALSE(client->client_config().https_to_http_redirects());
    }
}

// A reply body whose Content-Length is over the limit is refused before it is
// read; one at the limit is read whole.
TEST_F(ClientFixture, ReplyAtTheLimitIsReadOneByteMoreIsRefused)
{
    const size_t limit = BoundedExchange::kDefaultMaxReplyBytes;
    CannedReply reply;
    reply.body = "{\"pageNumber\": 7}" + std::string(limit - 17, ' ');
    server.setReply(reply);
    EXPECT_EQ(UserControllerApi(client).listUsers(0, std::nullopt).get()->getPageNumber(), 7);

    reply.body += " ";
    server.setReply(reply);
    const Refusal refusal = refusalOf([&] { UserControllerApi(client).listUsers(0, std::nullopt).get(); });
    EXPECT_TRUE(refusal.thrown);
    EXPECT_FALSE(refusal.isApiException);
    EXPECT_EQ(refusal.message, "The server's reply is larger than 4 MiB; it was not read.");

    // The kept connection is not left with the rest of that reply on it.
    reply.body = "{\"pageNumber\": 8}";
    server.setReply(reply);
    EXPECT_EQ(UserControllerApi(client).listUsers(0, std::nullopt).get()->getPageNumber(), 8);
}

// An error reply is read within the same limit: its body is the exception's content.
TEST_F(ClientFixture, ErrorReplyBodyStaysTheContentAndAReplyWithoutTypeStaysEmpty)
{
    CannedReply reply;
    reply.status = web::http::status_codes::Forbidden;
    reply.reasonPhrase = "Forbidden";
    reply.body = "{\"message\": \"no\"}";
    server.setReply(reply);
    try
    {
        UserControllerApi(client).listUsers(0, std::nullopt).get();
        ADD_FAILURE() << "no ApiException";
    }
    catch (const ApiException& e)
    {
        ASSERT_TRUE(e.getContent());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*e.getContent()), std::istreambuf_iterator<char>()),
                  reply.body);
    }
    // Without Content-Type the body text is empty, as the HTTP library reads it.
    reply = CannedReply();
    reply.contentType.reset();
    server.setReply(reply);
    EXPECT_THROW(UserControllerApi(client).listUsers(0, std::nullopt).get(), web::json::json_exception);
}
