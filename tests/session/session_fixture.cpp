/*
 * Builds one isolated environment per test and the helpers the session tests call. SetUp starts
 * the software key, adds two more credentials, writes a seed of seven users and six administrators
 * whose credentials match, are missing or are mismatched, starts the reference server over HTTPS
 * with the canary token and cookie, and only then creates the recording log and the session
 * pointed at the server. TearDown takes these down in reverse order and scans every log record and
 * the server's log for the two canaries. The other helpers talk to the server's control endpoints
 * to inject faults and read what the server received.
 */
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base64url.h"
#include "seed_entries.h"

namespace session_test {
namespace {

using refserver_test::AdministratorEntry;
using refserver_test::CredentialEntry;
using refserver_test::SharedCaDirectory;
using web::json::value;

// Derives every field from the address's local part. For an address whose local part is eve, this
// gives the name "Name of eve", the alias "alias-eve" and a DN starting "CN=eve". The uid comes
// from UidOf, so tests can predict what a lookup returns.
value Users()
{
    std::vector<value> users;
    for (const std::string& email : SeededEmails())
    {
        // With no '@' in the address, find returns npos and the whole address is used as the name.
        const std::string name = email.substr(0, email.find('@'));
        value user = value::object();
        user["uid"] = value::string(UidOf(email));
        user["email"] = value::string(email);
        user["name"] = value::string("Name of " + name);
        user["alias"] = value::string("alias-" + name);
        user["dn"] = value::string("CN=" + name + ",O=Veltaris LTD,C=GB");
        users.push_back(user);
    }
    return value::array(users);
}

} // namespace

const std::vector<std::string>& SeededEmails()
{
    // The seed order is left unsorted on purpose, and one address starts with a capital letter.
    // The server sorts by address, and the capital sorts before every lowercase letter, so three
    // to a page gives pages of three, three and one users.
    static const std::vector<std::string> emails = {"mia@veltaris.test",  "carl@veltaris.test", "zed@veltaris.test",
                                                    "anna@veltaris.test", "Bob@veltaris.test",  "eve@veltaris.test",
                                                    "dan@veltaris.test"};
    return emails;
}

// The buffer of size*2+4 characters is well above the base64 length of size bytes. For example, 32
// bytes get a 68-character buffer, while even padded base64 needs only 44. capacity goes in as the
// buffer's size, and the value the encoder leaves in it is used to trim the text.
std::string Base64UrlOfBytes(size_t size, unsigned char fill)
{
    const std::vector<unsigned char> bytes(size, fill);
    std::string text(size * 2 + 4, '\0');
    size_t capacity = text.size();
    EXPECT_EQ(base64url_encode(bytes.data(), bytes.size(), text.data(), &capacity), 0);
    text.resize(capacity);
    return text;
}

// The credential ID is 32 bytes all set to the same value.
std::string StrangerCredentialId() { return Base64UrlOfBytes(32, 0x42); }

// The base fixture's SetUp must run first, because credential_ and addCredential depend on the key
// it starts.
void SessionTest::SetUp()
{
    SoftKeyFixture::SetUp();
    m_otherKey = addCredential("other.example");
    m_ipKey = addCredential("127.0.0.1");

    const value key = CredentialEntry(credential_.id_base64url, credential_.public_key_pem);
    value seed = value::object();
    // With seven users and pageSize 3, pages 0 to 2 hold users and page 3 is the first empty page.
    seed["pageSize"] = 3;
    seed["rpId"] = value::string("localhost");
    seed["users"] = Users();
    // The three plain administrators share the key's own credential and differ only in the
    // user-verification setting, which is unset, true or false.
    seed["administrators"] = value::array({
        AdministratorEntry("admin@veltaris.test", key, std::nullopt),
        AdministratorEntry("uv@veltaris.test", key, true),
        AdministratorEntry("nouv@veltaris.test", key, false),
        // Registered on the server, but the key holds no such credential.
        AdministratorEntry("stranger@veltaris.test",
                      CredentialEntry(StrangerCredentialId(), credential_.public_key_pem), std::nullopt),
        // The key's credential ID with another key's public key: the server
        // refuses every assertion.
        AdministratorEntry("forged@veltaris.test",
                      CredentialEntry(credential_.id_base64url, m_otherKey.public_key_pem), std::nullopt),
        AdministratorEntry("ip@veltaris.test", CredentialEntry(m_ipKey.id_base64url, m_ipKey.public_key_pem),
                      std::nullopt),
    });
    // The seed file lives in a temporary directory that stays alive until TearDown, after the
    // server started on it has been stopped.
    m_seedDir = std::make_unique<refserver_test::TempDir>();
    refserver_test::writeText(m_seedDir->file("seed.json"), seed.serialize());
    m_server = std::make_unique<refserver_test::ServerProcess>(std::vector<std::string>{
        "--seed", m_seedDir->file("seed.json"), "--https", "--ca-dir", SharedCaDirectory().path(), "--url-host",
        "localhost", "--token", kToken, "--cookie", kCookieId});
    // The last argument 1 overwrites any existing value, so the process's TLS verification uses
    // the shared CA that issued the server's certificate.
    setenv("SSL_CERT_FILE", CaFile().c_str(), 1);

    // The log is installed before the session is created, so anything the session logs from its
    // construction onward lands in `all`.
    m_log = std::make_unique<RecordingLog>();
    m_session = std::make_unique<VeltarisApiHelper>();
    // The result is ignored; the only thing that matters here is the server URL the session is set
    // to.
    m_session->SetServerURL(BaseUrl());
}

// The session is destroyed first, so any records it makes while going away are in `all` before the
// canary scan.
void SessionTest::TearDown()
{
    m_session.reset();
    for (const CapturedRecord& record : m_log->all)
    {
        EXPECT_EQ(record.text.find(kToken), std::string::npos) << "bearer token logged: " << record.text;
        EXPECT_EQ(record.text.find(kCookieId), std::string::npos) << "cookie logged: " << record.text;
    }
    m_log.reset();
    // m_server can already be null, because a test may stop and reset the server itself.
    if (m_server)
    {
        EXPECT_EQ(m_server->stop(), 0) << m_server->log();
        const std::string serverLog = m_server->log();
        EXPECT_EQ(serverLog.find(kToken), std::string::npos);
        EXPECT_EQ(serverLog.find(kCookieId), std::string::npos);
    }
    m_server.reset();
    m_seedDir.reset();
    SoftKeyFixture::TearDown();
}

std::string SessionTest::Port() const { return BaseUrl().substr(BaseUrl().rfind(':') + 1); }

std::string SessionTest::CaFile() const { return SharedCaDirectory().file("ca.pem"); }

void SessionTest::SetOverrides(const value& overrides)
{
    // A failed ASSERT here ends only this helper; the calling test records the failure and goes
    // on.
    const refserver_test::Answer answer = Control().post("/control/assertion-parameters", overrides);
    ASSERT_EQ(answer.status, 200) << answer.body;
}

void SessionTest::SetFault(const std::string& operation, const std::string& plan)
{
    value faults = value::object();
    // An empty plan is sent as JSON null, not as an empty string. Each call sends a single
    // operation, for example {"listUsers": "status:503"}.
    faults[operation] = plan.empty() ? value::null() : value::string(plan);
    const refserver_test::Answer answer = Control().post("/control/faults", faults);
    ASSERT_EQ(answer.status, 200) << answer.body;
}

std::vector<value> SessionTest::Received() const
{
    // Returns every request the server recorded since it started or since its record was last
    // cleared, oldest first.
    return refserver_test::RecordedRequests(Control());
}

std::vector<value> SessionTest::Received(const std::string& operation) const
{
    // Returns only the recorded requests for the named server operation, for example "listUsers".
    return refserver_test::RecordedRequests(Control(), operation);
}

void SessionTest::LogIn()
{
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    ASSERT_TRUE(m_session->HasAuthorization());
    // Clear empties only `records`. `all` keeps the login's records, so TearDown still scans them
    // for the canaries.
    m_log->Clear();
}

} // namespace session_test
