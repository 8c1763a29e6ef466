// The session's server operations against the reference server: bearer
// token and cookie handling, the user lookup, the certificate operations and
// the error mapping with its log records.
#include <gtest/gtest.h>

#include <cpprest/asyncrt_utils.h>

#include "LoopbackServer.h"
#include "certificate_request.h"
#include "session_fixture.h"

namespace session_test {
namespace {

using web::json::value;

TEST_F(SessionTest, BeforeAnyLoginEveryCallWarnsAndSendsNoAuthorization)
{
    // Each of the first three calls throws the server's 401 mapped into API-error text. The
    // certificate call instead throws its fixed text.
    EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("mia@veltaris.test"); }),
              "The server's user list could not be read: API error: error calling listUsers: Unauthorized Error "
              "Code: 401");
    EXPECT_EQ(MessageOf([&] { m_session->GetCSRParams(UidOf("mia@veltaris.test")); }),
              "API error: error calling csrParameters: Unauthorized Error Code: 401");
    EXPECT_EQ(MessageOf([&] { m_session->UploadCSR("mia@veltaris.test", "Y3Ny"); }),
              "API error: error calling uploadCSR: Unauthorized Error Code: 401");
    EXPECT_EQ(MessageOf([&] { m_session->GetCert(UidOf("mia@veltaris.test")); }),
              "Unable to retrieve user certificate from the server");

    // There is one warning per call, made at the point where the session sets the authorization
    // header, so four calls give four warnings.
    const std::vector<CapturedRecord> warnings = m_log->Starting("Jwt is empty.");
    ASSERT_EQ(warnings.size(), 4u);
    for (const CapturedRecord& record : warnings)
    {
        EXPECT_EQ(record.level, wxLOG_Warning);
        EXPECT_EQ(record.function, "VeltarisApiHelper::SetAuthorization");
    }
    // Every call reached the server, so an empty token still produces a request; it just carries
    // no Authorization header.
    const std::vector<value> received = Received();
    ASSERT_EQ(received.size(), 4u);
    for (const value& request : received)
    {
        EXPECT_EQ(request.at("authorization").as_string(), "absent") << request.serialize();
        EXPECT_EQ(request.at("status").as_integer(), 401);
    }
}

TEST_F(SessionTest, AfterLoginTheBearerGoesWithEveryCallAndNoWarning)
{
    LogIn();
    // In sorted order this user is on page 2, so the walk requests pages 0, 1 and 2.
    EXPECT_EQ(m_session->GetUserUUID("zed@veltaris.test"), UidOf("zed@veltaris.test"));
    EXPECT_TRUE(m_log->Starting("Jwt is empty.").empty());
    const std::vector<value> pages = Received("listUsers");
    // Sorted by e-mail, three to a page: Bob anna carl | dan eve mia | zed.
    ASSERT_EQ(pages.size(), 3u);
    for (int page = 0; page < 3; ++page)
    {
        // The pages are requested in order, and the query always asks the server to sort by
        // e-mail.
        EXPECT_EQ(pages[page].at("target").as_string(), "/api/v1/users?page=" + std::to_string(page) + "&sort=email");
        EXPECT_EQ(pages[page].at("authorization").as_string(), "issued");
        EXPECT_EQ(pages[page].at("status").as_integer(), 200);
    }
}

TEST_F(SessionTest, TheServersCookieGoesBackVerbatim)
{
    const std::string setCookie = "VELTARIS_SESSION=" + kCookieId + "; Path=/; HttpOnly; Secure";
    LogIn();
    m_session->GetUserUUID("Bob@veltaris.test");
    const std::vector<value> received = Received();
    // This user is on page 0, so the lookup needs only one listUsers request.
    ASSERT_EQ(received.size(), 3u); // getAssertionParameters, login, listUsers
    EXPECT_FALSE(received[0].has_field("cookie")) << "nothing was set before the first reply";
    // The whole Set-Cookie value, attributes included, goes back in the Cookie header.
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i].at("cookie").as_string(), setCookie) << received[i].serialize();
}

// A plain HTTP server whose replies the test chooses shows that only another
// Set-Cookie replaces the stored one.
TEST(SessionCookie, IsReplacedOnlyByAnotherSetCookie)
{
    // The loopback server answers every request with the canned reply currently set.
    testing_support::LoopbackServer server;
    VeltarisApiHelper session;
    session.SetServerURL(server.baseUrl());
    testing_support::CannedReply reply;
    // An empty first page ends the walk, so each lookup makes exactly one request.
    reply.body = R"({"data": [], "pageNumber": 0})";

    // Runs one lookup and returns the Cookie header of the single request it made, or "(none)" if
    // there was none.
    const auto cookieOfNextRequest = [&]() {
        const size_t before = server.requests().size();
        session.GetUserUUID("nobody@veltaris.test");
        const std::vector<testing_support::RecordedRequest> requests = server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back().hasHeader("Cookie") ? requests.back().header("Cookie") : std::string("(none)");
    };

    reply.headers["Set-Cookie"] = "first=1; Path=/base; HttpOnly";
    server.setReply(reply);
    // The first request goes out before any reply has arrived, so it has no cookie; its reply then
    // stores "first".
    EXPECT_EQ(cookieOfNextRequest(), "(none)");
    reply.headers.clear();
    server.setReply(reply);
    EXPECT_EQ(cookieOfNextRequest(), "first=1; Path=/base; HttpOnly");
    // A reply without Set-Cookie leaves the stored cookie unchanged.
    EXPECT_EQ(cookieOfNextRequest(), "first=1; Path=/base; HttpOnly");
    // The lowercase header name still counts as Set-Cookie.
    reply.headers["set-cookie"] = "second=2";
    server.setReply(reply);
    // The request whose reply brings "second" still carries "first"; the new cookie shows up only
    // on the next request.
    EXPECT_EQ(cookieOfNextRequest(), "first=1; Path=/base; HttpOnly");
    EXPECT_EQ(cookieOfNextRequest(), "second=2");
}

TEST_F(SessionTest, AnAddressDifferingOnlyInCaseWalksAllPagesAndFindsNobody)
{
    LogIn();
    // Matching is exact: this address is found on page 0 after one request.
    EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), UidOf("Bob@veltaris.test"));
    EXPECT_EQ(Received("listUsers").size(), 1u);
    // A difference in case or a trailing space means no user matches. The lookup then returns an
    // empty ID without throwing and without logging.
    for (const char* email : {"bob@veltaris.test", "ZED@veltaris.test", "zed@veltaris.test "})
        EXPECT_EQ(m_session->GetUserUUID(email), "") << email;
    // Each of the three walked pages 0 to 3, the last one empty.
    EXPECT_EQ(Received("listUsers").size(), 1u + 3 * 4);
    EXPECT_TRUE(m_log->records.empty());
}

// Covers a full round trip: the user's CSR parameters come from the seed, the CSR is uploaded, and
// the certificate issued for it is fetched back.
TEST_F(SessionTest, ParametersUploadAndCertificateOfAUser)
{
    LogIn();
    const std::string uid = m_session->GetUserUUID("eve@veltaris.test");
    ASSERT_EQ(uid, UidOf("eve@veltaris.test"));
    const auto parameters = m_session->GetCSRParams(uid);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->getAlias(), "alias-eve");
    EXPECT_EQ(parameters->getDn(), "CN=eve,O=Veltaris LTD,C=GB");

    const CertificateRequest request = NewCertificateRequest("CN=whatever");
    const std::string pem = request.pem;
    // The PEM text itself is sent as standard base64.
    m_session->UploadCSR("eve@veltaris.test",
                         utility::conversions::to_base64(std::vector<unsigned char>(pem.begin(), pem.end())));
    const std::string certificate = m_session->GetCert(uid);
    // rfind with position 0 checks only for a match at the start, so this asserts that the
    // certificate begins with the PEM header.
    EXPECT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
    // CheckIssuedCertificate returns an empty string when the certificate satisfies every check it
    // makes.
    EXPECT_EQ(CheckIssuedCertificate(certificate, request, CaFile(), "eve"), "");
    EXPECT_TRUE(m_log->records.empty());
}

TEST_F(SessionTest, AMissingCertificateGivesTheFixedText)
{
    LogIn();
    // No CSR was uploaded for this user, so the server answers 404.
    EXPECT_EQ(MessageOf([&] { m_session->GetCert(UidOf("dan@veltaris.test")); }),
              "Unable to retrieve user certificate from the server");
    // The caller sees only the fixed text, while the server's error goes to a single Message-level
    // record.
    ASSERT_EQ(m_log->records.size(), 1u);
    EXPECT_EQ(m_log->records[0].level, wxLOG_Message);
    EXPECT_EQ(m_log->records[0].text, "API error: error calling showCertificate: Not Found Error Code: 404");
    EXPECT_EQ(m_log->records[0].function, "VeltarisApiHelper::GetCert");
}

// How each operation reports a server error (an injected status) and a
// broken connection (the server hangs up in the middle of its reply).
struct MappingCase
{
    // The operation name selects both the fault target and, through Call, which session method
    // runs.
    const char* operation; // the server's operation name
    const char* fault;
    const char* thrown;    // the message, or "" when the call returns normally
    bool thrownIsPrefix;
    // A level of 0 means the call must leave no log record at all.
    wxLogLevel level;      // of the one record; 0: no record
    const char* logged;    // its text, or its start when thrownIsPrefix
    const char* function;
};

void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.operation << " " << c.fault; }

constexpr wxLogLevel kNoLog = 0;

// The server's reply breaks off after its head, before the body it announced.
const char* const kConnectionLost =
    "Connection error: The connection to the server was lost before its whole reply had arrived.";

// From the rows: the user lookup and the parameters call log a Warning with the same text they
// throw, and the upload logs nothing. For a status error, the certificate call throws its fixed
// text but logs the API error at Message level. For a dropped connection, every operation throws
// the connection text.
const MappingCase kMappingCases[] = {
    {"listUsers", "status:503",
     "The server's user list could not be read: API error: error calling listUsers: Service Unavailable Error Code: 503",
     false, wxLOG_Warning,
     "The server's user list could not be read: API error: error calling listUsers: Service Unavailable Error Code: 503",
     "VeltarisApiHelper::GetUserUUID"},
    {"listUsers", "drop", kConnectionLost, false, wxLOG_Warning, kConnectionLost, "VeltarisApiHelper::GetUserUUID"},
    {"csrParameters", "status:503", "API error: error calling csrParameters: Service Unavailable Error Code: 503",
     false, wxLOG_Warning, "API error: error calling csrParameters: Service Unavailable Error Code: 503",
     "VeltarisApiHelper::GetCSRParams"},
    {"csrParameters", "drop", kConnectionLost, false, wxLOG_Warning, kConnectionLost,
     "VeltarisApiHelper::GetCSRParams"},
    {"uploadCSR", "status:409", "API error: error calling uploadCSR: Conflict Error Code: 409", false, kNoLog, "", ""},
    {"uploadCSR", "drop", kConnectionLost, false, kNoLog, "", ""},
    {"showCertificate", "status:503", "Unable to retrieve user certificate from the server", false, wxLOG_Message,
     "API error: error calling showCertificate: Service Unavailable Error Code: 503", "VeltarisApiHelper::GetCert"},
    {"showCertificate", "drop", kConnectionLost, false, wxLOG_Warning, kConnectionLost, "VeltarisApiHelper::GetCert"},
};

class MappingTest : public SessionTest, public testing::WithParamInterface<MappingCase> {};

// Maps a server operation name to the session method that triggers it. Any name not listed falls
// through to GetCert.
std::string Call(VeltarisApiHelper& session, const std::string& operation)
{
    const std::string uid = UidOf("eve@veltaris.test");
    if (operation == "listUsers")
        return session.GetUserUUID("eve@veltaris.test");
    if (operation == "csrParameters")
        return session.GetCSRParams(uid)->getAlias();
    if (operation == "uploadCSR")
    {
        session.UploadCSR("eve@veltaris.test", "Y3Ny");
        return "uploaded";
    }
    return session.GetCert(uid);
}

TEST_P(MappingTest, TurnsServerAndTransportFailuresIntoTheOperationsText)
{
    const MappingCase c = GetParam();
    LogIn();
    // The fault is set after LogIn, so the login requests are not affected by it.
    SetFault(c.operation, c.fault);
    std::string thrown;
    try
    {
        const std::string result = Call(*m_session, c.operation);
        EXPECT_EQ(result, "") << "only the user lookup returns normally, with an empty ID";
    }
    catch (const msg_exception& e)
    {
        // If nothing is thrown, thrown stays empty, which matches rows whose expected message is
        // "".
        thrown = e.what();
    }
    if (c.thrownIsPrefix)
    {
        // In prefix mode the thrown text must start with the row's text and also be longer than
        // it.
        EXPECT_EQ(thrown.rfind(c.thrown, 0), 0u) << thrown;
        EXPECT_GT(thrown.size(), std::string(c.thrown).size()) << "the transport's own text follows";
    }
    else
    {
        EXPECT_EQ(thrown, c.thrown);
    }
    if (c.level == kNoLog)
    {
        EXPECT_TRUE(m_log->records.empty());
        return;
    }
    ASSERT_EQ(m_log->records.size(), 1u);
    EXPECT_EQ(m_log->records[0].level, c.level);
    EXPECT_EQ(m_log->records[0].function, c.function);
    if (c.thrownIsPrefix)
        EXPECT_EQ(m_log->records[0].text, thrown);
    else
        EXPECT_EQ(m_log->records[0].text, c.logged);
}

INSTANTIATE_TEST_SUITE_P(Table, MappingTest, testing::ValuesIn(kMappingCases));

TEST_F(SessionTest, ARefusedConnectionIsAConnectionError)
{
    LogIn();
    // After the server is stopped, every operation fails to connect.
    m_server->stop();
    for (const char* operation : {"listUsers", "csrParameters", "uploadCSR", "showCertificate"})
    {
        const std::string thrown = MessageOf([&] { Call(*m_session, operation); });
        EXPECT_EQ(thrown.rfind("Connection error: ", 0), 0u) << operation << ": " << thrown;
    }
    // Consistent with the mapping table, the upload is the only operation that does not log its
    // connection error.
    EXPECT_EQ(m_log->Starting("Connection error: ").size(), 3u) << "all but the upload log it";
    // With m_server null, TearDown skips its stop check and its scan of the server's log.
    m_server.reset();
}

// A server whose page numbers repeat, go back, reach the largest number or
// are missing cannot keep the lookup going; the lookup fails with a message
// instead of reporting the user as unknown.
TEST_F(SessionTest, TheUserLookupEndsWhateverPageNumbersTheServerSends)
{
    LogIn();
    const struct
    {
        const char* fault;
        const char* message;
    } cases[] = {
        {"page-number:repeat", "The server's user list repeated page 0."},
        {"page-number:back", "The server's user list went back to page -1 when page 1 was asked for."},
        {"page-number:max", "The server's user list has no page after page 2147483647."},
        {"page-number:missing", "The server's user list sent page 0 without a page number."},
    };
    for (const auto& c : cases)
    {
        // Each SetFault call replaces the listUsers plan left by the previous case.
        SetFault("listUsers", c.fault);
        // Clears the server's record of requests, so the count below covers only this case.
        Control().send("DELETE", "/control/requests", std::nullopt);
        EXPECT_EQ(MessageOf([&] { m_session->GetUserUUID("zed@veltaris.test"); }), c.message) << c.fault;
        // The faulty number stops the walk after at most two pages.
        EXPECT_LE(Received("listUsers").size(), 2u) << c.fault;
        // A user on the first page is found all the same.
        EXPECT_EQ(m_session->GetUserUUID("Bob@veltaris.test"), UidOf("Bob@veltaris.test")) << c.fault;
    }
}

} // namespace
} // namespace session_test
