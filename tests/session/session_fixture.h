#pragma once
// One reference server over HTTPS per test, seeded with administrators whose
// credentials live in the test's software key, and a session pointed at it.
// Every test ends with the check that neither the bearer token nor the
// session cookie reached a log record or the server's log.
#include <cpprest/json.h>

#include <memory>
#include <string>
#include <vector>

#include "VeltarisApiHelper.h"
#include "http_helper.h"
#include "recording_log.h"
#include "server_process.h"
#include "soft_key_fixture.h"

namespace session_test {

// The server's bearer token and session ID, known to the test so that it can
// look for them.
inline const std::string kToken = "canary-bearer-3f9a0c5d71e2";
inline const std::string kCookieId = "canary-cookie-b84e62d0";

// The users, in the (unsorted) order of the seed; three to a page.
const std::vector<std::string>& SeededEmails();
inline std::string UidOf(const std::string& email) { return "uid-" + email; }

class SessionTest : public SoftKeyFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string BaseUrl() const { return m_server->baseUrl(); }
    std::string Port() const;
    // The session's URL with another host for the same server.
    std::string UrlWithHost(const std::string& host) const { return "https://" + host + ":" + Port(); }
    refserver_test::Http Control() const { return refserver_test::Http(BaseUrl()); }

    void SetOverrides(const web::json::value& overrides);
    void SetFault(const std::string& operation, const std::string& plan);
    // What the server received from clients so far, oldest first.
    std::vector<web::json::value> Received() const;
    std::vector<web::json::value> Received(const std::string& operation) const;
    std::string ServerLog() const { return m_server->log(); }
    std::string CaFile() const;

    // Logs the plain administrator in and forgets the records it made.
    void LogIn();
    // The text of the msg_exception that `call` throws, or "no exception".
    template <typename Call>
    static std::string MessageOf(Call call);

    SoftCredential m_otherKey;  // held by the key for another relying party
    SoftCredential m_ipKey;     // held by the key for 127.0.0.1
    std::unique_ptr<refserver_test::TempDir> m_seedDir;
    std::unique_ptr<refserver_test::ServerProcess> m_server;
    std::unique_ptr<RecordingLog> m_log;
    std::unique_ptr<VeltarisApiHelper> m_session;
};

template <typename Call>
std::string SessionTest::MessageOf(Call call)
{
    try
    {
        call();
    }
    catch (const msg_exception& e)
    {
        return e.what();
    }
    return "no exception";
}

// A 32-byte credential ID that no key holds, base64url.
std::string StrangerCredentialId();
// `size` bytes as base64url text.
std::string Base64UrlOfBytes(size_t size, unsigned char fill);

} // namespace session_test
