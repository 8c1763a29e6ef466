// The server's parts that need no running program.
#include <gtest/gtest.h>

#include "codec.h"
#include "faults.h"
#include "parameter_overrides.h"
#include "reference_server.h"
#include "seed.h"
#include "sessions.h"
#include "user_directory.h"

namespace veltaris::refserver {
namespace {

// Checks the reference server's pieces that run without a server process. It covers fault-switch
// parsing and the reply spoilers, parameter-override parsing and its JSON echo, loopback address
// checks, base64url decoding, cookie lookup, sort order parsing and seed validation. Most tests
// first check good input and then loop over bad inputs that must throw or give an empty result.
// Each bad input is streamed into the failure message, so a failing case names itself.
TEST(FaultPlanTest, SwitchesParseAndBadOnesAreRefused) {
  FaultPlan plan = parseFaultPlan("delay:250,status:503,content-type:text/plain,malformed,drop");
  EXPECT_EQ(plan.delay.count(), 250);
  EXPECT_EQ(plan.status, 503);
  EXPECT_EQ(plan.contentType, "text/plain");
  EXPECT_TRUE(plan.malformedBody);
  EXPECT_TRUE(plan.dropConnection);
  EXPECT_FALSE(plan.emptyBody);
  // A bare "content-type" with no value falls back to the HTML type, while an empty value after
  // the colon is refused below.
  EXPECT_EQ(parseFaultPlan("content-type").contentType, "text/html; charset=utf-8");

  // The switch form is "endpoint=plan": the part before "=" comes back as the endpoint and the
  // rest is parsed as a plan, so "empty" sets emptyBody.
  auto [endpoint, fromSwitch] = parseFaultSwitch("showCertificate=empty");
  EXPECT_EQ(endpoint, "showCertificate");
  EXPECT_TRUE(fromSwitch.emptyBody);

  // Refused here: no "=", an endpoint the parser rejects, status 600, empty status or content-type
  // values, a negative delay, a value after drop, and malformed together with empty.
  for (const char* bad : {"listUsers", "nothing=status:500", "listUsers=status:600", "listUsers=status:",
                          "listUsers=delay:-1", "listUsers=drop:now", "listUsers=content-type:",
                          "listUsers=malformed,empty"})
    EXPECT_THROW(parseFaultSwitch(bad), FaultError) << bad;
}

TEST(FaultPlanTest, NotCertificateSpoilsOnlyACertificateReplysCertificate) {
  // not-certificate is accepted for showCertificate and uploadCSR and combines with call:2, but it
  // is refused on listUsers and when given a value.
  EXPECT_TRUE(parseFaultSwitch("showCertificate=not-certificate,call:2").second.notCertificate);
  EXPECT_TRUE(parseFaultSwitch("uploadCSR=not-certificate").second.notCertificate);
  for (const char* bad : {"listUsers=not-certificate", "showCertificate=not-certificate:1"})
    EXPECT_THROW(parseFaultSwitch(bad), FaultError) << bad;

  web::json::value reply = web::json::value::object();
  reply["certificate"] = web::json::value::string("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  reply["uid"] = web::json::value::string("c-1");
  // The spoiled certificate must still start with the PEM header but lose its body text, and the
  // uid field must be left alone.
  spoilCertificate(reply);
  const std::string spoiled = reply.at("certificate").as_string();
  EXPECT_EQ(spoiled.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(spoiled.find("MIIB"), std::string::npos);
  EXPECT_EQ(reply.at("uid").as_string(), "c-1");
}

TEST(FaultPlanTest, PageNumberFaultsSpoilOnlyTheUserListsPageNumber) {
  EXPECT_EQ(parseFaultSwitch("listUsers=page-number:repeat").second.pageNumber, PageNumberFault::Repeat);
  EXPECT_EQ(parseFaultSwitch("listUsers=delay:5,page-number:missing").second.pageNumber, PageNumberFault::Missing);
  for (const char* bad : {"listUsers=page-number", "listUsers=page-number:", "listUsers=page-number:forward",
                          "csrParameters=page-number:max"})
    EXPECT_THROW(parseFaultSwitch(bad), FaultError) << bad;

  // Builds a page with an empty data array and the given pageNumber, then spoils it. It returns
  // the resulting number as text, or "none" when the field was removed; data must survive every
  // fault.
  const auto spoiled = [](PageNumberFault fault, int served) {
    web::json::value page = web::json::value::object();
    page["data"] = web::json::value::array();
    page["pageNumber"] = served;
    spoilPageNumber(fault, page);
    EXPECT_TRUE(page.has_field("data"));
    return page.has_field("pageNumber") ? std::to_string(page.at("pageNumber").as_integer()) : "none";
  };
  // Repeat turns 3 into 2 but leaves 0 as 0, Back turns 1 into -1 but leaves 0, Max writes the
  // largest int, and Missing drops the field.
  EXPECT_EQ(spoiled(PageNumberFault::Repeat, 0), "0");
  EXPECT_EQ(spoiled(PageNumberFault::Repeat, 3), "2");
  EXPECT_EQ(spoiled(PageNumberFault::Back, 0), "0");
  EXPECT_EQ(spoiled(PageNumberFault::Back, 1), "-1");
  EXPECT_EQ(spoiled(PageNumberFault::Max, 0), "2147483647");
  EXPECT_EQ(spoiled(PageNumberFault::Missing, 2), "none");
}

TEST(ParameterOverridesTest, EachKeyOverridesOnePartAndBadOnesAreRefused) {
  // Each key present sets its part. "uv": null still sets overrideUserVerification, with
  // userVerification false, so an explicit null differs from an absent key.
  auto overrides = parseParameterOverrides(web::json::value::parse(
      R"({"rpId": "example.com", "origin": "https://example.com/", "challenge": "a\"b",
          "credentials": ["x", "!"], "uv": null})"));
  EXPECT_EQ(overrides.rpId, "example.com");
  EXPECT_EQ(overrides.origin, "https://example.com/");
  EXPECT_EQ(overrides.challenge, "a\"b");
  EXPECT_EQ(overrides.credentials, (std::vector<std::string>{"x", "!"}));
  EXPECT_TRUE(overrides.overrideUserVerification);
  EXPECT_FALSE(overrides.userVerification);
  // The description echoes exactly the five keys given, keeps the challenge's quote character, and
  // gives uv back as null.
  web::json::value described = describeParameterOverrides(overrides);
  EXPECT_EQ(described.size(), 5u);
  EXPECT_EQ(described.at("challenge").as_string(), "a\"b");
  EXPECT_EQ(described.at("credentials").size(), 2u);
  EXPECT_TRUE(described.at("uv").is_null());

  // An empty object overrides nothing and is described as an empty object.
  auto none = parseParameterOverrides(web::json::value::object());
  EXPECT_FALSE(none.rpId || none.origin || none.challenge || none.credentials || none.overrideUserVerification);
  EXPECT_EQ(describeParameterOverrides(none).size(), 0u);

  // Refused: a non-object, a non-string rpId, credentials that are not an array of strings, a
  // string uv, and the unknown key "rp".
  for (const char* bad : {R"([])", R"({"rpId": 1})", R"({"credentials": "x"})", R"({"credentials": [1]})",
                          R"({"uv": "yes"})", R"({"rp": "x"})"})
    EXPECT_THROW(parseParameterOverrides(web::json::value::parse(bad)), OverrideError) << bad;
}

TEST(LoopbackTest, OnlyLoopbackPeersCount) {
  // Any 127.x.x.x address counts, as do ::1 and the IPv4-mapped form of 127.0.0.1. Names such as
  // localhost and the empty string do not count.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false}, {"128.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::2", false},
      {"", false}, {"localhost", false}};
  for (const auto& [address, loopback] : cases) EXPECT_EQ(isLoopbackAddress(address), loopback) << address;
}

TEST(Base64urlTest, DecodingIsStrict) {
  // Encoding drops padding, and "-" and "_" decode as URL-safe digits. Padding, "+", a lone
  // character and spaces make decoding return an empty result.
  EXPECT_EQ(base64urlEncode(toBytes("abcd")), "YWJjZA");
  EXPECT_EQ(base64urlDecode("YWJjZA"), toBytes("abcd"));
  EXPECT_EQ(base64urlDecode("-_8"), (Bytes{0xfb, 0xff}));
  for (const char* bad : {"YWJjZA==", "YWJ+", "Y", "YW Jj"}) EXPECT_FALSE(base64urlDecode(bad)) << bad;
}

TEST(SessionsTest, CookieIsFoundAmongEchoedAttributes) {
  // The cookie name must match whole, so an "X" prefix finds nothing. The value ends at ";", so
  // the echoed attributes after it are dropped.
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("VELTARIS_SESSION=abc; Path=/; HttpOnly"), "abc");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("other=1; VELTARIS_SESSION=xyz"), "xyz");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("XVELTARIS_SESSION=abc"), "");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader(""), "");
}

TEST(SortOrderTest, FieldsAndDirections) {
  // A sort order is "field" or "field,direction"; with no direction it is ascending. An unknown
  // direction or field gives no result.
  EXPECT_EQ(parseSortOrder("email")->key, SortKey::Email);
  EXPECT_TRUE(parseSortOrder("name,desc")->descending);
  EXPECT_FALSE(parseSortOrder("uid,asc")->descending);
  EXPECT_FALSE(parseSortOrder("email,up"));
  EXPECT_FALSE(parseSortOrder("password"));
}

TEST(SeedTest, UsersAndAdministratorsMustBeUnique) {
  std::vector<std::string> warnings;
  // A repeated user uid, a repeated user email, or a repeated administrator email each make
  // parseSeed throw SeedError.
  const char* const duplicates[] = {
      R"({"users": [{"uid": "1", "email": "a@x"}, {"uid": "1", "email": "b@x"}]})",
      R"({"users": [{"uid": "1", "email": "a@x"}, {"uid": "2", "email": "a@x"}]})",
      R"({"administrators": [{"email": "a@x"}, {"email": "a@x"}]})"};
  for (const char* seed : duplicates)
    EXPECT_THROW(parseSeed(web::json::value::parse(seed), ".", warnings), SeedError) << seed;
  // With alias and dn absent, alias defaults to the uid and dn to "CN=" plus the email; the page
  // size defaults to 20.
  Seed seed = parseSeed(web::json::value::parse(R"({"users": [{"uid": "1", "email": "a@x"}]})"), ".", warnings);
  EXPECT_EQ(seed.users.at(0).alias, "1");
  EXPECT_EQ(seed.users.at(0).dn, "CN=a@x");
  EXPECT_EQ(seed.pageSize, 20);
  // Present but empty: served so, for clients facing a broken server.
  seed = parseSeed(web::json::value::parse(R"({"users": [{"uid": "1", "email": "a@x", "alias": "", "dn": ""}]})"),
                   ".", warnings);
  EXPECT_EQ(seed.users.at(0).alias, "");
  EXPECT_EQ(seed.users.at(0).dn, "");
}

}  // namespace
}  // namespace veltaris::refserver
