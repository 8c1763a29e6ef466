// The checks that keep the key signing only for the session's server: the
// relying party ID, the origin and the challenge of the server's reply, and
// the client data text built from them.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <string>

#include "ChallengeCheck.h"
#include "ClientData.h"
#include "HostName.h"
#include "LoginParameterCheck.h"
#include "OriginCheck.h"
#include "QuotedText.h"
#include "RelyingPartyCheck.h"
#include "msg_exception.h"

using namespace veltaris::session;

namespace {

// One row of the relying party table: the ID the server names, the host of the session's URL,
// whether the ID passes, and for a refusal a piece of text the message must hold.
struct RelyingPartyCase
{
    const char* rpId;
    const char* serverHost;
    bool accepted;
    const char* reason; // a piece of the refusal text
};

// Lets gtest print a row as ID and host in failure output instead of raw bytes.
void PrintTo(const RelyingPartyCase& c, std::ostream* out) { *out << c.rpId << " for " << c.serverHost; }

class RelyingPartyTable : public testing::TestWithParam<RelyingPartyCase> {};

TEST_P(RelyingPartyTable, AcceptsOnlyTheServersHostOrARegistrableParent)
{
    const RelyingPartyCase c = GetParam();
    // The refusal is empty when the ID may be used for this host; otherwise it holds the message.
    const std::optional<std::string> refusal = RelyingPartyIdRefusal(c.rpId, c.serverHost);
    if (c.accepted)
    {
        // gtest builds the streamed message only when the check fails, so *refusal is read only
        // when it holds a value.
        EXPECT_FALSE(refusal) << *refusal;
        return;
    }
    ASSERT_TRUE(refusal);
    // Every refusal names the ID in its quoted form, so the check builds the same quoting with
    // Quoted.
    EXPECT_NE(refusal->find("relying party ID " + Quoted(c.rpId)), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
}

// Pieces of the three refusal texts; each failing row must produce the one it lists.
constexpr const char* kNotOurs = "neither the server's host";
constexpr const char* kPublic = "public suffix";
constexpr const char* kNoHost = "not a host name";

// Accepted rows show that case is ignored and that parents of the host that are not public
// suffixes pass, such as example.co.uk for login.example.co.uk. An IP address or localhost matches
// only the same text, and an empty server host refuses the ID.
INSTANTIATE_TEST_SUITE_P(
    Table, RelyingPartyTable,
    testing::Values(
        RelyingPartyCase{"example.com", "example.com", true, ""},
        RelyingPartyCase{"EXAMPLE.com", "example.COM", true, ""},
        RelyingPartyCase{"example.com", "login.example.com", true, ""},
        RelyingPartyCase{"example.com", "a.b.example.com", true, ""},
        RelyingPartyCase{"example.co.uk", "login.example.co.uk", true, ""},
        RelyingPartyCase{"veltaris.test", "enroll.veltaris.test", true, ""},
        RelyingPartyCase{"localhost", "localhost", true, ""},
        RelyingPartyCase{"127.0.0.1", "127.0.0.1", true, ""},
        RelyingPartyCase{"::1", "::1", true, ""},
        // A public suffix is shared by unrelated sites, also a private one
        // and the implicit rule for unlisted top-level names.
        RelyingPartyCase{"co.uk", "login.example.co.uk", false, kPublic},
        RelyingPartyCase{"com", "example.com", false, kPublic},
        RelyingPartyCase{"github.io", "veltaris.github.io", false, kPublic},
        RelyingPartyCase{"localhost", "app.localhost", false, kPublic},
        // Siblings, children, look-alikes and strangers.
        RelyingPartyCase{"other.example.com", "login.example.com", false, kNotOurs},
        RelyingPartyCase{"login.example.com", "example.com", false, kNotOurs},
        RelyingPartyCase{"evil-example.com", "example.com", false, kNotOurs},
        RelyingPartyCase{"example.com", "evil-example.com", false, kNotOurs},
        RelyingPartyCase{"xample.com", "example.com", false, kNotOurs},
        RelyingPartyCase{"example.com", "example.com.evil.org", false, kNotOurs},
        RelyingPartyCase{"bank.example", "example.com", false, kNotOurs},
        // An IP address matches only itself.
        RelyingPartyCase{"0.0.1", "127.0.0.1", false, kNoHost},
        RelyingPartyCase{"1", "127.0.0.1", false, kNoHost},
        RelyingPartyCase{"localhost", "127.0.0.1", false, kNotOurs},
        RelyingPartyCase{"127.0.0.1", "localhost", false, kNotOurs},
        RelyingPartyCase{"0.1", "10.0.0.1", false, kNoHost},
        RelyingPartyCase{"127.0.0.2", "127.0.0.1", false, kNotOurs},
        // Not host names at all.
        RelyingPartyCase{"", "example.com", false, kNoHost},
        RelyingPartyCase{"example.com.", "example.com", false, kNoHost},
        RelyingPartyCase{"*.example.com", "login.example.com", false, kNoHost},
        RelyingPartyCase{"example.com/", "example.com", false, kNoHost},
        RelyingPartyCase{"exa\"mple.com", "exa\"mple.com", false, kNoHost},
        RelyingPartyCase{"example.com\n", "example.com", false, kNoHost},
        RelyingPartyCase{"-example.com", "-example.com", false, kNoHost},
        // The session's server URL named no host.
        RelyingPartyCase{"example.com", "", false, kNotOurs}));

// One row of the origin table: the origin from the server's reply, the relying party ID it is
// judged against, the expected outcome and a piece of the refusal text.
struct OriginCase
{
    const char* origin;
    const char* rpId;
    bool accepted;
    const char* reason;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.origin << " for " << c.rpId; }

class OriginTable : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginTable, AcceptsOnlyAPlainOriginOfTheRelyingParty)
{
    const OriginCase c = GetParam();
    // OriginRefusal judges the origin against the relying party ID, not against the session's URL;
    // that pairing is RelyingPartyIdRefusal's job.
    const std::optional<std::string> refusal = OriginRefusal(c.origin, c.rpId);
    if (c.accepted)
    {
        EXPECT_FALSE(refusal) << *refusal;
        return;
    }
    ASSERT_TRUE(refusal);
    // The refused origin is quoted in the message as given.
    EXPECT_NE(refusal->find("origin " + Quoted(c.origin)), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
}

// The three reasons an origin is refused, each matched by a piece of its text.
constexpr const char* kNotPlain = "not a plain origin";
constexpr const char* kScheme = "scheme must be https";
constexpr const char* kHost = "host is neither the relying party";

INSTANTIATE_TEST_SUITE_P(
    Table, OriginTable,
    testing::Values(
        OriginCase{"https://example.com", "example.com", true, ""},
        OriginCase{"https://login.example.com:8443", "example.com", true, ""},
        OriginCase{"HTTPS://Login.Example.COM", "example.com", true, ""},
        OriginCase{"https://example.com:65535", "example.com", true, ""},
        OriginCase{"http://localhost:8080", "localhost", true, ""},
        OriginCase{"http://app.localhost:8080", "app.localhost", true, ""},
        OriginCase{"http://127.0.0.1:8080", "127.0.0.1", true, ""},
        OriginCase{"http://[::1]:8080", "::1", true, ""},
        OriginCase{"https://[::1]", "::1", true, ""},
        OriginCase{"https://127.0.0.1", "127.0.0.1", true, ""},
        // http only on this computer; no other scheme.
        OriginCase{"http://example.com", "example.com", false, kScheme},
        OriginCase{"http://10.0.0.1", "10.0.0.1", false, kScheme},
        OriginCase{"ftp://localhost", "localhost", false, kScheme},
        OriginCase{"javascript://example.com", "example.com", false, kScheme},
        // Nothing but scheme, host and port.
        OriginCase{"https://example.com/", "example.com", false, kNotPlain},
        OriginCase{"https://example.com/login", "example.com", false, kNotPlain},
        OriginCase{"https://example.com?x=1", "example.com", false, kNotPlain},
        OriginCase{"https://example.com#top", "example.com", false, kNotPlain},
        OriginCase{"https://user@example.com", "example.com", false, kNotPlain},
        OriginCase{"https://example.com@evil.org", "example.com", false, kNotPlain},
        OriginCase{"https://example.com:", "example.com", false, kNotPlain},
        OriginCase{"https://example.com:0", "example.com", false, kNotPlain},
        OriginCase{"https://example.com:65536", "example.com", false, kNotPlain},
        OriginCase{"https://example.com:443x", "example.com", false, kNotPlain},
        OriginCase{"https://example.com:44:3", "example.com", false, kNotPlain},
        OriginCase{"https://", "example.com", false, kNotPlain},
        OriginCase{"example.com", "example.com", false, kNotPlain},
        OriginCase{"https://[::1", "::1", false, kNotPlain},
        OriginCase{"https://[example.com]", "example.com", false, kNotPlain},
        OriginCase{"https://exa\"mple.com", "example.com", false, kNotPlain},
        OriginCase{"https://example.com\\", "example.com", false, kNotPlain},
        OriginCase{"https://example.com\r\nX: 1", "example.com", false, kNotPlain},
        OriginCase{"https://example.com ", "example.com", false, kNotPlain},
        // The host is the relying party or below it.
        OriginCase{"https://evil-example.com", "example.com", false, kHost},
        OriginCase{"https://example.com.evil.org", "example.com", false, kHost},
        OriginCase{"https://other.org", "example.com", false, kHost},
        OriginCase{"https://example.com", "login.example.com", false, kHost},
        OriginCase{"https://127.0.0.1", "localhost", false, kHost},
        OriginCase{"https://localhost", "127.0.0.1", false, kHost},
        OriginCase{"https://[::1]", "127.0.0.1", false, kHost}));

// One row of the challenge table: the text and whether it must pass. It uses std::string so that a
// row can hold an embedded NUL.
struct ChallengeCase
{
    std::string challenge;
    bool accepted;
};

// Prints the challenge through Quoted, the same form the refusal messages use.
void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << Quoted(c.challenge); }

class ChallengeTable : public testing::TestWithParam<ChallengeCase> {};

TEST_P(ChallengeTable, AcceptsOnlyBase64UrlText)
{
    const ChallengeCase c = GetParam();
    const std::optional<std::string> refusal = ChallengeRefusal(c.challenge);
    // !refusal is true exactly when the challenge passes, so this compares the outcome with the
    // row.
    EXPECT_EQ(!refusal, c.accepted);
    if (refusal)
    {
        // Every refused challenge gets this one message, with the value quoted.
        EXPECT_EQ(*refusal, "Refused the challenge " + Quoted(c.challenge) +
                                " of the server's reply: it is not base64url text.");
    }
}

// Unpadded base64url passes at lengths 4, 3 and 2. A length of 5 leaves one leftover character,
// which no byte count encodes, so YWJjZ fails. Padding, the + and / of standard base64, quotes,
// backslashes, whitespace, a NUL, non-ASCII bytes and the empty string all fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ChallengeTable,
    testing::Values(ChallengeCase{"YWJj", true}, ChallengeCase{"YWI", true}, ChallengeCase{"YQ", true},
                    ChallengeCase{"q83vEjRWeJ-rze8SNFZ4mqvN7xI0Vniaq83vEjRWeJo", true},
                    ChallengeCase{"", false}, ChallengeCase{"YWJjZ", false}, ChallengeCase{"YWJj=", false},
                    ChallengeCase{"YQ==", false}, ChallengeCase{"a+b/", false}, ChallengeCase{"ab\"c", false},
                    ChallengeCase{"ab\\c", false}, ChallengeCase{"ab\ncd", false},
                    ChallengeCase{std::string("ab\0c", 4), false}, ChallengeCase{"abc d", false},
                    ChallengeCase{"\xc3\xa9t\xc3\xa9", false}));

// RefuseForeignLoginParameters takes the session's URL, the relying party ID, the origin and the
// challenge. It throws msg_exception naming the first value it refuses.
TEST(LoginParameterCheck, NamesTheFirstRefusedValueAndAcceptsASoundReply)
{
    EXPECT_NO_THROW(RefuseForeignLoginParameters("https://login.example.com:8443/base", "example.com",
                                                 "https://login.example.com:8443", "YWJj"));
    // Returns the thrown text, or "accepted" when nothing was thrown, so each case is one
    // comparison.
    const auto refusalOf = [](const char* url, const char* rpId, const char* origin, const char* challenge) {
        try
        {
            RefuseForeignLoginParameters(url, rpId, origin, challenge);
        }
        catch (const msg_exception& e)
        {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // The relying party is judged against the host of the session's URL,
    // whatever case it is written in.
    EXPECT_EQ(refusalOf("HTTPS://LOGIN.EXAMPLE.COM", "example.com", "https://example.com", "YWJj"), "accepted");
    // The URL's host example.org is neither example.com nor below it, so the relying party is
    // refused.
    EXPECT_NE(refusalOf("https://example.org", "example.com", "https://example.com", "YWJj")
                  .find("relying party ID \"example.com\""),
              std::string::npos);
    // Both the origin and the challenge are wrong here and the message names the origin, so the
    // origin is checked before the challenge.
    EXPECT_NE(refusalOf("https://example.com", "example.com", "https://example.org", "!")
                  .find("origin \"https://example.org\""),
              std::string::npos);
    // With the origin sound, the bad challenge is the value named.
    EXPECT_NE(refusalOf("https://example.com", "example.com", "https://example.com", "!").find("challenge \"!\""),
              std::string::npos);
    // A URL with no host leaves nothing to match, so the relying party is refused.
    EXPECT_NE(refusalOf("not a url", "example.com", "https://example.com", "YWJj").find("relying party ID"),
              std::string::npos);
    // The bracketed IPv6 host of the URL is matched to the ID ::1, which is written without
    // brackets.
    EXPECT_EQ(refusalOf("https://[::1]:8443", "::1", "https://[::1]:8443", "YWJj"), "accepted");
}

// An address with text after a NUL byte is no address: the system's parser
// would stop at the NUL and take the rest for nothing.
TEST(OriginNul, AnAddressFollowedByANulIsRefused)
{
    // The explicit lengths keep the embedded NUL and the bytes after it; built from the literal
    // alone, the string would end at the NUL.
    const std::string v4("127.0.0.1\0.evil.example", 24);
    const std::string v6("::1\0x", 5);
    EXPECT_TRUE(OriginRefusal("https://" + v4, v4));
    EXPECT_TRUE(OriginRefusal("http://" + v4 + ":8080", v4));
    EXPECT_TRUE(OriginRefusal("http://[" + v6 + "]", v6));
    EXPECT_TRUE(RelyingPartyIdRefusal(v4, v4));
    // IsIpAddress and IsLoopbackHost must judge the whole string, not just the text before the
    // NUL.
    EXPECT_FALSE(IsIpAddress(v4));
    EXPECT_FALSE(IsIpAddress(v6));
    EXPECT_FALSE(IsLoopbackHost(v4));
    // Even a lone trailing NUL makes localhost fail.
    EXPECT_FALSE(IsLoopbackHost(std::string("localhost\0", 10)));
    // The same address without the NUL is accepted, so the refusals above come from the NUL.
    EXPECT_FALSE(OriginRefusal("https://127.0.0.1", "127.0.0.1"));
}

TEST(ClientData, IsTheFixedTextWithTheValuesAsTheyAre)
{
    // ClientDataText gives no value when a value cannot go into the text unchanged; both values
    // here are plain.
    const std::optional<std::string> text = ClientDataText("YWJj-_", "https://localhost:8443");
    ASSERT_TRUE(text);
    // The members come in the order challenge, origin, type, with the fixed spacing shown, and the
    // values are inserted without escaping.
    EXPECT_EQ(*text, "{ \"challenge\": \"YWJj-_\", \"origin\": \"https://localhost:8443\", \"type\": \"webauthn.get\" }");
    // Read back by a JSON parser, the text holds exactly the three values.
    const web::json::value json = web::json::value::parse(*text);
    // Three members means nothing in the values added a member of its own.
    EXPECT_EQ(json.size(), 3u);
    const auto member = [&json](const char* name) {
        // cpprest's string type differs by platform, so names and values are converted to and from
        // UTF-8 around the lookup.
        return utility::conversions::to_utf8string(json.at(utility::conversions::to_string_t(name)).as_string());
    };
    EXPECT_EQ(member("challenge"), "YWJj-_");
    EXPECT_EQ(member("origin"), "https://localhost:8443");
    EXPECT_EQ(member("type"), "webauthn.get");
}

TEST(ClientData, RefusesEveryValueThatWouldNeedEscaping)
{
    // Quotes, backslashes, control bytes, 0x7f and NUL are all refused in either argument. The
    // long value shows why: unescaped, it would close the string and add a type member of its own.
    for (const std::string& bad : {std::string("a\"b"), std::string("a\\b"), std::string("a\nb"), std::string("\t"),
                                   std::string(1, '\x01'), std::string(1, '\x1f'), std::string(1, '\x7f'),
                                   std::string("x\", \"type\": \"webauthn.create"), std::string("a\0b", 3)})
    {
        EXPECT_FALSE(ClientDataText(bad, "https://localhost")) << Quoted(bad);
        EXPECT_FALSE(ClientDataText("YWJj", bad)) << Quoted(bad);
    }
    // Other printable text and UTF-8 pass unchanged.
    EXPECT_TRUE(ClientDataText("a/b:c", "https://\xc3\xa9.example"));
    // Well-formed multi-byte UTF-8 passes as the challenge argument here even though
    // ChallengeRefusal refuses non-ASCII, so ClientDataText checks only what the text itself
    // needs.
    EXPECT_TRUE(ClientDataText("\xe2\x82\xac\xf0\x9f\x94\x91\xed\x9f\xbf\xf4\x8f\xbf\xbf", "https://localhost"));
}

// Bytes that are not UTF-8 would make text that no JSON parser reads.
TEST(ClientData, RefusesValuesThatAreNotUtf8)
{
    // Each is a byte sequence that is not well-formed UTF-8; each is tried as the challenge and
    // inside the origin.
    for (const std::string& bad : {std::string("\xff"), std::string("a\xc3"), std::string("\xc0\xaf"),
                                   std::string("\xe0\x80\xaf"), std::string("\xed\xa0\x80"),
                                   std::string("\xf4\x90\x80\x80"), std::string("\x80"), std::string("\xe2\x82")})
    {
        EXPECT_FALSE(ClientDataText(bad, "https://localhost")) << Quoted(bad);
        EXPECT_FALSE(ClientDataText("YWJj", "https://" + bad)) << Quoted(bad);
    }
}

TEST(ClientData, OnlyOneTrailingSlashIsRemovedFromTheOrigin)
{
    // Only a single '/' at the very end is cut, so a double slash keeps one slash.
    EXPECT_EQ(OriginWithoutTrailingSlash("https://localhost:8443/"), "https://localhost:8443");
    EXPECT_EQ(OriginWithoutTrailingSlash("https://localhost:8443//"), "https://localhost:8443/");
    EXPECT_EQ(OriginWithoutTrailingSlash("https://localhost:8443"), "https://localhost:8443");
    // "/" and the empty string both give the empty string.
    EXPECT_EQ(OriginWithoutTrailingSlash("/"), "");
    EXPECT_EQ(OriginWithoutTrailingSlash(""), "");
}

} // namespace
