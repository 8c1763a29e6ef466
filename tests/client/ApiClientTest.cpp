// sendRequest against a real loopback server: what goes on the wire.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "ClientFixture.h"

#include "JsonBody.h"
#include "ModelBase.h"
#include "RawHttpServer.h"
#include "UserControllerApi.h"

#include <cpprest/uri.h>

#include <functional>
#include <sstream>

using orchestrator::api::ApiClient;
using orchestrator::api::ApiException;
using orchestrator::model::HttpContent;
using orchestrator::model::JsonBody;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

namespace {

// Empty maps passed for every query, header, form or file argument that a test leaves out.
const ApiClient::ParameterMap kNone;
const ApiClient::FileMap kNoFiles;

} // namespace

class ApiClientTest : public ClientFixture
{
protected:
    // Passes each argument to sendRequest in the order the client takes them, with POST as the
    // default method, and blocks on get() until the reply arrives, so the test then reads a
    // finished exchange.
    web::http::http_response send(const utility::string_t& path, const ApiClient::ParameterMap& query,
                                  const std::shared_ptr<orchestrator::model::IHttpBody>& body,
                                  const ApiClient::ParameterMap& headers, const ApiClient::ParameterMap& form,
                                  const ApiClient::FileMap& files, const utility::string_t& contentType,
                                  const utility::string_t& method = U("POST"))
    {
        return client->sendRequest(path, method, query, body, headers, form, files, contentType).get();
    }
};

TEST_F(ApiClientTest, GetWithoutParametersSendsNoBodyAndConfiguredUserAgent)
{
    const auto response = send(U("/api/v1/users"), kNone, nullptr, kNone, kNone, kNoFiles, U("application/json"), U("GET"));
    EXPECT_EQ(response.status_code(), 200);
    // onlyRequest also fails the test when the server saw more or fewer than one request.
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v1/users");
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.body, "");
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_EQ(request.header("User-Agent"), "Veltaris Enroller");
}

TEST_F(ApiClientTest, QueryInNameOrderAndPercentEncoded)
{
    send(U("/q"), {{U("sort"), U("email")}, {U("page"), U("0")}, {U("v"), U("a&b=c d")}}, nullptr, kNone, kNone,
         kNoFiles, U("application/json"), U("GET"));
    const auto request = onlyRequest();
    // The names go out in name order, not in the order given: "page=0&sort=email" is the first 17
    // characters. The & and = in the value must be escaped.
    EXPECT_EQ(request.query.substr(0, 17), "page=0&sort=email");
    EXPECT_NE(request.query.find("%26"), std::string::npos) << request.query;
    EXPECT_NE(request.query.find("%3D"), std::string::npos) << request.query;
    // Exactly three pairs means the escaped & and = in "a&b=c d" did not split the value; decoding
    // it gives back the text with its space.
    const auto pairs = web::uri::split_query(to_string_t(request.query));
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(web::uri::decode(pairs.at(U("v"))), U("a&b=c d"));
}

TEST_F(ApiClientTest, BaseUrlPathIsJoinedWithOperationPath)
{
    // With and without a trailing slash on the base, the joined path must be the same, with
    // neither a doubled nor a missing slash.
    for (const char* base : {"/base", "/base/"})
    {
        configuration->setBaseUrl(to_string_t(server.baseUrl() + base));
        send(U("/api/v1/users"), kNone, nullptr, kNone, kNone, kNoFiles, U("application/json"), U("GET"));
    }
    // Requests pile up in the server across the loop, one for each base.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/base/api/v1/users");
    EXPECT_EQ(requests[1].path, "/base/api/v1/users");
}

// A User-Agent given in the request's header map replaces the configured one, whatever its letter
// case; each of the three requests is checked.
TEST_F(ApiClientTest, UserAgentFromHeaderMapWinsInAnyLetterCase)
{
    for (const utility::char_t* name : {U("User-Agent"), U("user-agent"), U("USER-AGENT")})
    {
        send(U("/ua"), kNone, nullptr, {{name, U("Custom/1.0")}}, kNone, kNoFiles, U("application/json"), U("GET"));
    }
    for (const auto& request : server.requests())
    {
        EXPECT_EQ(request.header("User-Agent"), "Custom/1.0");
    }
}

TEST_F(ApiClientTest, BodyIsWrittenWithGivenContentType)
{
    web::json::value json = web::json::value::object();
    json[U("k")] = web::json::value::string(U("v"));
    send(U("/b"), kNone, std::make_shared<JsonBody>(json), kNone, kNone, kNoFiles, U("application/json"));
    const auto request = onlyRequest();
    EXPECT_EQ(request.body, "{\"k\":\"v\"}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // 9 is the byte length of {"k":"v"}, the body as written.
    EXPECT_EQ(request.header("Content-Length"), "9");
}

// The same form is sent three times. Under application/json it becomes a JSON object with keys in
// name order (a before b). Under another type it is URL-encoded, with space as %20 and & as %26,
// and the Content-Type is replaced. With neither form nor body, nothing is sent and no
// Content-Type goes out, even though text/plain was given.
TEST_F(ApiClientTest, FormParametersAsJsonObjectOrUrlEncoded)
{
    const ApiClient::ParameterMap form{{U("b"), U("x y&z")}, {U("a"), U("1")}};
    send(U("/f"), kNone, nullptr, kNone, form, kNoFiles, U("application/json"));
    send(U("/f"), kNone, nullptr, kNone, form, kNoFiles, U("text/plain"));
    send(U("/f"), kNone, nullptr, kNone, kNone, kNoFiles, U("text/plain"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "{\"a\":\"1\",\"b\":\"x y&z\"}");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, "a=1&b=x%20y%26z");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_FALSE(requests[2].hasHeader("Content-Type"));
}

// The part's name comes from the FileMap key "csr", not from setName("ignored"). Plain form fields
// come before file parts.
TEST_F(ApiClientTest, FileParametersMakeMultipartBody)
{
    auto file = std::make_shared<HttpContent>();
    file->setName(U("ignored"));
    file->setContentDisposition(U("form-data"));
    file->setFileName(U("req.pem"));
    file->setContentType(U("application/x-pem-file"));
    file->setData(std::make_shared<std::stringstream>("PEM"));
    send(U("/m"), kNone, nullptr, kNone, {{U("email"), U("a@x")}}, {{U("csr"), file}}, U("multipart/form-data"));

    const auto request = onlyRequest();
    const std::string contentType = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.substr(0, prefix.size()), prefix);
    const std::string b = contentType.substr(prefix.size());
    // Only the boundary's length is fixed here, not its characters. The body opens with CRLF
    // before the first delimiter and closes with the delimiter followed by "--".
    EXPECT_EQ(b.size(), 36u);
    EXPECT_EQ(request.body, "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\na@x" + "\r\n--" + b +
                                "\r\nContent-Disposition: form-data; name=\"csr\"; filename=\"req.pem\"\r\n"
                                "Content-Type: application/x-pem-file\r\n\r\nPEM" +
                                "\r\n--" + b + "--\r\n");
}

TEST_F(ApiClientTest, InconsistentInputsThrowBeforeSending)
{
    auto body = std::make_shared<JsonBody>(web::json::value::object());
    auto file = orchestrator::model::ModelBase::makeContent(U("f"), utility::string_t(U("x")));
    struct Case
    {
        std::shared_ptr<JsonBody> body;
        ApiClient::ParameterMap form;
        ApiClient::FileMap files;
        utility::string_t contentType;
        std::string message;
    };
    // The last case shows that a multipart type with parameters is refused: file parameters need
    // exactly multipart/form-data.
    const Case cases[] = {
        {body, {{U("a"), U("1")}}, {}, U("application/json"), "Cannot have body and form params"},
        {body, {}, {{U("f"), file}}, U("multipart/form-data"), "Cannot have body and file params"},
        {nullptr, {}, {{U("f"), file}}, U("application/json"),
         "Operations with file parameters must be called with multipart/form-data"},
        {nullptr, {}, {{U("f"), file}}, U("multipart/form-data; boundary=x"),
         "Operations with file parameters must be called with multipart/form-data"},
    };
    for (const auto& c : cases)
    {
        try
        {
            // There is no get() or wait(), so the test needs sendRequest itself to throw, before
            // any task is made.
            client->sendRequest(U("/x"), U("POST"), kNone, c.body, kNone, c.form, c.files, c.contentType);
            ADD_FAILURE() << "no exception for " << c.message;
        }
        catch (const ApiException& e)
        {
            EXPECT_EQ(e.error_code().value(), 400);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // None of the refused cases reached the server.
    EXPECT_TRUE(server.requests().empty());
}

// A RawHttpServer and a client of its own are used, not the fixture, so the test can check the raw
// bytes sent and the number of connections accepted.
TEST(ApiClientHeaderTest, LineBreakOrNulInAHeaderIsRefusedBeforeAnythingIsSent)
{
    testing_support::RawHttpServer server;
    auto configuration = std::make_shared<orchestrator::api::ApiConfiguration>();
    configuration->setBaseUrl(to_string_t(server.baseUrl()));
    auto client = std::make_shared<ApiClient>(configuration);
    const utility::string_t clean = U("Veltaris Enroller");
    const utility::string_t crlf = U("x\r\nX-Injected: 1");

    struct Case
    {
        const char* what;
        utility::string_t userAgent;
        ApiClient::ParameterMap defaultHeaders;
        utility::string_t apiKey;
        ApiClient::ParameterMap requestHeaders;  // sent straight through sendRequest when not empty
        utility::string_t contentType;
        std::string message;
    };
    const std::string valueOf = "Cannot have CR, LF or NUL in the value of header ";
    // CR alone, LF alone and NUL are each refused. This holds for header values from the
    // configuration's default headers, API key and user agent, for request headers, for a header
    // name, and for the content type.
    const Case cases[] = {
        {"cookie", clean, {{U("Cookie"), U("SESSION=1") + crlf}}, U(""), {}, U(""), valueOf + "Cookie"},
        {"cookie, LF alone", clean, {{U("Cookie"), U("SESSION=1\nX-Injected: 1")}}, U(""), {}, U(""),
         valueOf + "Cookie"},
        {"bearer token", clean, {}, U("Bearer t") + crlf, {}, U(""), valueOf + "Authorization"},
        {"user agent, CR alone", U("Enroller\rX-Injected: 1"), {}, U(""), {}, U(""), valueOf + "User-Agent"},
        {"request header", clean, {}, U(""), {{U("X-Trace"), crlf}}, U("application/json"), valueOf + "X-Trace"},
        {"request header, NUL", clean, {}, U(""), {{U("X-Trace"), utility::string_t(U("a\0b"), 3)}},
         U("application/json"), valueOf + "X-Trace"},
        {"request header name", clean, {}, U(""), {{U("X-Injected: 1\r\nX-Trace"), U("v")}}, U("application/json"),
         "Cannot have CR, LF or NUL in a header name"},
        {"content type", clean, {}, U(""), {{U("X-Trace"), U("v")}}, U("application/json") + crlf,
         valueOf + "Content-Type"},
    };
    for (const auto& c : cases)
    {
        // All three configuration values are set for every case, so a bad value left from an
        // earlier case cannot be what raises the error.
        configuration->setUserAgent(c.userAgent);
        configuration->getDefaultHeaders() = c.defaultHeaders;
        configuration->setApiKey(U("Authorization"), c.apiKey);
        // Cases with no request headers go through the generated listUsers, testing the configured
        // headers on that path. The others call sendRequest directly with their headers and
        // content type.
        const std::function<void()> call = c.requestHeaders.empty()
            ? std::function<void()>([&] {
                  orchestrator::api::UserControllerApi(client).listUsers(std::nullopt, std::nullopt).wait();
              })
            : std::function<void()>([&] {
                  client->sendRequest(U("/api/v1/users"), U("GET"), kNone, nullptr, c.requestHeaders, kNone,
                                      kNoFiles, c.contentType).wait();
              });
        try
        {
            call();
            ADD_FAILURE() << c.what << ": no exception";
        }
        catch (const ApiException& e)
        {
            EXPECT_EQ(e.error_code().value(), 400) << c.what;
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    EXPECT_TRUE(server.requests().empty());
    // No connection was even accepted, so every refusal came before connecting.
    EXPECT_EQ(server.connectionsAccepted(), 0);

    // With clean values the same client still sends. The exact bytes show each header in name
    // order with no space after the colon, and the Host carries the server's port.
    configuration->setUserAgent(clean);
    configuration->getDefaultHeaders() = {{U("Cookie"), U("SESSION=1")}};
    configuration->setApiKey(U("Authorization"), U("Bearer t"));
    orchestrator::api::UserControllerApi(client).listUsers(std::nullopt, std::nullopt).get();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, "GET /api/v1/users HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                     "\r\nAccept:application/json\r\nAuthorization:Bearer t\r\n"
                                     "Cookie:SESSION=1\r\nUser-Agent:Veltaris Enroller\r\n"
                                     "Connection: Keep-Alive\r\n\r\n");
}

// formatParameter writes integers in decimal with their sign and passes strings through without
// escaping space or slash. An API key that was never set reads back as empty.
TEST(ApiClientStaticTest, FormatParameterAndConfigurationDefaults)
{
    EXPECT_EQ(ApiClient::formatParameter(-5), U("-5"));
    EXPECT_EQ(ApiClient::formatParameter(int32_t{1234567}), U("1234567"));
    EXPECT_EQ(ApiClient::formatParameter(utility::string_t(U("a b/c"))), U("a b/c"));
    orchestrator::api::ApiConfiguration configuration;
    EXPECT_EQ(configuration.getApiKey(U("Authorization")), U(""));
    configuration.setApiKey(U("Authorization"), U("Bearer t"));
    EXPECT_EQ(configuration.getApiKey(U("Authorization")), U("Bearer t"));
}
