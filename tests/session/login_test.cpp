// The security-key login through the session against the reference server
// and the software key: success, every failure with its text and log
// records, and the replies whose relying party, origin or challenge do not
// belong to the session's server, which never reach the key.
#include <gtest/gtest.h>

#include <algorithm>

#include "LoopbackServer.h"
#include "QuotedText.h"
#include "session_fixture.h"

namespace session_test {
namespace {

using web::json::value;

// "{origin}" in a text stands for the server's base URL, "{port}" for its port.
std::string Expand(std::string text, const std::string& origin, const std::string& port)
{
    for (const auto& [key, replacement] : {std::make_pair(std::string("{origin}"), origin),
                                           std::make_pair(std::string("{port}"), port)})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + replacement.size()))
            text.replace(at, key.size(), replacement);
    return text;
}

// The line the software key traces for each assertion request: the relying party, the user
// verification number, a timeout of 60000, and the allowed credential in hex, which is empty when
// none is listed.
std::string TraceLine(const std::string& rp, int uv, const std::string& allow)
{
    return "rp=" + rp + " uv=" + std::to_string(uv) + " timeout=60000 allow=" + allow;
}

TEST_F(SessionTest, LoginWithTheKeyKeepsTheServersToken)
{
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    EXPECT_TRUE(m_session->HasAuthorization());

    // A successful login writes exactly one record, the origin line, so any warning or error would
    // change the count.
    ASSERT_EQ(m_log->records.size(), 1u);
    EXPECT_EQ(m_log->records[0].level, wxLOG_Message);
    EXPECT_EQ(m_log->records[0].text, "Origin: " + BaseUrl() + ", rpName: localhost");
    EXPECT_EQ(m_log->records[0].function, "VeltarisApiHelper::Login");
    // One trace line means the key was asked once, for localhost, with the registered credential.
    EXPECT_EQ(traceLines(), std::vector<std::string>{TraceLine("localhost", 0, hexOf(credential_.id))});

    // The server accepted the assertion; the next call carries its token.
    const std::vector<value> logins = Received("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("status").as_integer(), 200);
    EXPECT_EQ(logins[0].at("authorization").as_string(), "absent");
    EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), UidOf("Bob@veltaris.test"));
    EXPECT_EQ(Received("listUsers").at(0).at("authorization").as_string(), "issued");
}

TEST_F(SessionTest, TheUserVerificationWishReachesTheKey)
{
    // The key's trace numbers the requirement as the platform does:
    // 0 any, 1 required, 3 discouraged.
    for (const auto& [email, traced] : {std::make_pair("admin@veltaris.test", 0), std::make_pair("uv@veltaris.test", 1),
                                        std::make_pair("nouv@veltaris.test", 3)})
    {
        EXPECT_NO_THROW(m_session->Login(email)) << email;
        ASSERT_FALSE(traceLines().empty());
        EXPECT_EQ(traceLines().back(), TraceLine("localhost", traced, hexOf(credential_.id))) << email;
    }
    // The server accepted all three assertions.
    for (const value& login : Received("login"))
        EXPECT_EQ(login.at("status").as_integer(), 200);
}

TEST_F(SessionTest, AnOriginEndingInASlashIsLoggedAndUsedWithoutIt)
{
    value overrides = value::object();
    // The reply's origin gets one trailing slash. The session logs and uses it without the slash,
    // and the server still accepts the assertion.
    overrides["origin"] = value::string(BaseUrl() + "/");
    SetOverrides(overrides);
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    EXPECT_EQ(m_log->records.at(0).text, "Origin: " + BaseUrl() + ", rpName: localhost");
    EXPECT_EQ(Received("login").at(0).at("status").as_integer(), 200);
}

TEST_F(SessionTest, ParametersWithoutCredentialsWarnAndLetTheKeyChoose)
{
    value overrides = value::object();
    // An empty credentials list gives one warning and an empty allow list, so the key picks a
    // credential itself.
    overrides["credentials"] = value::array();
    SetOverrides(overrides);
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    const std::vector<CapturedRecord> warnings = m_log->Starting("Parameters has no credentials set.");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, wxLOG_Warning);
    EXPECT_EQ(warnings[0].function, "VeltarisApiHelper::Login");
    EXPECT_EQ(traceLines(), std::vector<std::string>{TraceLine("localhost", 0, "")});
    EXPECT_TRUE(m_session->HasAuthorization());
}

TEST_F(SessionTest, ACredentialIsDecodedUpToTheFirstForeignCharacter)
{
    value overrides = value::object();
    // The ID is followed by characters outside base64url; decoding stops at the '!' and yields
    // exactly the registered ID.
    overrides["credentials"] = value::array({value::string(credential_.id_base64url + "!not=base64url")});
    SetOverrides(overrides);
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    EXPECT_EQ(traceLines(), std::vector<std::string>{TraceLine("localhost", 0, hexOf(credential_.id))});
}

TEST_F(SessionTest, AnIpAddressHostLogsInWithTheKeysCredentialForThatAddress)
{
    m_session->SetServerURL(UrlWithHost("127.0.0.1"));
    value overrides = value::object();
    overrides["rpId"] = value::string("127.0.0.1");
    overrides["origin"] = value::string(UrlWithHost("127.0.0.1"));
    SetOverrides(overrides);
    ASSERT_NO_THROW(m_session->Login("ip@veltaris.test"));
    EXPECT_EQ(traceLines(), std::vector<std::string>{TraceLine("127.0.0.1", 0, hexOf(m_ipKey.id))});
}

// One failed login: how it is provoked and what the session reports.
struct LoginFailure
{
    // Names the row and, after the generator below rewrites it, the test.
    const char* name;
    const char* email;
    const char* overrides;  // JSON for the server's parameters, may hold {origin} and {port}
    const char* fault;      // operation=plan
    const char* keyFailure; // VELTARIS_SOFT_AUTHENTICATOR_FAIL
    // The server is stopped before the login, so the connection is refused.
    bool serverStopped;
    size_t credentialBytes; // non-zero: the parameters list one credential of this size
    const char* message;    // may hold {origin}
    // Only the start of the thrown text is fixed; the transport's own text follows it.
    bool messageIsPrefix;
    // How many trace lines the key writes, 0 when it is never asked.
    size_t keyRequests;
    std::vector<std::pair<wxLogLevel, std::string>> log; // texts may hold {origin}
    // Left as nullptr, the server log is not checked.
    const char* serverLog = nullptr; // a line the server's log holds
};

void PrintTo(const LoginFailure& c, std::ostream* out) { *out << c.name; }

// The origin record written once the server's parameters are in hand, expanded with the base URL.
const char* const kOriginLine = "Origin: {origin}, rpName: localhost";

// The log expectations show where each failure stops. Rows with no records fail before the
// parameters are logged, rows with one record and no key request stop before the key, and the rest
// reach it. A credential of 511 bytes reaches the key while one of 512 bytes fails to decode, and
// the origin with two slashes keeps one slash, which makes it not plain.
const LoginFailure kLoginFailures[] = {
    {"unknown administrator", "nobody@veltaris.test", nullptr, nullptr, nullptr, false, 0,
     "User not found: nobody@veltaris.test", false, 0, {}},
    {"another status", "admin@veltaris.test", nullptr, "getAssertionParameters=status:503", nullptr, false, 0,
     "API error: error calling getAssertionParameters: Service Unavailable Error Code: 503", false, 0, {}},
    {"connection refused", "admin@veltaris.test", nullptr, nullptr, nullptr, true, 0,
     "Connection error - ensure that your internet connection works: ", true, 0, {}},
    {"key not registered", "stranger@veltaris.test", nullptr, nullptr, nullptr, false, 0,
     "The Tarnix used to log-in is not registered on the server.", false, 1,
     {{wxLOG_Message, kOriginLine}, {wxLOG_Error, "webauthn_assert_get returned: 5"}}},
    {"cancelled prompt", "admin@veltaris.test", nullptr, nullptr, "cancel", false, 0, "Failed to get assertion.", false, 1,
     {{wxLOG_Message, kOriginLine}, {wxLOG_Error, "webauthn_assert_get returned: 3"}}},
    {"server refuses the assertion", "forged@veltaris.test", nullptr, nullptr, nullptr, false, 0,
     "API error: error calling login: Unauthorized Error Code: 401", false, 1,
     {{wxLOG_Message, kOriginLine}, {wxLOG_Warning, "API error: error calling login: Unauthorized Error Code: 401"}},
     "login refused: signature does not verify"},
    {"connection lost at the login", "admin@veltaris.test", nullptr, "login=drop", nullptr, false, 0,
     "Connection error: The connection to the server was lost before its whole reply had arrived.", false, 1,
     {{wxLOG_Message, kOriginLine},
      {wxLOG_Warning, "Connection error: The connection to the server was lost before its whole reply had arrived."}}},
    {"origin ending in two slashes", "admin@veltaris.test", R"({"origin": "{origin}//"})", nullptr, nullptr, false, 0,
     "Refused the origin \"{origin}/\" of the server's reply: it is not a plain origin (scheme, host and an "
     "optional port).",
     false, 0, {{wxLOG_Message, "Origin: {origin}/, rpName: localhost"}}},
    {"credential of 512 bytes", "admin@veltaris.test", nullptr, nullptr, nullptr, false, 512,
     "Failed to decode credential.", false, 0, {{wxLOG_Message, kOriginLine}}},
    {"credential without one base64url character", "admin@veltaris.test", R"({"credentials": ["!abc"]})", nullptr,
     nullptr, false, 0, "Failed to add credential.", false, 0, {{wxLOG_Message, kOriginLine}}},
    {"credential of 511 bytes", "admin@veltaris.test", nullptr, nullptr, nullptr, false, 511,
     "The Tarnix used to log-in is not registered on the server.", false, 1,
     {{wxLOG_Message, kOriginLine}, {wxLOG_Error, "webauthn_assert_get returned: 5"}}},
};

class LoginFailureTest : public SessionTest, public testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailureTest, ReportsTheFailureAndKeepsNoToken)
{
    const LoginFailure& c = GetParam();
    // Placeholders in the overrides are expanded with the running server's base URL and port
    // before the JSON is parsed.
    std::string overrides = c.overrides ? Expand(c.overrides, BaseUrl(), Port()) : "";
    // A credential size replaces any other overrides with a list holding one credential that long,
    // built by Base64UrlOfBytes.
    if (c.credentialBytes != 0)
        overrides = "{\"credentials\": [\"" + Base64UrlOfBytes(c.credentialBytes, 0x5a) + "\"]}";
    if (!overrides.empty())
        SetOverrides(value::parse(overrides));
    if (c.fault)
    {
        const std::string fault = c.fault;
        // The fault text is split at the first '=', so "login=drop" becomes the operation login
        // and the plan drop.
        SetFault(fault.substr(0, fault.find('=')), fault.substr(fault.find('=') + 1));
    }
    if (c.keyFailure)
        setenv("VELTARIS_SOFT_AUTHENTICATOR_FAIL", c.keyFailure, 1);
    // This is read before the server may be stopped and released below, so the expected texts are
    // expanded with the running server's URL.
    const std::string origin = BaseUrl();
    if (c.serverStopped)
    {
        // After a stop that returns 0 and the reset, the login gets a refused connection, as the
        // row expects.
        EXPECT_EQ(m_server->stop(), 0);
        m_server.reset();
    }

    const std::string thrown = MessageOf([&] { m_session->Login(c.email); });
    // Messages are expanded with an empty port, since only {origin} occurs in them.
    const std::string expected = Expand(c.message, origin, "");
    if (c.messageIsPrefix)
    {
        // rfind from position 0 is a starts-with test.
        EXPECT_EQ(thrown.rfind(expected, 0), 0u) << thrown;
        EXPECT_GT(thrown.size(), expected.size()) << "the transport's own text follows";
    }
    else
    {
        EXPECT_EQ(thrown, expected);
    }
    // Every failure leaves the session without a token.
    EXPECT_FALSE(m_session->HasAuthorization());
    EXPECT_EQ(traceLines().size(), c.keyRequests);
    if (c.serverLog)
    {
        EXPECT_NE(ServerLog().find(c.serverLog), std::string::npos) << ServerLog();
    }

    // The record count must match exactly, so an extra warning or error fails the row.
    ASSERT_EQ(m_log->records.size(), c.log.size());
    for (size_t i = 0; i < c.log.size(); ++i)
    {
        EXPECT_EQ(m_log->records[i].level, c.log[i].first) << i;
        EXPECT_EQ(m_log->records[i].function, "VeltarisApiHelper::Login") << i;
        const std::string text = Expand(c.log[i].second, origin, "");
        // For a transport failure, the warning's text is the whole thrown message, whose tail
        // comes from the transport and cannot be listed in the table.
        const bool transportText = c.messageIsPrefix && c.log[i].first == wxLOG_Warning;
        EXPECT_EQ(m_log->records[i].text, transportText ? thrown : text) << i;
    }
}

// Row names become test names, and gtest allows only letters, digits and underscores, so spaces
// become underscores and hyphens are dropped.
INSTANTIATE_TEST_SUITE_P(Table, LoginFailureTest, testing::ValuesIn(kLoginFailures),
                         [](const testing::TestParamInfo<LoginFailure>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Replies that would have the key sign for another site, or put another
// origin or a forged challenge into the client data: each ends the login
// with a message naming the refused value before any key is asked.
struct ForeignReply
{
    const char* serverHost; // of the session's URL
    const char* overrides;  // may hold {origin} and {port}
    const char* refused;    // the value the message names, may hold {origin} and {port}
};

void PrintTo(const ForeignReply& c, std::ostream* out) { *out << c.serverHost << " " << c.overrides; }

class ForeignReplyTest : public SessionTest, public testing::WithParamInterface<ForeignReply> {};

TEST_P(ForeignReplyTest, NeverReachesTheKey)
{
    const ForeignReply& c = GetParam();
    // The session's URL gets the row's host, which the relying party ID is judged against.
    m_session->SetServerURL(UrlWithHost(c.serverHost));
    // The overrides are expanded before parsing, so {origin} and {port} come out as the running
    // server's.
    SetOverrides(value::parse(Expand(c.overrides, BaseUrl(), Port())));
    const std::string refused = Expand(c.refused, BaseUrl(), Port());

    const std::string thrown = MessageOf([&] { m_session->Login("admin@veltaris.test"); });
    // Each refusal message starts with "Refused the " and quotes the refused value as Quoted
    // writes it.
    EXPECT_EQ(thrown.rfind("Refused the ", 0), 0u) << thrown;
    EXPECT_NE(thrown.find(veltaris::session::Quoted(refused)), std::string::npos) << thrown;
    // No trace line and no login request show that the refusal came before the key and before any
    // login was sent.
    EXPECT_TRUE(traceLines().empty()) << "the key was asked";
    EXPECT_TRUE(Received("login").empty());
    EXPECT_FALSE(m_session->HasAuthorization());
}

// The rows cover IDs that are neither the server's host nor a parent of it, loopback names and
// addresses that do not stand in for one another, origins with paths, queries, user parts or other
// schemes, and challenges that would break out of the client data's JSON string. Some rows that
// change the relying party also give a matching origin, so the ID itself is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ForeignReplyTest,
    testing::Values(
        // Relying party IDs that are not the server's.
        ForeignReply{"localhost", R"({"rpId": "example.com"})", "example.com"},
        ForeignReply{"localhost", R"({"rpId": "evil-localhost"})", "evil-localhost"},
        ForeignReply{"localhost", R"({"rpId": "xlocalhost"})", "xlocalhost"},
        ForeignReply{"localhost", R"({"rpId": "app.localhost", "origin": "https://app.localhost:{port}"})",
                     "app.localhost"},
        ForeignReply{"localhost", R"({"rpId": "127.0.0.1", "origin": "https://127.0.0.1:{port}"})", "127.0.0.1"},
        ForeignReply{"localhost", R"({"rpId": ""})", ""},
        // An IP address host matches only itself.
        ForeignReply{"127.0.0.1", R"({"rpId": "localhost"})", "localhost"},
        ForeignReply{"127.0.0.1", R"({"rpId": "0.0.1", "origin": "https://127.0.0.1:{port}"})", "0.0.1"},
        ForeignReply{"127.0.0.1", R"({"rpId": "1", "origin": "https://127.0.0.1:{port}"})", "1"},
        // Origins that are not a plain origin of the relying party.
        ForeignReply{"localhost", R"({"origin": "https://example.com"})", "https://example.com"},
        ForeignReply{"localhost", R"({"origin": "https://evil-localhost:{port}"})", "https://evil-localhost:{port}"},
        ForeignReply{"localhost", R"({"origin": "{origin}/login"})", "{origin}/login"},
        ForeignReply{"localhost", R"({"origin": "{origin}?next=1"})", "{origin}?next=1"},
        ForeignReply{"localhost", R"({"origin": "https://admin@localhost:{port}"})", "https://admin@localhost:{port}"},
        ForeignReply{"localhost", R"({"origin": "ftp://localhost:{port}"})", "ftp://localhost:{port}"},
        ForeignReply{"localhost", R"({"origin": "{origin}\", \"type\": \"webauthn.create"})",
                     "{origin}\", \"type\": \"webauthn.create"},
        // Challenges that are not base64url text, also ones that would
        // change the client data.
        ForeignReply{"localhost", R"({"challenge": ""})", ""},
        ForeignReply{"localhost", R"({"challenge": "a+b/c=="})", "a+b/c=="},
        ForeignReply{"localhost", R"({"challenge": "abc\", \"origin\": \"https://example.com"})",
                     "abc\", \"origin\": \"https://example.com"},
        ForeignReply{"localhost", R"({"challenge": "ab\\cd"})", "ab\\cd"},
        ForeignReply{"localhost", R"({"challenge": "abcd\nefg"})", "abcd\nefg"}));

// A server that answers the login without a token does not log anyone in.
TEST_F(SessionTest, ALoginReplyWithoutATokenIsAFailure)
{
    // The canned body answers both requests, serving first as the parameters and then as a login
    // reply that has no token.
    testing_support::LoopbackServer server;
    const std::string origin = server.baseUrl(); // http on 127.0.0.1, which counts as this computer
    value reply = value::object();
    reply["challenge"] = value::string("q83vEjRWeJ-rze8SNFZ4mg");
    reply["origin"] = value::string(origin);
    reply["rpId"] = value::string("127.0.0.1");
    reply["credentials"] = value::array({value::string(m_ipKey.id_base64url)});
    testing_support::CannedReply canned;
    canned.body = reply.serialize(); // the parameters, and a login reply without token
    server.setReply(canned);
    // The session talks to this server instead of the reference one.
    m_session->SetServerURL(origin);

    EXPECT_EQ(MessageOf([&] { m_session->Login("admin@veltaris.test"); }),
              "The server's login reply holds no token.");
    EXPECT_FALSE(m_session->HasAuthorization());
    EXPECT_EQ(traceLines(), std::vector<std::string>{TraceLine("127.0.0.1", 0, hexOf(m_ipKey.id))});
    // Two requests arrive: the parameters, then the login, sent by POST.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].method, "POST");
}

} // namespace
} // namespace session_test
