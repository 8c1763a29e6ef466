// The server's parts that need no running program.
#include <gtest/gtest.h>

#include "codec.h"
#include "faults.h"
#include "reference_server.h"
#include "seed.h"
#include "sessions.h"
#include "user_directory.h"

namespace veltaris::refserver {
namespace {

TEST(FaultPlanTest, SwitchesParseAndBadOnesAreRefused) {
  FaultPlan plan = parseFaultPlan("delay:250,status:503,content-type:text/plain,malformed,drop");
  EXPECT_EQ(plan.delay.count(), 250);
  EXPECT_EQ(plan.status, 503);
  EXPECT_EQ(plan.contentType, "text/plain");
  EXPECT_TRUE(plan.malformedBody);
  EXPECT_TRUE(plan.dropConnection);
  EXPECT_FALSE(plan.emptyBody);
  EXPECT_EQ(parseFaultPlan("content-type").contentType, "text/html; charset=utf-8");

  auto [endpoint, fromSwitch] = parseFaultSwitch("showCertificate=empty");
  EXPECT_EQ(endpoint, "showCertificate");
  EXPECT_TRUE(fromSwitch.emptyBody);

  for (const char* bad : {"listUsers", "nothing=status:500", "listUsers=status:600", "listUsers=status:",
                          "listUsers=delay:-1", "listUsers=drop:now", "listUsers=content-type:",
                          "listUsers=malformed,empty"})
    EXPECT_THROW(parseFaultSwitch(bad), FaultError) << bad;
}

TEST(LoopbackTest, OnlyLoopbackPeersCount) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false}, {"128.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::2", false},
      {"", false}, {"localhost", false}};
  for (const auto& [address, loopback] : cases) EXPECT_EQ(isLoopbackAddress(address), loopback) << address;
}

TEST(Base64urlTest, DecodingIsStrict) {
  EXPECT_EQ(base64urlEncode(toBytes("abcd")), "YWJjZA");
  EXPECT_EQ(base64urlDecode("YWJjZA"), toBytes("abcd"));
  EXPECT_EQ(base64urlDecode("-_8"), (Bytes{0xfb, 0xff}));
  for (const char* bad : {"YWJjZA==", "YWJ+", "Y", "YW Jj"}) EXPECT_FALSE(base64urlDecode(bad)) << bad;
}

TEST(SessionsTest, CookieIsFoundAmongEchoedAttributes) {
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("VELTARIS_SESSION=abc; Path=/; HttpOnly"), "abc");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("other=1; VELTARIS_SESSION=xyz"), "xyz");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader("XVELTARIS_SESSION=abc"), "");
  EXPECT_EQ(Sessions::sessionIdFromCookieHeader(""), "");
}

TEST(SortOrderTest, FieldsAndDirections) {
  EXPECT_EQ(parseSortOrder("email")->key, SortKey::Email);
  EXPECT_TRUE(parseSortOrder("name,desc")->descending);
  EXPECT_FALSE(parseSortOrder("uid,asc")->descending);
  EXPECT_FALSE(parseSortOrder("email,up"));
  EXPECT_FALSE(parseSortOrder("password"));
}

TEST(SeedTest, UsersAndAdministratorsMustBeUnique) {
  std::vector<std::string> warnings;
  const char* const duplicates[] = {
      R"({"users": [{"uid": "1", "email": "a@x"}, {"uid": "1", "email": "b@x"}]})",
      R"({"users": [{"uid": "1", "email": "a@x"}, {"uid": "2", "email": "a@x"}]})",
      R"({"administrators": [{"email": "a@x"}, {"email": "a@x"}]})"};
  for (const char* seed : duplicates)
    EXPECT_THROW(parseSeed(web::json::value::parse(seed), ".", warnings), SeedError) << seed;
  Seed seed = parseSeed(web::json::value::parse(R"({"users": [{"uid": "1", "email": "a@x"}]})"), ".", warnings);
  EXPECT_EQ(seed.users.at(0).alias, "1");
  EXPECT_EQ(seed.users.at(0).dn, "CN=a@x");
  EXPECT_EQ(seed.pageSize, 20);
}

}  // namespace
}  // namespace veltaris::refserver
