// The session over WinHTTP against the native reference servers: trust in
// the system's store, the login with the system's WebAuthn library (the
// software key as webauthn.dll), and what a hostile or slow server cannot
// make the session do.
#include <gtest/gtest.h>

#include <cpprest/asyncrt_utils.h>
#include <pplx/pplxtasks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "certificate_request.h"
#include "session_windows_fixture.h"

namespace session_windows_test {
namespace {

using utility::conversions::to_base64;
using utility::conversions::to_utf8string;

// A reply that ends before the body its head announced.
const std::string kConnectionLost = "The connection to the server was lost before its whole reply had arrived.";
// The value every request after the first reply must carry, as recorded by the server.
const std::string kSetCookie = "VELTARIS_SESSION=" + kCookieId + "; Path=/; HttpOnly; Secure";

// One login asks the key once. The search for zed stops at page 2, where zed appears, so the
// server receives 2 login requests plus 3 list pages, which makes 5.
TEST_F(SessionWindowsTest, LoginThroughTheSystemsKeyThenBearerAndCookieGoWithEveryCall)
{
    ASSERT_NO_THROW(m_session->Login(kAdmin));
    EXPECT_TRUE(m_session->HasAuthorization());
    EXPECT_EQ(KeyRequests().size(), 1u);
    EXPECT_EQ(m_session->GetUserUUID("zed@veltaris.test"), "uid-zed");
    // With a bearer held, no call warns about an empty token.
    EXPECT_TRUE(m_log->Starting("Jwt is empty.").empty());

    const std::vector<Received> received = ReceivedBy("good");
    // Sorted by e-mail, three to a page: Bob anna carl | dan eve mia | zed.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].operation, "getAssertionParameters");
    EXPECT_EQ(received[0].target, "/api/v1/login?email=admin@veltaris.test");
    // The first request goes out before any cookie could have been set; every later one must carry
    // it.
    EXPECT_FALSE(received[0].cookie) << "nothing was set before the first reply";
    EXPECT_EQ(received[1].operation, "login");
    EXPECT_EQ(received[1].status, 200);
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i].cookie.value_or("none"), kSetCookie) << received[i].target;
    for (int page = 0; page < 3; ++page)
    {
        const Received& request = received[2 + page];
        EXPECT_EQ(request.target, "/api/v1/users?page=" + std::to_string(page) + "&sort=email");
        EXPECT_EQ(request.authorization, "issued");
        EXPECT_EQ(request.status, 200);
    }
}

TEST_F(SessionWindowsTest, TheUserVerificationWishReachesTheKeyThroughTheSystemsStructures)
{
    // The key's trace numbers the requirement as the platform does:
    // 0 any, 1 required, 3 discouraged.
    const std::string allow = AdministratorCredentialHex();
    // Each login appends one trace line, so back() is the line of the login just made. allow is
    // the administrator's credential in hex, the same for all three.
    for (const auto& [email, traced] : {std::make_pair("admin@veltaris.test", 0), std::make_pair("uv@veltaris.test", 1),
                                        std::make_pair("nouv@veltaris.test", 3)})
    {
        EXPECT_NO_THROW(m_session->Login(email)) << email;
        ASSERT_FALSE(KeyRequests().empty());
        EXPECT_EQ(KeyRequests().back(), "rp=localhost uv=" + std::to_string(traced) + " timeout=60000 allow=" + allow)
            << email;
    }
    for (const Received& login : ReceivedBy("good", "login"))
        EXPECT_EQ(login.status, 200);
}

TEST_F(SessionWindowsTest, BeforeAnyLoginCallsWarnAndCarryNoBearer)
{
    // Without a login the call goes out with no bearer, gets 401, and the warning is logged once.
    EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams("uid-mia"); }),
              "API error: error calling csrParameters: Unauthorized Error Code: 401");
    EXPECT_EQ(m_log->Starting("Jwt is empty.").size(), 1u);
    const std::vector<Received> received = ReceivedBy("good");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].authorization, "absent");
}

// One failed login: how it is provoked and what the session reports.
struct LoginFailure
{
    // Used for the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* email;
    const char* fault;      // operation=plan on the server
    const char* keyFailure; // how the software key fails, or empty
    // The whole text the failed login must throw.
    std::string message;
    // How many requests reach the key: 0 when the login fails before the key is asked, 1 when it
    // fails after.
    size_t keyRequests;
};

void PrintTo(const LoginFailure& c, std::ostream* out) { *out << c.name; }

// The 0 and 1 in the last column show which failures happen before and which after the key is
// asked.
const LoginFailure kLoginFailures[] = {
    {"unknown_administrator", "nobody@veltaris.test", "", "", "User not found: nobody@veltaris.test", 0},
    {"another_status", kAdmin, "getAssertionParameters=status:503", "",
     "API error: error calling getAssertionParameters: Service Unavailable Error Code: 503", 0},
    {"key_not_registered", "stranger@veltaris.test", "", "",
     "The Tarnix used to log-in is not registered on the server.", 1},
    {"cancelled_prompt", kAdmin, "", "cancel", "Failed to get assertion.", 1},
    {"refused_assertion", kAdmin, "login=status:401", "",
     "API error: error calling login: Unauthorized Error Code: 401", 1},
    {"connection_lost_in_the_parameters", kAdmin, "getAssertionParameters=drop", "",
     "Connection error - ensure that your internet connection works: " + kConnectionLost, 0},
    {"connection_lost_in_the_login_reply", kAdmin, "login=drop", "", "Connection error: " + kConnectionLost, 1},
};

class LoginFailureTest : public SessionWindowsTest, public testing::WithParamInterface<LoginFailure>
{
};

TEST_P(LoginFailureTest, ReportsTheFailureAndKeepsNoToken)
{
    const LoginFailure& c = GetParam();
    const std::string fault = c.fault;
    // The fault is split at its first '=': "login=status:401" sets the plan "status:401" on the
    // operation "login". An empty fault leaves the server as SetUp reset it.
    if (!fault.empty())
        SetFault("good", fault.substr(0, fault.find('=')), fault.substr(fault.find('=') + 1));
    // An empty key failure restores normal answers.
    SetKeyFailure(c.keyFailure);
    EXPECT_EQ(MessageOf([&] { m_session->Login(c.email); }), c.message);
    EXPECT_FALSE(m_session->HasAuthorization());
    EXPECT_EQ(KeyRequests().size(), c.keyRequests);
}

INSTANTIATE_TEST_SUITE_P(Table, LoginFailureTest, testing::ValuesIn(kLoginFailures),
                         [](const testing::TestParamInfo<LoginFailure>& info) { return std::string(info.param.name); });

TEST_F(SessionWindowsTest, ParametersUploadAndCertificateOfAUser)
{
    LogIn();
    // Asked before any upload, this call must fail with this message.
    EXPECT_EQ(MessageOf([&] { m_session->GetCert("uid-dan"); }), "Unable to retrieve user certificate from the server");
    const std::string uid = m_session->GetUserUUID("eve@veltaris.test");
    ASSERT_EQ(uid, "uid-eve");
    const auto parameters = m_session->GetCSRParams(uid);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(to_utf8string(parameters->getAlias()), "alias-eve");
    EXPECT_EQ(to_utf8string(parameters->getDn()), "CN=eve,O=Veltaris LTD,C=GB");

    // The request's subject is not the one the certificate gets. The check below expects the
    // common name "eve" from the server's user record, and the public key from this request.
    const session_test::CertificateRequest request = session_test::NewCertificateRequest("CN=whatever");
    m_session->UploadCSR("eve@veltaris.test",
                         to_base64(std::vector<unsigned char>(request.pem.begin(), request.pem.end())));
    const std::string certificate = m_session->GetCert(uid);
    // rfind at position 0 tests that the text starts with the PEM header.
    EXPECT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
    EXPECT_EQ(session_test::CheckIssuedCertificate(certificate, request, TrustedCaFile(), "eve"), "") << certificate;
}

// The server hangs up after the head of its reply, before any of the body
// that the head announces: each call reports the lost connection (the user
// lookups also log it), and the same call goes through once the server
// answers again.
TEST_F(SessionWindowsTest, AReplyCutOffInItsBodyIsAConnectionErrorOnEveryCall)
{
    LogIn();
    const session_test::CertificateRequest request = session_test::NewCertificateRequest("CN=whatever");
    const utility::string_t requestText = to_base64(std::vector<unsigned char>(request.pem.begin(), request.pem.end()));
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"listUsers", [&] { EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), "uid-bob"); }},
        {"csrParameters", [&] { EXPECT_EQ(to_utf8string(m_session->GetCSRParams("uid-eve")->getAlias()), "alias-eve"); }},
        {"uploadCSR", [&] { m_session->UploadCSR("eve@veltaris.test", requestText); }},
        {"showCertificate", [&] { EXPECT_EQ(m_session->GetCert("uid-eve").rfind("-----BEGIN CERTIFICATE-----", 0), 0u); }},
    };
    for (const auto& [operation, call] : calls)
    {
        // "call:1" limits the drop to the first call, so the repeat right after it is answered; a
        // dropped request is recorded with status 0.
        SetFault("good", operation, "drop,call:1");
        EXPECT_EQ(MessageOf(call), "Connection error: " + kConnectionLost) << operation;
        EXPECT_EQ(MessageOf(call), "no exception") << operation;
        const std::vector<Received> received = ReceivedBy("good", operation);
        ASSERT_EQ(received.size(), 2u) << operation;
        EXPECT_EQ(received[0].status, 0) << operation << ": the server did not drop the first request";
        EXPECT_EQ(received[1].status, 200) << operation;
    }
    // Starting selects the records whose text begins with this prefix.
    const std::vector<session_test::CapturedRecord> logged = m_log->Starting("Connection error: ");
    ASSERT_EQ(logged.size(), 3u) << "the upload logs nothing, the other three a warning";
    for (const session_test::CapturedRecord& record : logged)
    {
        EXPECT_EQ(record.text, "Connection error: " + kConnectionLost);
        EXPECT_EQ(record.level, wxLOG_Warning);
    }
}

TEST_F(SessionWindowsTest, AnAddressDifferingOnlyInCaseWalksAllPagesAndFindsNobody)
{
    LogIn();
    // Matching is case-sensitive, so "bob" finds nobody and the empty string is returned. The walk
    // ends at the first empty page.
    EXPECT_EQ(m_session->GetUserUUID("bob@veltaris.test"), "");
    // Pages 0 to 3, the last one empty.
    EXPECT_EQ(ReceivedBy("good", "listUsers").size(), 4u);
    // The exact case finds the user, which shows the empty result above came from the comparison
    // and not from a missing user.
    EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), "uid-bob");
}

} // namespace
} // namespace session_windows_test
