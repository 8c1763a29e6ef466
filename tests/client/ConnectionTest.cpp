// One client for a whole session: what goes on the wire, which TCP connection
// carries it, and what happens when the server closes a connection.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "RawHttpServer.h"

#include "ApiClient.h"
#include "ApiConfiguration.h"
#include "BoundedExchange.h"
#include "KeptHttpClient.h"
#include "LoginControllerApi.h"
#include "UserControllerApi.h"
#include "UserSignatureCertificateControllerApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using namespace orchestrator::api;
using namespace orchestrator::model;
using testing_support::AfterReply;
using testing_support::RawHttpServer;
using testing_support::RawRequest;
using utility::conversions::to_string_t;

namespace {

// The bytes of one request as the client writes it to the given server.
std::string wire(const RawHttpServer& server, const std::string& requestLine, const std::string& headers,
                 const std::string& body = std::string())
{
    return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" + headers +
           "Connection: Keep-Alive\r\n\r\n" + body;
}

std::vector<std::string> bytesOf(const std::vector<RawRequest>& requests)
{
    std::vector<std::string> bytes;
    for (const auto& request : requests)
    {
        bytes.push_back(request.bytes);
    }
    return bytes;
}

std::vector<int> connectionsOf(const std::vector<RawRequest>& requests)
{
    std::vector<int> connections;
    for (const auto& request : requests)
    {
        connections.push_back(request.connection);
    }
    return connections;
}

bool lastReusesAConnection(const std::vector<RawRequest>& requests)
{
    return !requests.empty() && std::any_of(requests.begin(), requests.end() - 1, [&](const RawRequest& request) {
        return request.connection == requests.back().connection;
    });
}

std::shared_ptr<UserLoginRequest> loginRequest()
{
    auto request = std::make_shared<UserLoginRequest>();
    request->setAuthenticatorData(U("ad"));
    request->setClientDataJSON(U("cd"));
    request->setCredentialId(U("id"));
    request->setSignature(U("sig"));
    return request;
}

std::shared_ptr<UserSignatureCertificateRequest> uploadRequest()
{
    auto request = std::make_shared<UserSignatureCertificateRequest>();
    request->setCertificate(U("Q1NS"));
    request->setEmail(U("user@example.org"));
    return request;
}

std::string loginWire(const RawHttpServer& server)
{
    const std::string body =
        R"({"authenticatorData":"ad","clientDataJSON":"cd","credentialId":"id","signature":"sig"})";
    return wire(server, "POST /api/v1/login",
                "Accept:application/json\r\nContent-Length:" + std::to_string(body.size()) +
                    "\r\nContent-Type:application/json\r\nUser-Agent:Veltaris Enroller\r\n",
                body);
}

} // namespace

class KeptConnectionTest : public ::testing::Test
{
protected:
    KeptConnectionTest()
        : server(std::make_unique<RawHttpServer>()), configuration(std::make_shared<ApiConfiguration>()),
          client(std::make_shared<ApiClient>(configuration))
    {
        configuration->setBaseUrl(to_string_t(server->baseUrl()));
        configuration->setUserAgent(U("Veltaris Enroller"));
    }

    void listUsers() { UserControllerApi(client).listUsers(std::nullopt, std::nullopt).get(); }

    // GETs until one goes over a connection that an earlier one of them used.
    // The library returns a connection to its pool just after the reply has
    // been handed over, so a request sent at once may still open another one;
    // a client that keeps its connections reuses one within a few requests.
    std::vector<RawRequest> getsUntilReuse(const RawHttpServer& target)
    {
        const size_t before = target.requests().size();
        std::vector<RawRequest> sent;
        do
        {
            listUsers();
            const auto all = target.requests();
            sent.assign(all.begin() + before, all.end());
        } while (!lastReusesAConnection(sent) && sent.size() < 50);
        return sent;
    }

    // A login and an enrollment's requests, each through the client that
    // clientFor gives; the session's bearer token and cookie in between.
    void session(const std::function<std::shared_ptr<ApiClient>()>& clientFor)
    {
        LoginControllerApi(clientFor()).getAssertionParameters(U("admin@example.org")).get();
        LoginControllerApi(clientFor()).login(loginRequest()).get();
        configuration->setApiKey(U("Authorization"), U("Bearer t0k"));
        configuration->getDefaultHeaders()[U("Cookie")] = U("SESSION=1");
        UserControllerApi(clientFor()).listUsers(0, utility::string_t(U("email"))).get();
        UserSignatureCertificateControllerApi(clientFor()).csrParameters(U("u-1")).get();
        UserSignatureCertificateControllerApi(clientFor()).showCertificate(U("u-1")).get();
        UserSignatureCertificateControllerApi(clientFor()).uploadCSR(uploadRequest()).get();
        configuration->setApiKey(U("Authorization"), U(""));
        configuration->getDefaultHeaders().clear();
    }

    std::vector<std::string> expectedSession() const
    {
        const std::string bearer = "Accept:application/json\r\nAuthorization:Bearer t0k\r\n";
        const std::string loggedIn = bearer + "Cookie:SESSION=1\r\n";
        const std::string ua = "User-Agent:Veltaris Enroller\r\n";
        const std::string upload = R"({"certificate":"Q1NS","email":"user@example.org"})";
        return {
            wire(*server, "GET /api/v1/login?email=admin@example.org", "Accept:application/json\r\n" + ua),
            loginWire(*server),
            wire(*server, "GET /api/v1/users?page=0&sort=email", loggedIn + ua),
            wire(*server, "GET /api/v1/user-signature-certificates/params?userId=u-1", loggedIn + ua),
            wire(*server, "GET /api/v1/user-signature-certificates/u-1", loggedIn + ua),
            wire(*server, "POST /api/v1/user-signature-certificates",
                 bearer + "Content-Length:" + std::to_string(upload.size()) +
                     "\r\nContent-Type:application/json\r\nCookie:SESSION=1\r\n" + ua,
                 upload),
        };
    }

    std::unique_ptr<RawHttpServer> server;
    std::shared_ptr<ApiConfiguration> configuration;
    std::shared_ptr<ApiClient> client;
};

TEST_F(KeptConnectionTest, SessionOverTheKeptClientSendsTheSameBytesAsFreshClients)
{
    session([this] { return client; });
    const auto kept = server->requests();
    EXPECT_EQ(bytesOf(kept), expectedSession());
    // Each POST has a connection of its own.
    const auto connections = connectionsOf(kept);
    ASSERT_EQ(connections.size(), 6u);
    for (const size_t post : {1u, 5u})
    {
        EXPECT_EQ(std::count(connections.begin(), connections.end(), connections[post]), 1) << post;
    }

    // A client of its own for every request, each with its own connection.
    server = std::make_unique<RawHttpServer>();
    configuration->setBaseUrl(to_string_t(server->baseUrl()));
    session([this] { return std::make_shared<ApiClient>(configuration); });
    const auto fresh = server->requests();
    EXPECT_EQ(bytesOf(fresh), expectedSession());
    EXPECT_EQ(connectionsOf(fresh), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(KeptConnectionTest, ChangedSettingsOrBaseUrlTakeEffectOnTheNextRequest)
{
    RawHttpServer other;
    const std::string plain = "Accept:application/json\r\nUser-Agent:Veltaris Enroller\r\n";
    web::http::client::http_client_config settings;
    const auto timeout = [&] {
        settings.set_timeout(std::chrono::seconds(20));
        configuration->setHttpConfig(settings);
    };
    const auto basePath = [&] { configuration->setBaseUrl(to_string_t(server->baseUrl() + "/base")); };
    const auto otherServer = [&] { configuration->setBaseUrl(to_string_t(other.baseUrl())); };
    const auto proxy = [&] {
        settings.set_proxy(web::web_proxy(web::uri(to_string_t(server->baseUrl()))));
        configuration->setHttpConfig(settings);
    };

    struct Phase
    {
        const char* change;
        std::function<void()> apply;
        const RawHttpServer& target;
        std::string expected;  // what each request of the phase looks like
    };
    const Phase phases[] = {
        {"none", [] {}, *server, wire(*server, "GET /api/v1/users", plain)},
        {"time-out", timeout, *server, wire(*server, "GET /api/v1/users", plain)},
        {"base URL path", basePath, *server, wire(*server, "GET /base/api/v1/users", plain)},
        {"base URL server", otherServer, other, wire(other, "GET /api/v1/users", plain)},
        // Through a proxy the request names the whole URL of the other server.
        {"proxy", proxy, *server,
         wire(other, "GET " + other.baseUrl() + "/api/v1/users",
              plain + "Cache-Control: no-store, no-cache\r\nPragma: no-cache\r\n")},
    };
    for (const auto& phase : phases)
    {
        SCOPED_TRACE(phase.change);
        const int connectionsBefore = phase.target.connectionsAccepted();
        phase.apply();
        const auto requests = getsUntilReuse(phase.target);
        ASSERT_FALSE(requests.empty());
        for (const auto& request : requests)
        {
            EXPECT_EQ(request.bytes, phase.expected);
            EXPECT_GE(request.connection, connectionsBefore) << "a connection from before the change";
        }
        // A new client starts without a connection and then keeps its own.
        EXPECT_EQ(requests.front().connection, connectionsBefore);
        EXPECT_TRUE(lastReusesAConnection(requests)) << "no reuse in " << requests.size() << " requests";
    }
}

TEST_F(KeptConnectionTest, ConnectionClosedByTheServerIsReplacedWithoutError)
{
    struct Case
    {
        const char* how;
        AfterReply afterReply;
        std::function<void()> dropConnections;
    };
    const Case cases[] = {
        {"answers with Connection: close", AfterReply::AnnounceClose, [] {}},
        {"closes the idle connections", AfterReply::KeepOpen, [this] { server->closeConnections(); }},
        {"resets the idle connections", AfterReply::KeepOpen, [this] { server->closeConnections(true); }},
        {"restarts on the same port", AfterReply::KeepOpen,
         [this] {
             const int port = server->port();
             server.reset();
             server = std::make_unique<RawHttpServer>(port);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        server = std::make_unique<RawHttpServer>();
        server->setAfterReply(c.afterReply);
        configuration->setBaseUrl(to_string_t(server->baseUrl()));
        listUsers();
        listUsers();
        c.dropConnections();
        const int firstNewConnection = server->connectionsAccepted();
        const size_t requestsBefore = server->requests().size();

        EXPECT_NO_THROW(listUsers());
        EXPECT_NO_THROW(LoginControllerApi(client).login(loginRequest()).get());
        EXPECT_NO_THROW(listUsers());

        const auto all = server->requests();
        ASSERT_EQ(all.size(), requestsBefore + 3);
        const std::vector<RawRequest> requests(all.begin() + requestsBefore, all.end());
        const auto get =
            wire(*server, "GET /api/v1/users", "Accept:application/json\r\nUser-Agent:Veltaris Enroller\r\n");
        EXPECT_EQ(requests[0].bytes, get);
        EXPECT_EQ(requests[1].bytes, loginWire(*server));
        EXPECT_EQ(requests[2].bytes, get);
        for (const auto& request : requests)
        {
            EXPECT_GE(request.connection, firstNewConnection) << "a closed connection carried a request";
        }
        if (c.afterReply == AfterReply::AnnounceClose)
        {
            EXPECT_EQ(connectionsOf(all), (std::vector<int>{0, 1, 2, 3, 4}));
        }
    }
}

TEST_F(KeptConnectionTest, PostThatTheServerClosedUnansweredIsNotSentAgain)
{
    listUsers();  // leaves a kept connection
    server->setAfterReply(AfterReply::CloseUnanswered);
    EXPECT_THROW(LoginControllerApi(client).login(loginRequest()).get(), web::http::http_exception);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u) << "the server may have acted on the login, so it must not come twice";
    EXPECT_EQ(requests[1].bytes, loginWire(*server));
    EXPECT_NE(requests[1].connection, requests[0].connection);
}

// What a call comes to: "whole" when it returns, else the kind of its failure
// and its text.
std::string outcomeOf(const std::function<void()>& call)
{
    try
    {
        call();
        return "whole";
    }
    catch (const web::http::http_exception& e)
    {
        return std::string("http_exception: ") + e.what();
    }
    catch (const std::exception& e)
    {
        return std::string("other: ") + e.what();
    }
}

// A reply whose connection ends in the middle of its body is a lost
// connection, for a GET over the kept client and a POST over a connection of
// its own, never a parse error of the bytes that came; a body that ends with
// its connection and announced no length is whole. The next request goes
// through either way.
TEST_F(KeptConnectionTest, ReplyCutOffInItsBodyIsALostConnection)
{
    const std::string lost =
        "http_exception: The connection to the server was lost before its whole reply had arrived.";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    struct Case
    {
        const char* how;
        std::string reply;
        AfterReply afterReply;
        std::string outcome;
    };
    const Case cases[] = {
        {"head only, then closed", head + "Content-Length: 64\r\n\r\n", AfterReply::HangUp, lost},
        {"part of the body, then closed", head + "Content-Length: 18\r\n\r\n{\"pageNumber\"", AfterReply::HangUp,
         lost},
        {"part of the body, then reset", head + "Content-Length: 18\r\n\r\n{\"pageNumber\"", AfterReply::Reset,
         lost},
        {"a chunk without the last one, then closed",
         head + "Transfer-Encoding: chunked\r\n\r\nc\r\n{\"pageNumber\r\n", AfterReply::HangUp, lost},
        {"the whole body, then closed", head + "Content-Length: 2\r\n\r\n{}", AfterReply::HangUp, "whole"},
        {"no length, the body ends with the connection", head + "\r\n{}", AfterReply::HangUp, "whole"},
    };
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"GET", [this] { listUsers(); }},
        {"POST", [this] { LoginControllerApi(client).login(loginRequest()).get(); }},
    };
    for (const auto& c : cases)
    {
        for (const auto& [method, call] : calls)
        {
            SCOPED_TRACE(std::string(c.how) + ", " + method);
            server->setReply(c.reply);
            server->setAfterReply(c.afterReply);
            EXPECT_EQ(outcomeOf(call), c.outcome);
            server->setReply("");
            server->setAfterReply(AfterReply::KeepOpen);
            EXPECT_EQ(outcomeOf(call), "whole");
        }
    }
}

// A body that stops coming while the connection stays open runs into the HTTP
// library's own time-out (here with no deadline of the exchange's before
// it): that failure keeps its text, as the connection was not lost.
TEST_F(KeptConnectionTest, TheLibrarysTimeOutInTheBodyIsNotALostConnection)
{
    server->setReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{");
    web::http::client::http_client_config settings;
    settings.set_timeout(std::chrono::milliseconds(300));
    web::http::client::http_client http(to_string_t(server->baseUrl()), settings);
    const auto exchange = BoundedExchange::start(std::chrono::milliseconds(0));
    try
    {
        exchange->finish(exchange->send(http, web::http::http_request(web::http::methods::GET))).get();
        ADD_FAILURE() << "no failure";
    }
    catch (const web::http::http_exception& e)
    {
        EXPECT_EQ(e.error_code().value(), static_cast<int>(std::errc::timed_out)) << e.what();
        EXPECT_EQ(std::string(e.what()).find("lost"), std::string::npos) << e.what();
    }
}

TEST(KeptHttpClientTest, ReplacedOnlyWhenBaseUrlOrSettingsChange)
{
    ApiConfiguration configuration;
    configuration.setBaseUrl(U("https://a.example.org"));
    KeptHttpClient kept;
    const auto first = kept.forConfiguration(configuration);
    ASSERT_TRUE(first);

    // What every request reads anew does not touch the client.
    configuration.setUserAgent(U("Other"));
    configuration.setApiKey(U("Authorization"), U("Bearer t"));
    configuration.getDefaultHeaders()[U("Cookie")] = U("SESSION=1");
    configuration.setBaseUrl(U("https://a.example.org"));
    EXPECT_EQ(kept.forConfiguration(configuration), first);

    configuration.setBaseUrl(U("https://a.example.org/base"));
    const auto second = kept.forConfiguration(configuration);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->base_uri().to_string(), U("https://a.example.org/base"));

    // Settings cannot be compared, so setting them at all counts as a change.
    configuration.setHttpConfig(configuration.getHttpConfig());
    const auto third = kept.forConfiguration(configuration);
    EXPECT_NE(third, second);
    EXPECT_EQ(kept.forConfiguration(configuration), third);

    // A base URL that the HTTP client refuses leaves the kept one in place.
    configuration.setBaseUrl(U("ftp://a.example.org"));
    EXPECT_THROW(kept.forConfiguration(configuration), std::invalid_argument);
    configuration.setBaseUrl(U("https://a.example.org/base"));
    EXPECT_EQ(kept.forConfiguration(configuration), third);
}

TEST(KeptHttpClientTest, RenewReplacesOnlyTheClientThatFailed)
{
    ApiConfiguration configuration;
    configuration.setBaseUrl(U("http://127.0.0.1:1/base"));
    web::http::client::http_client_config settings;
    settings.set_timeout(std::chrono::seconds(7));
    configuration.setHttpConfig(settings);
    KeptHttpClient kept;
    const auto failed = kept.forConfiguration(configuration);

    const auto renewed = kept.renew(failed);
    EXPECT_NE(renewed, failed);
    EXPECT_EQ(renewed->base_uri(), failed->base_uri());
    EXPECT_EQ(renewed->client_config().timeout(), std::chrono::seconds(7));
    EXPECT_EQ(kept.forConfiguration(configuration), renewed);

    // A late failure of a client that was replaced meanwhile changes nothing.
    EXPECT_NE(kept.renew(failed), renewed);
    EXPECT_EQ(kept.forConfiguration(configuration), renewed);
}

TEST(KeptHttpClientTest, ThreadsAskingTogetherShareOneClient)
{
    ApiConfiguration configuration;
    configuration.setBaseUrl(U("http://127.0.0.1:1"));
    for (int round = 0; round < 20; ++round)
    {
        KeptHttpClient kept;
        std::vector<std::shared_ptr<web::http::client::http_client>> seen(8);
        std::vector<std::thread> threads;
        std::atomic<size_t> waiting{seen.size()};
        for (auto& slot : seen)
        {
            threads.emplace_back([&kept, &configuration, &slot, &waiting] {
                // All ask at the same moment, once every thread runs.
                for (--waiting; waiting > 0;)
                {
                    std::this_thread::yield();
                }
                slot = kept.forConfiguration(configuration);
            });
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        for (const auto& client : seen)
        {
            EXPECT_EQ(client, seen.front());
        }
    }
}
