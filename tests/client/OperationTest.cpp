// The three API classes against a real loopback server: requests and replies.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "ClientFixture.h"

#include "ApiOperation.h"
#include "LoginControllerApi.h"
#include "UserControllerApi.h"
#include "UserSignatureCertificateControllerApi.h"

#include <cpprest/uri.h>

#include <atomic>
#include <mutex>

using namespace orchestrator::api;
using namespace orchestrator::model;
using testing_support::CannedReply;
using utility::conversions::to_string_t;

namespace {

// Parses a request body as a JSON object and collects its top-level keys, so bodies can be
// compared without regard to key order.
std::set<std::string> keysOf(const std::string& body)
{
    std::set<std::string> keys;
    const auto json = web::json::value::parse(to_string_t(body));
    for (const auto& member : json.as_object())
    {
        keys.insert(utility::conversions::to_utf8string(member.first));
    }
    return keys;
}

std::string contentOf(const ApiException& e)
{
    if (!e.getContent())
    {
        return "<none>";
    }
    return std::string(std::istreambuf_iterator<char>(*e.getContent()), std::istreambuf_iterator<char>());
}

// Runs the call and requires an ApiException with the given code, message and content. If nothing
// is thrown, a failure is recorded. Exceptions of other types escape and fail the test.
template <typename Task>
void expectApiError(Task&& call, int code, const std::string& message, const std::string& content)
{
    try
    {
        call();
        ADD_FAILURE() << "no ApiException, expected " << message;
    }
    catch (const ApiException& e)
    {
        EXPECT_EQ(e.error_code().value(), code);
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(contentOf(e), content);
    }
}

} // namespace

// The three API objects share the fixture's client, so they share its configuration and send to
// the fixture's server.
class OperationTest : public ClientFixture
{
protected:
    LoginControllerApi login{client};
    UserControllerApi users{client};
    UserSignatureCertificateControllerApi certificates{client};
};

// Six GET calls, checked in order against the table below. An empty email is still sent as
// "email=", while nullopt parameters are left out entirely. A negative page goes out unchanged.
TEST_F(OperationTest, GetOperationsSendNoBodyAndNegotiateJson)
{
    login.getAssertionParameters(U("")).get();
    users.listUsers(std::nullopt, std::nullopt).get();
    users.listUsers(0, utility::string_t(U("email"))).get();
    users.listUsers(-5, std::nullopt).get();
    certificates.csrParameters(U("u-1")).get();
    certificates.showCertificate(U("ab-12-cd")).get();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    const std::pair<std::string, std::string> expected[] = {
        {"/api/v1/login", "email="},
        {"/api/v1/users", ""},
        {"/api/v1/users", "page=0&sort=email"},
        {"/api/v1/users", "page=-5"},
        {"/api/v1/user-signature-certificates/params", "userId=u-1"},
        {"/api/v1/user-signature-certificates/ab-12-cd", ""},
    };
    for (size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, expected[i].first);
        EXPECT_EQ(requests[i].query, expected[i].second);
        EXPECT_EQ(requests[i].body, "");
        // A request without a body carries no Content-Type. Each one asks for JSON, has a fixed
        // User-Agent, and has no Authorization while no key is set.
        EXPECT_FALSE(requests[i].hasHeader("Content-Type")) << requests[i].path;
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        EXPECT_EQ(requests[i].header("User-Agent"), "Veltaris Enroller");
        EXPECT_FALSE(requests[i].hasHeader("Authorization"));
    }
}

// The value is percent-encoded, so its & and = do not split it. split_query yields one pair, and
// decoding restores the original text.
TEST_F(OperationTest, QueryValueWithAmpersandAndEqualsArrivesAsOneValue)
{
    login.getAssertionParameters(U("a&b=c@example.org")).get();
    const auto query = web::uri::split_query(to_string_t(onlyRequest().query));
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(web::uri::decode(query.at(U("email"))), U("a&b=c@example.org"));
}

// An empty path parameter leaves the path ending in a slash.
TEST_F(OperationTest, PathParameterReplacedAtEveryPlaceholder)
{
    certificates.showCertificate(U("")).get();
    // No operation of the server has a placeholder twice; the skeleton must
    // still fill each one, with values shorter and longer than the placeholder.
    const std::pair<const utility::char_t*, std::string> cases[] = {
        {U("u"), "/t/u/a/uu/u"},
        {U("long-identifier-42"), "/t/long-identifier-42/a/long-identifier-42long-identifier-42/long-identifier-42"},
    };
    // Every {id} in the template is replaced, including two placeholders side by side. For "u"
    // this gives "/t/u/a/uu/u".
    for (const auto& c : cases)
    {
        ApiOperation(client, U("TestApi"), U("twice"), U("GET"), U("/t/{id}/a/{id}{id}/{id}"))
            .pathParameter(U("id"), c.first)
            .send<CSRParametersResource>()
            .get();
    }
    const auto requests = server.requests();
    // Three requests: the showCertificate call and one for each case.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/v1/user-signature-certificates/");
    EXPECT_EQ(requests[1].path, cases[0].second);
    EXPECT_EQ(requests[2].path, cases[1].second);
}

// An absent dn and a null dn both leave it unset, and the getter then returns an empty string.
TEST_F(OperationTest, CsrParametersReplyWithoutDnLeavesItUnset)
{
    CannedReply reply;
    reply.body = R"({"alias":"k1"})";
    server.setReply(reply);
    auto params = certificates.csrParameters(U("u-1")).get();
    EXPECT_EQ(params->getAlias(), U("k1"));
    EXPECT_FALSE(params->dnIsSet());
    EXPECT_EQ(params->getDn(), U(""));

    reply.body = R"({"alias":"k1","dn":null})";
    server.setReply(reply);
    params = certificates.csrParameters(U("u-1")).get();
    EXPECT_FALSE(params->dnIsSet());

    reply.body = R"({"alias":"k1","dn":"CN=Olivia Berg"})";
    server.setReply(reply);
    params = certificates.csrParameters(U("u-1")).get();
    EXPECT_TRUE(params->dnIsSet());
    EXPECT_EQ(params->getDn(), U("CN=Olivia Berg"));
}

// The login body is checked only by its set of keys. The upload body is checked byte for byte,
// with keys in sorted order.
TEST_F(OperationTest, LoginAndUploadSendExactlyTheSetKeys)
{
    auto request = std::make_shared<UserLoginRequest>();
    request->setAuthenticatorData(U("ad"));
    request->setClientDataJSON(U("cd"));
    request->setCredentialId(U("id"));
    request->setSignature(U("sig"));
    login.login(request).get();

    auto upload = std::make_shared<UserSignatureCertificateRequest>();
    upload->setCertificate(U("Q1NS"));
    upload->setEmail(U("user@example.org"));
    certificates.uploadCSR(upload).get();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/v1/login");
    EXPECT_EQ(keysOf(requests[0].body),
              (std::set<std::string>{"authenticatorData", "clientDataJSON", "credentialId", "signature"}));
    EXPECT_EQ(requests[1].path, "/api/v1/user-signature-certificates");
    EXPECT_EQ(requests[1].body, "{\"certificate\":\"Q1NS\",\"email\":\"user@example.org\"}");
    for (const auto& r : requests)
    {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
}

// These lambdas never call .get(): a null model parameter throws as soon as the operation is
// called, with code 400. No request reaches the server.
TEST_F(OperationTest, MissingModelParameterThrowsAtOnce)
{
    expectApiError([&] { login.login(nullptr); }, 400,
                   "Missing required parameter 'request' when calling LoginControllerApi->login", "<none>");
    expectApiError([&] { certificates.uploadCSR(nullptr); }, 400,
                   "Missing required parameter 'userSignatureCertificateRequest' when calling "
                   "UserSignatureCertificateControllerApi->uploadCSR",
                   "<none>");
    EXPECT_TRUE(server.requests().empty());
}

// An empty key value counts as no key, so no Authorization header is sent.
TEST_F(OperationTest, AuthorizationOnlyWhenKeySet)
{
    users.listUsers(std::nullopt, std::nullopt).get();
    configuration->setApiKey(U("Authorization"), U("Bearer abc.def"));
    users.listUsers(std::nullopt, std::nullopt).get();
    configuration->setApiKey(U("Authorization"), U(""));
    users.listUsers(std::nullopt, std::nullopt).get();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer abc.def");
    EXPECT_FALSE(requests[2].hasHeader("Authorization"));
}

// Default headers are sent along. A default under the exact name "Accept" is replaced by
// application/json.
TEST_F(OperationTest, DefaultHeadersTravelAndAcceptIsNegotiated)
{
    configuration->getDefaultHeaders()[U("Cookie")] = U("SESSION=1; Path=/");
    configuration->getDefaultHeaders()[U("Accept")] = U("text/xml");
    users.listUsers(std::nullopt, std::nullopt).get();
    configuration->getDefaultHeaders().erase(U("Accept"));
    // A default under the lower-case name "accept" is appended instead, giving "application/json,
    // text/plain".
    configuration->getDefaultHeaders()[U("accept")] = U("text/plain");
    users.listUsers(std::nullopt, std::nullopt).get();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Cookie"), "SESSION=1; Path=/");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].header("Accept"), "application/json, text/plain");
}

// A charset parameter is accepted in the content type. Unknown keys such as "extra" are ignored,
// and id 1.9 is truncated to 1.
TEST_F(OperationTest, ReplyIsReadIntoModel)
{
    CannedReply reply;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = R"({"data":[{"email":"a@x","uid":"u-1","role":{"slug":"admin","id":1.9},"organisation":null}],
                    "pageNumber":3,"extra":true})";
    server.setReply(reply);
    const auto page = users.listUsers(0, utility::string_t(U("email"))).get();
    ASSERT_EQ(page->getData().size(), 1u);
    EXPECT_EQ(page->getPageNumber(), 3);
    EXPECT_FALSE(page->pageSizeIsSet());
    const auto user = page->getData()[0];
    EXPECT_EQ(user->getUid(), U("u-1"));
    EXPECT_EQ(user->getRole()->getId(), 1);
    EXPECT_FALSE(user->organisationIsSet());

    // A wrong-kind field does not turn the call into an error. uv ends up set but false, and the
    // other fields are still read.
    reply.body = R"({"uv":"yes","challenge":"c"})";
    server.setReply(reply);
    const auto params = login.getAssertionParameters(U("a@x")).get();
    EXPECT_TRUE(params->uvIsSet());
    EXPECT_FALSE(params->getUv());
    EXPECT_EQ(params->getChallenge(), U("c"));
}

// An error status becomes an ApiException. Its code is the status, its message is "error calling
// <operation>: <reason phrase>", and its content is the reply body.
TEST_F(OperationTest, ErrorStatusCarriesReasonPhraseAndBody)
{
    CannedReply reply;
    reply.status = 404;
    reply.reasonPhrase = "Not Found";
    reply.contentType = "text/plain";
    reply.body = "no certificate";
    server.setReply(reply);
    expectApiError([&] { certificates.showCertificate(U("u-1")).get(); }, 404,
                   "error calling showCertificate: Not Found", "no certificate");
}

// The handler may run on another thread, so what it sees is guarded by a lock. The header is
// looked up under the lower-case name "set-cookie" although the server sent "Set-Cookie".
TEST_F(OperationTest, ResponseHandlerSeesStatusAndHeadersBeforeError)
{
    std::mutex lock;
    std::vector<std::pair<uint16_t, utility::string_t>> seen;
    client->setResponseHandler([&](uint16_t status, const web::http::http_headers& headers) {
        std::lock_guard<std::mutex> guard(lock);
        auto cookie = headers.find(U("set-cookie"));
        seen.emplace_back(status, cookie == headers.end() ? utility::string_t() : cookie->second);
    });
    CannedReply reply;
    reply.status = 401;
    reply.reasonPhrase = "Unauthorized";
    reply.body = "{\"error\":\"denied\"}";
    reply.headers["Set-Cookie"] = "SESSION=2; Path=/";
    server.setReply(reply);

    auto request = std::make_shared<UserLoginRequest>();
    expectApiError([&] { login.login(request).get(); }, 401, "error calling login: Unauthorized",
                   "{\"error\":\"denied\"}");
    std::lock_guard<std::mutex> guard(lock);
    // The handler ran exactly once for the failed call, and before the exception reached the
    // caller.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 401);
    EXPECT_EQ(seen[0].second, U("SESSION=2; Path=/"));
}

// Each case pairs a reply content type with whether the call accepts it. The check looks for
// "application/json" case-sensitively, so "Application/JSON" is rejected. A rejection gives code
// 500, with the content type in the message and the body as the content.
TEST_F(OperationTest, ReplyContentTypeMustContainJson)
{
    struct Case
    {
        const char* contentType;
        bool accepted;
    };
    for (const Case& c : {Case{"application/json", true}, Case{"application/json;charset=UTF-8", true},
                          Case{"text/html", false}, Case{"Application/JSON", false}})
    {
        CannedReply reply;
        reply.contentType = std::string(c.contentType);
        reply.body = "{\"alias\":\"k1\"}";
        server.setReply(reply);
        if (c.accepted)
        {
            EXPECT_EQ(certificates.csrParameters(U("u")).get()->getAlias(), U("k1")) << c.contentType;
        }
        else
        {
            expectApiError([&] { certificates.csrParameters(U("u")).get(); }, 500,
                           std::string("error calling csrParameters: unexpected response type: ") + c.contentType,
                           "{\"alias\":\"k1\"}");
        }
    }
}

// With no content type, or with an empty body, the reply fails as a JSON parse error
// (json_exception), not as an ApiException.
TEST_F(OperationTest, BodiesThatAreNotJsonFailToParse)
{
    CannedReply noType;
    noType.contentType.reset();
    noType.body = "{\"token\":\"t\"}";
    CannedReply empty;
    empty.body = "";
    for (const CannedReply& reply : {noType, empty})
    {
        server.setReply(reply);
        EXPECT_THROW(login.login(std::make_shared<UserLoginRequest>()).get(), web::json::json_exception);
    }
}

// A missing token is not an error: the result comes back with the token unset and empty.
TEST_F(OperationTest, ReplyWithoutTokenStillCompletes)
{
    CannedReply reply;
    reply.body = "{\"email\":\"a@x\",\"authorities\":[\"ADMIN\"]}";
    server.setReply(reply);
    const auto result = login.login(std::make_shared<UserLoginRequest>()).get();
    EXPECT_FALSE(result->tokenIsSet());
    EXPECT_EQ(result->getToken(), U(""));
    EXPECT_EQ(result->getAuthorities(), std::vector<utility::string_t>{U("ADMIN")});
}

// Nothing listens on a fresh free port. The transport failure must surface as an http_exception
// with a non-zero code and must not be wrapped in an ApiException.
TEST(OperationTransportTest, ClosedPortGivesHttpException)
{
    auto configuration = std::make_shared<ApiConfiguration>();
    configuration->setBaseUrl(to_string_t("http://127.0.0.1:" + std::to_string(testing_support::LoopbackServer::freePort())));
    UserControllerApi users(std::make_shared<ApiClient>(configuration));
    try
    {
        users.listUsers(std::nullopt, std::nullopt).get();
        ADD_FAILURE() << "no exception";
    }
    catch (const ApiException& e)
    {
        ADD_FAILURE() << "transport failure became ApiException: " << e.what();
    }
    catch (const web::http::http_exception& e)
    {
        EXPECT_NE(e.error_code().value(), 0);
    }
}
