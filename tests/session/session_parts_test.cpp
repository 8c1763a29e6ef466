// The session's small parts: origin comparison of server URLs, the user-list
// walk, texts for messages and log records, and the base64url text.
#include <gtest/gtest.h>

#include <cpprest/asyncrt_utils.h>

#include <limits>
#include <string>
#include <vector>

#include "Base64UrlText.h"
#include "QuotedText.h"
#include "ServerOrigin.h"
#include "ServerURLCheck.h"
#include "UserPageWalk.h"
#include "msg_exception.h"

using namespace veltaris::session;

namespace {

// Each pair is checked in both directions, so every row also asserts that the comparison is
// symmetric.
struct OriginPair
{
    const char* before;
    const char* after;
    bool same;
};

// gtest uses this printer to show a failing row as "before -> after".
void PrintTo(const OriginPair& c, std::ostream* out) { *out << c.before << " -> " << c.after; }

class ServerOriginTable : public testing::TestWithParam<OriginPair> {};

TEST_P(ServerOriginTable, ComparesSchemeHostAndPortWithDefaultPortsFilledIn)
{
    const OriginPair c = GetParam();
    EXPECT_EQ(IsSameServerOrigin(c.before, c.after), c.same);
    EXPECT_EQ(IsSameServerOrigin(c.after, c.before), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerOriginTable,
    testing::Values(OriginPair{"https://a.example", "https://a.example/base", true},
                    OriginPair{"https://a.example", "HTTPS://A.EXAMPLE", true},
                    OriginPair{"https://a.example", "https://a.example:443/x", true},
                    OriginPair{"http://a.example", "http://a.example:80", true},
                    OriginPair{"https://a.example:8443/one", "https://A.example:8443/two", true},
                    OriginPair{"https://[::1]:8443", "https://[::1]:8443/x", true},
                    OriginPair{"http://a.example", "https://a.example", false},
                    OriginPair{"http://a.example:443", "https://a.example", false},
                    OriginPair{"https://a.example", "https://a.example:8443", false},
                    OriginPair{"https://a.example", "https://b.example", false},
                    OriginPair{"https://a.example", "https://a.example.", false},
                    OriginPair{"https://localhost:8443", "https://127.0.0.1:8443", false},
                    // A URL without a host, or none at all, is never the same.
                    OriginPair{"https://a.example", "https:", false},
                    OriginPair{"https://a.example", "not a url", false},
                    OriginPair{"http:", "http:", false}));

TEST(ServerOrigin, ReadsTheUrlAsTheHttpClientDoes)
{
    // The scheme and host are lowercased, 443 is filled in for https, and the path, query and
    // fragment do not affect the origin.
    const std::optional<ServerOrigin> origin = ServerOriginOf("HTTPS://Enroll.Veltaris.Example/base?x#y");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->scheme, "https");
    EXPECT_EQ(origin->host, "enroll.veltaris.example");
    EXPECT_EQ(origin->port, 443);
    const std::optional<ServerOrigin> v6 = ServerOriginOf("http://[::1]:8080/");
    ASSERT_TRUE(v6);
    // For IPv6 the brackets are stripped from the host and the explicit port is kept.
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8080);
}

// One user-list reply: the page that was asked for, whether the reply carried a page number, and
// the number it carried.
struct PageCase
{
    int32_t requested;
    bool pageNumberSet;
    int32_t pageNumber;
    std::string expected; // the next page's number, or the message thrown
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.requested << " -> " << c.pageNumber; }

class UserPageTable : public testing::TestWithParam<PageCase> {};

TEST_P(UserPageTable, GoesOnlyForwardAndNeverPastTheLargestPage)
{
    const PageCase c = GetParam();
    std::string outcome;
    try
    {
        // A valid reply yields the number it carried plus one. For example, asking for 0 and
        // getting 5 yields 6.
        outcome = std::to_string(NextUserPage(c.requested, c.pageNumberSet, c.pageNumber));
    }
    catch (const msg_exception& e)
    {
        outcome = e.what();
    }
    EXPECT_EQ(outcome, c.expected);
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The rows show how each case is chosen. When the page before the one asked for comes back, for
// example 6 when 7 was asked for, it counts as repeated. Anything lower counts as going back; the
// rows list 0 when 2 was asked for, -1 when 0 was asked for, and INT32_MIN when 1 was asked for. A
// reply at INT32_MAX has no next page, while kMax - 1 still yields kMax. A missing page number is
// reported with the requested page, as in the row that asks for 4, where the carried 5 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, UserPageTable,
    testing::Values(PageCase{0, true, 0, "1"}, PageCase{3, true, 3, "4"},
                    // A server may skip ahead; the walk still only goes forward.
                    PageCase{0, true, 5, "6"}, PageCase{kMax - 1, true, kMax - 1, std::to_string(kMax)},
                    PageCase{1, true, 0, "The server's user list repeated page 0."},
                    PageCase{7, true, 6, "The server's user list repeated page 6."},
                    PageCase{2, true, 0, "The server's user list went back to page 0 when page 2 was asked for."},
                    PageCase{0, true, -1, "The server's user list went back to page -1 when page 0 was asked for."},
                    PageCase{1, true, std::numeric_limits<int32_t>::min(),
                             "The server's user list went back to page -2147483648 when page 1 was asked for."},
                    PageCase{0, true, kMax, "The server's user list has no page after page 2147483647."},
                    PageCase{kMax, true, kMax, "The server's user list has no page after page 2147483647."},
                    PageCase{0, false, 0, "The server's user list sent page 0 without a page number."},
                    PageCase{4, false, 5, "The server's user list sent page 4 without a page number."}));

// As the rows show, Quoted wraps the text in double quotes and backslash-escapes the quote and the
// backslash. It writes newline, DEL and bytes above 0x7f as lowercase \xNN. It cuts text longer
// than 120 characters to 120 and puts "..." after the closing quote, while text of exactly 120
// characters is kept whole.
TEST(QuotedText, EscapesWhatCouldForgeALineOrHideText)
{
    EXPECT_EQ(Quoted("example.com"), "\"example.com\"");
    EXPECT_EQ(Quoted("a\"b\\c\n\x7f\xc3\xa9"), "\"a\\\"b\\\\c\\x0a\\x7f\\xc3\\xa9\"");
    EXPECT_EQ(Quoted(std::string(200, 'x')), "\"" + std::string(120, 'x') + "\"...");
    EXPECT_EQ(Quoted(std::string(120, 'x')), "\"" + std::string(120, 'x') + "\"");
    // OnOneLine escapes CR and LF, so an embedded URL cannot start a new line that looks like a
    // log record. UTF-8 text and '%' pass through unchanged.
    EXPECT_EQ(OnOneLine("https://x\r\n12:00:00 (E): forged"), "https://x\\x0d\\x0a12:00:00 (E): forged");
    EXPECT_EQ(OnOneLine("caf\xc3\xa9 100%"), "caf\xc3\xa9 100%");
    // PrintableAscii escapes in the same \xNN form but adds no quotes.
    EXPECT_EQ(PrintableAscii("a\xff\x01z"), "a\\xff\\x01z");
}

// Builds a reference encoding from cpprest's standard base64. It maps '+' to '-' and '/' to '_',
// then cuts at the first '='. For example, "ab" gives "YWI=", which becomes "YWI"; with no '=',
// find returns npos and the whole text is kept.
std::string Base64UrlOf(const std::vector<unsigned char>& bytes)
{
    std::string text = utility::conversions::to_utf8string(utility::conversions::to_base64(bytes));
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text.substr(0, text.find('='));
}

TEST(Base64UrlText, EncodesWithoutPaddingAlsoPastTheFirstBuffer)
{
    EXPECT_EQ(Base64UrlText(std::string("abc")), "YWJj");
    EXPECT_EQ(Base64UrlText(std::string("ab")), "YWI");
    EXPECT_EQ(Base64UrlText(std::string()), "");
    EXPECT_EQ(Base64UrlText(std::vector<unsigned char>()), "");
    // 767 bytes give 1023 characters, which fit the first buffer with the
    // terminator; 768 give 1024, which need the second; 3000 need far more.
    for (size_t size : {767u, 768u, 3000u})
    {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        const std::string text = Base64UrlText(bytes);
        EXPECT_EQ(text, Base64UrlOf(bytes)) << size;
        // The unpadded length is ceil(4n/3), written as (4n+2)/3. For example, 767 gives 1023, 768
        // gives 1024 and 3000 gives 4000.
        EXPECT_EQ(text.size(), (size * 4 + 2) / 3) << size;
    }
}

} // namespace

namespace {

// A URL, and whether ServerURLProblem should accept it.
struct UrlCase
{
    const char* url;
    bool accepted;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.url; }

class ServerUrlTable : public testing::TestWithParam<UrlCase> {};

// https: to any host; plain http: only to this computer; nothing without a host.
TEST_P(ServerUrlTable, AcceptsOnlyUrlsThatKeepTheCredentialsSafe)
{
    const UrlCase c = GetParam();
    // An empty result means the URL is accepted; any other result is the message explaining why
    // not.
    const std::string problem = ServerURLProblem(c.url);
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
    if (!c.accepted)
    {
        // A rejection message has to name the URL in its quoted form, which also keeps control
        // characters in it escaped.
        EXPECT_NE(problem.find(Quoted(c.url)), std::string::npos) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerUrlTable,
    testing::Values(UrlCase{"https://enroll.veltaris.example", true}, UrlCase{"https://10.0.0.1:8443/base", true},
                    UrlCase{"HTTPS://Enroll.Example", true}, UrlCase{"http://localhost:8080", true},
                    UrlCase{"http://LOCALHOST", true}, UrlCase{"http://127.0.0.1", true},
                    UrlCase{"http://127.255.0.9:1/x", true}, UrlCase{"http://[::1]:8080/", true},
                    UrlCase{"https://", false}, UrlCase{"http:", false}, UrlCase{"https:", false},
                    UrlCase{"https:///api", false}, UrlCase{"", false},
                    UrlCase{"http://signing.example.org", false}, UrlCase{"HTTP://signing.example.org", false},
                    UrlCase{"http://10.0.0.1", false}, UrlCase{"http://128.0.0.1", false},
                    UrlCase{"http://127.1", false}, UrlCase{"http://2130706433", false},
                    UrlCase{"http://localhost.example.org", false}, UrlCase{"http://a.localhost", false},
                    UrlCase{"http://127.0.0.1.example.org", false}, UrlCase{"http://127.0.0.1@example.org", false},
                    UrlCase{"http://[::2]", false}, UrlCase{"http://[::ffff:127.0.0.1]", false},
                    UrlCase{"ftp://localhost", false}, UrlCase{"file:///etc/passwd", false}));

// The lookup stops when either limit is reached, and says so.
TEST(UserWalkLimitsTest, StopAtThePageOrUserLimit)
{
    // The limits are 3 pages and 10 users. Reaching either limit stops the walk, so 2 pages with 9
    // users still pass.
    const UserWalkLimits limits{3, 10};
    EXPECT_NO_THROW(CheckUserWalkLimits(limits, 2, 9, "a@b"));
    // The rows cover the page limit alone (3 pages, 9 users), the user limit alone (2 pages, 10
    // users) and both limits far exceeded (5 pages, 50 users).
    for (const auto& reached : {std::pair<int32_t, size_t>{3, 9}, {2, 10}, {5, 50}})
    {
        try
        {
            CheckUserWalkLimits(limits, reached.first, reached.second, "a@b");
            // Reached only if CheckUserWalkLimits returned without throwing.
            ADD_FAILURE() << "no stop at " << reached.first << " pages, " << reached.second << " users";
        }
        catch (const msg_exception& e)
        {
            // The message reports the counts actually reached, both limits and the quoted address
            // that was being looked for.
            EXPECT_EQ(std::string(e.what()),
                      "The user lookup stopped after " + std::to_string(reached.first) + " pages with " +
                          std::to_string(reached.second) +
                          " users of the server's user list (the most it reads is 3 pages or 10 users) without "
                          "finding \"a@b\".");
        }
    }
}

} // namespace
