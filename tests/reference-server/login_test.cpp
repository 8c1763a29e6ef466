// The login exchange against the real program: assertion parameters, and
// the relying-party checks on the assertion that comes back.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fixture.h"

namespace refserver_test {
namespace {

using web::json::value;

// One server serves all tests here. counter_ is shared by every authenticator and rises with each
// freshInput, so each assertion carries a count above any earlier one and the growing-counter rule
// holds across tests, whatever order they run in.
class LoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SeededServer(); }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->server->stop(), 0) << "the server should end cleanly on SIGTERM";
    delete server_;
  }

  AssertionInput freshInput(const std::string& email) {
    AssertionInput input;
    input.challenge = challengeFor(http_, email);
    input.origin = server_->origin();
    input.rpId = "localhost";
    // Starting from 100, the first input gets counter 101.
    input.counter = ++counter_;
    return input;
  }

  static SeededServer* server_;
  static std::uint32_t counter_;
  // Each test gets its own copy without a bearer token.
  Http http_ = server_->http();
};

SeededServer* LoginTest::server_ = nullptr;
std::uint32_t LoginTest::counter_ = 100;

TEST_F(LoginTest, ParametersCarryAFreshChallengeAndTheAdministratorsCredentials) {
  Answer first = http_.get("/api/v1/login?email=admin%40veltaris.test");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.contentType.find("application/json"), std::string::npos);
  value json = first.json();
  // The challenge must decode as base64url to at least 16 bytes.
  auto challenge = veltaris::refserver::base64urlDecode(json.at("challenge").as_string());
  ASSERT_TRUE(challenge);
  EXPECT_GE(challenge->size(), 16u);
  EXPECT_EQ(json.at("origin").as_string(), server_->origin());
  EXPECT_EQ(json.at("rpId").as_string(), "localhost");
  ASSERT_EQ(json.at("credentials").size(), 1u);
  EXPECT_EQ(json.at("credentials").at(0).as_string(), server_->admin.credentialId());
  EXPECT_FALSE(json.has_field("uv")) << "no uv wish in the seed: no uv key";

  // A second request yields a different challenge.
  EXPECT_NE(http_.get("/api/v1/login?email=admin%40veltaris.test").json().at("challenge").as_string(),
            json.at("challenge").as_string());
  EXPECT_TRUE(http_.get("/api/v1/login?email=uv%40veltaris.test").json().at("uv").as_bool());
}

// An unknown address is a 400 on the parameters request, not a 401.
TEST_F(LoginTest, UnknownAddressIsABadRequest) {
  Answer answer = http_.get("/api/v1/login?email=nobody%40veltaris.test");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.reason, "Bad Request");
}

TEST_F(LoginTest, CorrectAssertionYieldsATokenThatAuthorises) {
  AssertionInput input = freshInput("admin@veltaris.test");
  Answer answer = http_.post("/api/v1/login", server_->admin.sign(input));
  ASSERT_EQ(answer.status, 200) << answer.body;
  value json = answer.json();
  std::string token = json.at("token").as_string();
  EXPECT_GE(token.size(), 32u);
  EXPECT_EQ(json.at("email").as_string(), "admin@veltaris.test");
  EXPECT_EQ(json.at("uid").as_string(), "uid-admin@veltaris.test");
  EXPECT_EQ(json.at("authorities").at(0).as_string(), "ROLE_ADMIN");
  // Searches the server's whole log for the token text.
  EXPECT_EQ(server_->server->log().find(token), std::string::npos) << "the token must not be logged";

  Http authorised = http_;
  authorised.headers["Authorization"] = "Bearer " + token;
  EXPECT_EQ(authorised.get("/api/v1/users?page=0&sort=email").status, 200);
  authorised.headers["Authorization"] = "Bearer " + token + "x";
  EXPECT_EQ(authorised.get("/api/v1/users?page=0&sort=email").status, 401);

  // The same challenge a second time, otherwise correct.
  input.counter = ++counter_;
  // The counter is new but the challenge was already used once, so only the reuse can cause the
  // 401.
  EXPECT_EQ(http_.post("/api/v1/login", server_->admin.sign(input)).status, 401);
}

// A named change that makes one part of an otherwise valid assertion wrong.
struct Spoiler {
  const char* name;
  std::function<void(AssertionInput&)> spoil;
};

TEST_F(LoginTest, EachKindOfWrongAssertionIsRefused) {
  const Spoiler spoilers[] = {
      {"unknown challenge", [](AssertionInput& in) { in.challenge = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"; }},
      {"wrong origin", [](AssertionInput& in) { in.origin = "https://evil.example"; }},
      {"origin with a path", [](AssertionInput& in) { in.origin += "/x"; }},
      {"wrong relying party ID hash", [](AssertionInput& in) { in.rpId = "evil.example"; }},
      {"bad signature", [](AssertionInput& in) { in.spoilSignature = true; }},
      {"user presence missing", [](AssertionInput& in) { in.flags = 0x04; }},
      {"client data of a registration", [](AssertionInput& in) { in.type = "webauthn.create"; }},
  };
  // Each spoiler gets a fresh challenge and counter, so only the spoiled field can cause the
  // refusal.
  for (const Spoiler& s : spoilers) {
    AssertionInput input = freshInput("admin@veltaris.test");
    s.spoil(input);
    Answer answer = http_.post("/api/v1/login", server_->admin.sign(input));
    EXPECT_EQ(answer.status, 401) << s.name;
    EXPECT_EQ(answer.reason, "Unauthorized") << s.name;
  }
  // A key that is not the administrator's, though it signs correctly.
  TestAuthenticator stranger;
  EXPECT_EQ(http_.post("/api/v1/login", stranger.sign(freshInput("admin@veltaris.test"))).status, 401);
  // Garbage instead of a login request.
  EXPECT_EQ(http_.post("/api/v1/login", value::string("nonsense")).status, 401);

  // The checks above refused the assertions, not the administrator.
  EXPECT_EQ(http_.post("/api/v1/login", server_->admin.sign(freshInput("admin@veltaris.test"))).status, 200);
}

TEST_F(LoginTest, UserVerificationIsDemandedWhenTheParametersAskedForIt) {
  AssertionInput onlyPresent = freshInput("uv@veltaris.test");
  // Signed with the default flags, which the test name treats as presence only; refused because
  // the parameters asked for uv.
  EXPECT_EQ(http_.post("/api/v1/login", server_->uvAdmin.sign(onlyPresent)).status, 401);
  AssertionInput verified = freshInput("uv@veltaris.test");
  verified.flags = 0x05;
  EXPECT_EQ(http_.post("/api/v1/login", server_->uvAdmin.sign(verified)).status, 200);
}

TEST_F(LoginTest, SignatureCounterMustGrow) {
  AssertionInput first = freshInput("admin@veltaris.test");
  ASSERT_EQ(http_.post("/api/v1/login", server_->admin.sign(first)).status, 200);
  // If first.counter is 110, then 110, 109 and 0 are each refused, and 111 is accepted below. The
  // counter_ start of 100 keeps first.counter − 1 from wrapping.
  for (std::uint32_t stale : {first.counter, first.counter - 1, 0u}) {
    AssertionInput again = freshInput("admin@veltaris.test");
    again.counter = stale;
    EXPECT_EQ(http_.post("/api/v1/login", server_->admin.sign(again)).status, 401) << "counter " << stale;
  }
  AssertionInput next = freshInput("admin@veltaris.test");
  next.counter = first.counter + 1;
  EXPECT_EQ(http_.post("/api/v1/login", server_->admin.sign(next)).status, 200);
}

// A key that keeps no counter reports 0 every time; that is accepted until
// the key has once reported a count.
TEST_F(LoginTest, ZeroCounterIsAcceptedOnlyFromAKeyThatNeverCounted) {
  // Two logins at 0 in a row are both accepted while the key has never reported a count.
  for (int round = 0; round < 2; ++round) {
    AssertionInput input = freshInput("zero@veltaris.test");
    input.counter = 0;
    EXPECT_EQ(http_.post("/api/v1/login", server_->counterless.sign(input)).status, 200) << round;
  }
  AssertionInput counting = freshInput("zero@veltaris.test");
  counting.counter = 1;
  EXPECT_EQ(http_.post("/api/v1/login", server_->counterless.sign(counting)).status, 200);
  AssertionInput backToZero = freshInput("zero@veltaris.test");
  backToZero.counter = 0;
  // Once the key has reported 1, a 0 counts as going backwards and is refused.
  EXPECT_EQ(http_.post("/api/v1/login", server_->counterless.sign(backToZero)).status, 401);
}

TEST(LoginExpiryTest, ChallengeExpiresAfterItsLifetime) {
  // A separate server with a 300 ms lifetime, so counters start again at 1; the 600 ms sleep
  // leaves a wide margin.
  SeededServer server({"--challenge-lifetime-ms", "300"});
  Http http = server.http();
  AssertionInput input;
  input.origin = server.origin();
  input.rpId = "localhost";

  input.challenge = challengeFor(http, "admin@veltaris.test");
  input.counter = 1;
  EXPECT_EQ(http.post("/api/v1/login", server.admin.sign(input)).status, 200) << "used in time";

  input.challenge = challengeFor(http, "admin@veltaris.test");
  input.counter = 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(http.post("/api/v1/login", server.admin.sign(input)).status, 401) << "used too late";
}

// The client removes one trailing "/" from the origin it is handed.
TEST(LoginOriginTest, ConfiguredOriginIsHandedOutAsIsAndExpectedWithoutItsSlash) {
  // A trailing "/" in the seed origin is handed out unchanged, yet an assertion must carry the
  // origin without it: the slashed form gets 401, the trimmed form 200.
  SeededServer server({}, "https://enroller.example/");
  Http http = server.http();
  EXPECT_EQ(http.get("/api/v1/login?email=admin%40veltaris.test").json().at("origin").as_string(),
            "https://enroller.example/");
  AssertionInput input;
  input.rpId = "localhost";
  input.origin = "https://enroller.example/";
  input.challenge = challengeFor(http, "admin@veltaris.test");
  input.counter = 1;
  EXPECT_EQ(http.post("/api/v1/login", server.admin.sign(input)).status, 401) << "slash kept";
  input.origin = "https://enroller.example";
  input.challenge = challengeFor(http, "admin@veltaris.test");
  input.counter = 2;
  EXPECT_EQ(http.post("/api/v1/login", server.admin.sign(input)).status, 200);
}

}  // namespace
}  // namespace refserver_test
