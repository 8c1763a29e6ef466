// HTTPS: the server's certificate is validated against the trusted authorities.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "LoopbackServer.h"

#include "ApiClient.h"
#include "ApiConfiguration.h"
#include "ApiException.h"
#include "UserControllerApi.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
        : server([](boost::asio::ssl::context& context) {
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

TEST_F(TlsTest, TrustedThroughSslCertFileEnvironment)
{
    // OpenSSL's default verify paths, which the client loads for every
    // connection, honour SSL_CERT_FILE: how a deployment trusts a private CA.
    ASSERT_EQ(setenv("SSL_CERT_FILE", (dir + "/ca.crt").c_str(), 1), 0);
    EXPECT_NO_THROW(listUsers());
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(server.requests().size(), 1u);
}
