// HTTPS: the server's certificate is validated against the trusted authorities.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "LoopbackServer.h"

#include "ApiClient.h"
#include "ApiConfiguration.h"
#include "ApiException.h"
#include "BoundedExchange.h"
#include "UserControllerApi.h"
#include "temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

using namespace orchestrator::api;
using testing_support::LoopbackServer;
using utility::conversions::to_string_t;

namespace {

void run(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

} // namespace

// A throw-away certificate authority and a server certificate for 127.0.0.1
// and localhost, made once for the suite.
class TlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_THROW(dir = veltaris_test::MakeTempDir("veltaris-tls"));
        std::ofstream(dir + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                              "basicConstraints=CA:FALSE\n"
                                              "extendedKeyUsage=serverAuth\n";
        run("cd " + dir + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
            " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Enroller Test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
        run("cd " + dir + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
            " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
        run("cd " + dir + " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
            " -out server.crt -days 2 -extfile server.ext");
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    TlsTest()
        : server([this](boost::asio::ssl::context& context) {
              ++serverTlsContexts;
              context.set_options(boost::asio::ssl::context::default_workarounds);
              context.use_certificate_chain_file(dir + "/server.crt");
              context.use_private_key_file(dir + "/server.key", boost::asio::ssl::context::pem);
          }),
          configuration(std::make_shared<ApiConfiguration>())
    {
        configuration->setBaseUrl(to_string_t(server.baseUrl()));
    }

    void listUsers()
    {
        UserControllerApi(std::make_shared<ApiClient>(configuration)).listUsers(std::nullopt, std::nullopt).get();
    }

    static std::string dir;
    std::atomic<int> serverTlsContexts{0};  // one per connection the server accepts
    LoopbackServer server;
    std::shared_ptr<ApiConfiguration> configuration;
};

std::string TlsTest::dir;

TEST_F(TlsTest, UntrustedServerCertificateFailsTheRequest)
{
    ASSERT_EQ(server.baseUrl().substr(0, 8), "https://");
    try
    {
        listUsers();
        ADD_FAILURE() << "request to an untrusted server succeeded";
    }
    catch (const ApiException& e)
    {
        ADD_FAILURE() << "TLS failure became ApiException: " << e.what();
    }
    catch (const web::http::http_exception&)
    {
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TlsTest, TrustedThroughSslContextCallback)
{
    web::http::client::http_client_config http;
    http.set_ssl_context_callback(
        [](boost::asio::ssl::context& context) { context.load_verify_file(dir + "/ca.crt"); });
    configuration->setHttpConfig(http);
    listUsers();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/v1/users");
}

TEST_F(TlsTest, TrustGivenToTheKeptClientTakesEffectOnTheNextRequest)
{
    UserControllerApi users(std::make_shared<ApiClient>(configuration));
    EXPECT_THROW(users.listUsers(std::nullopt, std::nullopt).get(), web::http::http_exception);
    web::http::client::http_client_config http;
    http.set_ssl_context_callback(
        [](boost::asio::ssl::context& context) { context.load_verify_file(dir + "/ca.crt"); });
    configuration->setHttpConfig(http);
    EXPECT_NO_THROW(users.listUsers(std::nullopt, std::nullopt).get());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TlsTest, TrustedThroughSslCertFileEnvironment)
{
    // OpenSSL's default verify paths, which the client loads for every
    // connection, honour SSL_CERT_FILE: how a deployment trusts a private CA.
    ASSERT_EQ(setenv("SSL_CERT_FILE", (dir + "/ca.crt").c_str(), 1), 0);
    EXPECT_NO_THROW(listUsers());
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Not a timed test: it prints what a kept client saves, for the record.
TEST_F(TlsTest, KeptClientSavesAHandshakePerRequest)
{
    // The system's trusted authorities and the test CA, loaded the way the
    // program loads them, for every new connection.
    const std::string bundle = dir + "/bundle.pem";
    {
        std::ofstream out(bundle);
        out << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf();
        out.clear();
        out << std::ifstream(dir + "/ca.crt").rdbuf();
    }
    std::ifstream in(bundle);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int authorities = 0;
    for (auto at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos; at = pem.find("BEGIN CERTIFICATE", at + 1))
    {
        ++authorities;
    }
    ASSERT_EQ(setenv("SSL_CERT_FILE", bundle.c_str(), 1), 0);

    const int count = 10;
    const auto medianMs = [&](const std::function<std::shared_ptr<ApiClient>()>& clientFor) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            UserControllerApi(clientFor()).listUsers(std::nullopt, std::nullopt).get();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            times.push_back(took.count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const int contextsBefore = serverTlsContexts;
    const double fresh = medianMs([&] { return std::make_shared<ApiClient>(configuration); });
    const int freshConnections = serverTlsContexts - contextsBefore;
    const auto kept = std::make_shared<ApiClient>(configuration);
    const double reused = medianMs([&] { return kept; });
    const int keptConnections = serverTlsContexts - contextsBefore - freshConnections;
    unsetenv("SSL_CERT_FILE");

    EXPECT_EQ(server.requests().size(), 2u * count);
    EXPECT_EQ(freshConnections, count);
    EXPECT_LT(keptConnections, count);
    std::printf("HTTPS per request, median of %d, %d trusted authorities: new client each time %.2f ms "
                "(%d TLS connections), kept client %.2f ms (%d TLS connections)\n",
                count, authorities, fresh, freshConnections, reused, keptConnections);
    RecordProperty("new_client_ms", std::to_string(fresh));
    RecordProperty("kept_client_ms", std::to_string(reused));
}

// A bound hit while the reply's body still streams in over TLS, many times
// (a race): a reply over the size limit, whose refusal comes from the thread
// that read its headers, and a deadline that passes in the middle of a body.
// Closing the connection from that other thread could meet the TLS layer's
// next read of the same socket and crash the program; the reading now ends
// where it happens. Each exchange fails with its bound's text, and the kept
// client works afterwards.
class TlsBoundsTest : public TlsTest
{
protected:
    static constexpr int kRepeats = 150;

    TlsBoundsTest()
    {
        http.set_ssl_context_callback(
            [](boost::asio::ssl::context& context) { context.load_verify_file(dir + "/ca.crt"); });
    }

    // Sends the request kRepeats times: how many failed with `text`, how many
    // came back with the page, and whether anything else happened.
    struct Outcomes
    {
        int failedWithText = 0;
        int read = 0;
        std::vector<std::string> others;
    };
    Outcomes repeat(const std::string& text)
    {
        configuration->setHttpConfig(http);
        UserControllerApi users(std::make_shared<ApiClient>(configuration));
        Outcomes outcomes;
        for (int i = 0; i < kRepeats; ++i)
        {
            try
            {
                users.listUsers(std::nullopt, std::nullopt).get();
                ++outcomes.read;
            }
            catch (const std::exception& e)
            {
                if (text == e.what())
                    ++outcomes.failedWithText;
                else
                    outcomes.others.push_back(e.what());
            }
        }
        return outcomes;
    }

    // The kept client still works once the server behaves.
    void expectTheNextRequestIsRead()
    {
        testing_support::CannedReply small;
        small.body = "{\"pageNumber\": 3}";
        server.setReply(small);
        http.set_timeout(std::chrono::seconds(30));
        configuration->setHttpConfig(http);
        EXPECT_EQ(UserControllerApi(std::make_shared<ApiClient>(configuration)).listUsers(0, std::nullopt).get()->getPageNumber(), 3);
    }

    web::http::client::http_client_config http;
};

TEST_F(TlsBoundsTest, OversizedRepliesAreRefusedWhileTheirBodiesStreamIn)
{
    testing_support::CannedReply oversized;
    oversized.body = std::string(BoundedExchange::kDefaultMaxReplyBytes + 1024 * 1024, ' ');
    server.setReply(oversized);
    const Outcomes outcomes = repeat("The server's reply is larger than 4 MiB; it was not read.");
    EXPECT_EQ(outcomes.failedWithText, kRepeats);
    EXPECT_TRUE(outcomes.others.empty()) << outcomes.others.front();
    expectTheNextRequestIsRead();
}

TEST_F(TlsBoundsTest, DeadlinePassesWhileBodiesStreamIn)
{
    // A body just under the limit usually takes longer than the deadline to
    // arrive; one that makes it in time is read whole.
    http.set_timeout(std::chrono::milliseconds(25));
    testing_support::CannedReply large;
    large.body = "{\"pageNumber\": 7}" + std::string(BoundedExchange::kDefaultMaxReplyBytes - 1024, ' ');
    server.setReply(large);
    const Outcomes outcomes = repeat("The server did not complete its reply within 25 ms.");
    std::printf("deadline passed in %d of %d exchanges, %d read in time\n", outcomes.failedWithText, kRepeats,
                outcomes.read);
    EXPECT_GT(outcomes.failedWithText, 0);
    EXPECT_EQ(outcomes.failedWithText + outcomes.read, kRepeats);
    EXPECT_TRUE(outcomes.others.empty()) << outcomes.others.front();
    expectTheNextRequestIsRead();
}
