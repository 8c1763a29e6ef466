// What tests of a client steer and observe at run time: chosen secrets, the
// record of received requests, overridden assertion parameters and spoiled
// page numbers, against the real program.
#include <gtest/gtest.h>

#include "fixture.h"

namespace refserver_test {
namespace {

using web::json::value;

TEST(ChosenSecretsTest, TokenAndSessionIdCanBeChosenAndAreNeverLogged) {
  // --token and --cookie fix the bearer token and session ID that the server hands out, so the
  // test can expect their exact values.
  SeededServer server({"--token", "chosen-token-1f2e", "--cookie", "chosen-session-9a8b"});
  Answer first = server.http().get("/api/v1/login?email=admin%40veltaris.test");
  EXPECT_EQ(first.setCookie, "VELTARIS_SESSION=chosen-session-9a8b; Path=/; HttpOnly");
  Http admin = server.loggedIn(server.admin, "admin@veltaris.test", 1);
  EXPECT_EQ(admin.headers["Authorization"], "Bearer chosen-token-1f2e");
  EXPECT_EQ(admin.get("/api/v1/users").status, 200);
  // A second login is given the same token, and it still authorises.
  EXPECT_EQ(server.loggedIn(server.uvAdmin, "uv@veltaris.test", 1).headers["Authorization"],
            "Bearer chosen-token-1f2e");
  EXPECT_EQ(admin.get("/api/v1/users").status, 200);
  // The log is searched after the server has stopped, so it is complete, and neither chosen secret
  // may appear anywhere in it.
  EXPECT_EQ(server.server->stop(), 0) << server.server->log();
  EXPECT_EQ(server.server->log().find("chosen-token-1f2e"), std::string::npos);
  EXPECT_EQ(server.server->log().find("chosen-session-9a8b"), std::string::npos);
}

// Each bad value holds a space, is empty, or holds ';', ',' or a line break. Each one must make
// ServerProcess's constructor throw runtime_error instead of starting.
TEST(ChosenSecretsTest, ValuesAHeaderCannotCarryStopTheProgramFromStarting) {
  TempDir dir;
  writeText(dir.file("seed.json"), "{}");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--token", "two words"}, {"--token", ""}, {"--cookie", "a;b"},
        {"--cookie", "a,b"}, {"--cookie", "line\nbreak"}}) {
    // The seed file is an empty object, so only the bad argument can stop the start.
    std::vector<std::string> arguments = {"--seed", dir.file("seed.json")};
    arguments.insert(arguments.end(), bad.begin(), bad.end());
    EXPECT_THROW(ServerProcess{arguments}, std::runtime_error) << bad[0] << " " << bad[1];
  }
}

class ControlsTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, so its state outlives each test and TearDown has to clear
  // it.
  static void SetUpTestSuite() { server_ = new SeededServer(); }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->server->stop(), 0);
    delete server_;
  }
  // After each test, faults, assertion overrides and the request record are deleted, and each
  // DELETE must answer 200. The next test then starts from the configured state.
  void TearDown() override {
    for (const char* control : {"/control/faults", "/control/assertion-parameters", "/control/requests"})
      EXPECT_EQ(control_.send("DELETE", control, std::nullopt).status, 200) << control;
  }

  // Copies the server's record of received requests, in order, into a vector.
  std::vector<value> received() const {
    const value json = control_.get("/control/requests").json();
    std::vector<value> list;
    for (const value& request : json.as_array()) list.push_back(request);
    return list;
  }
  // Builds an assertion with the default relying party "localhost" and the server's origin, which
  // the server hands out when nothing is overridden. Each test passes its own increasing counters,
  // such as 600 then 601.
  AssertionInput inputFor(const std::string& challenge, std::uint32_t counter) const {
    AssertionInput input;
    input.challenge = challenge;
    input.origin = server_->origin();
    input.rpId = "localhost";
    input.counter = counter;
    return input;
  }

  static SeededServer* server_;
  // Initialised as each test object is built, which is after SetUpTestSuite has set server_.
  Http control_ = server_->http();
};

SeededServer* ControlsTest::server_ = nullptr;

// Five requests are expected: an anonymous listing, a listing with a foreign token and cookie, the
// two requests that loggedIn makes (getAssertionParameters, then login), and a certificate lookup.
TEST_F(ControlsTest, EveryApiRequestIsRecordedWithTheCredentialsItCarried) {
  Http client = server_->http();
  client.get("/api/v1/users?page=0&sort=email");
  client.headers["Authorization"] = "Bearer not-issued-here";
  client.headers["Cookie"] = "VELTARIS_SESSION=x; Path=/";
  client.get("/api/v1/users");
  Http admin = server_->loggedIn(server_->admin, "admin@veltaris.test", 500);
  admin.get("/api/v1/user-signature-certificates/nobody");
  control_.get("/control/faults");  // control requests are not recorded

  std::vector<value> list = received();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].at("method").as_string(), "GET");
  EXPECT_EQ(list[0].at("target").as_string(), "/api/v1/users?page=0&sort=email");
  EXPECT_EQ(list[0].at("operation").as_string(), "listUsers");
  // With no credentials, the request is recorded as 401 with authorization "absent" and no cookie
  // field.
  EXPECT_EQ(list[0].at("status").as_integer(), 401);
  EXPECT_EQ(list[0].at("authorization").as_string(), "absent");
  EXPECT_FALSE(list[0].has_field("cookie"));
  // A token the server never issued is recorded as "other", and the cookie is kept verbatim.
  EXPECT_EQ(list[1].at("authorization").as_string(), "other");
  EXPECT_EQ(list[1].at("cookie").as_string(), "VELTARIS_SESSION=x; Path=/");
  EXPECT_EQ(list[2].at("operation").as_string(), "getAssertionParameters");
  EXPECT_EQ(list[3].at("operation").as_string(), "login");
  EXPECT_EQ(list[3].at("status").as_integer(), 200);
  EXPECT_EQ(list[4].at("operation").as_string(), "showCertificate");
  EXPECT_EQ(list[4].at("authorization").as_string(), "issued");
  // An issued token can still meet a 404. The status is recorded apart from the authorization.
  EXPECT_EQ(list[4].at("status").as_integer(), 404);

  // Clearing answers with a JSON value of size 0, and the record is empty afterwards.
  EXPECT_EQ(control_.send("DELETE", "/control/requests", std::nullopt).json().size(), 0u);
  EXPECT_TRUE(received().empty());
  // The record cannot be written through POST, which answers 405.
  EXPECT_EQ(control_.post("/control/requests", value::object()).status, 405);
}

TEST_F(ControlsTest, OverriddenParametersAreHandedOutAndTheLoginIsCheckedAgainstThem) {
  value overrides = value::object();
  // The overridden origin has a trailing slash, so it differs from the server's real origin.
  overrides["origin"] = value::string(server_->origin() + "/");
  overrides["uv"] = value::boolean(true);
  overrides["credentials"] = value::array({value::string("not-a-credential!")});
  overrides["challenge"] = value::string("chosen-challenge");
  Answer set = control_.post("/control/assertion-parameters", overrides);
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(control_.get("/control/assertion-parameters").json().at("challenge").as_string(), "chosen-challenge");

  value handedOut = server_->http().get("/api/v1/login?email=admin%40veltaris.test").json();
  EXPECT_EQ(handedOut.at("origin").as_string(), server_->origin() + "/");
  EXPECT_TRUE(handedOut.at("uv").as_bool());
  EXPECT_EQ(handedOut.at("credentials").serialize(), R"(["not-a-credential!"])");
  EXPECT_EQ(handedOut.at("challenge").as_string(), "chosen-challenge");
  EXPECT_EQ(handedOut.at("rpId").as_string(), "localhost");

  // Verification is now demanded; the chosen challenge is good for one attempt.
  AssertionInput withoutVerification = inputFor("chosen-challenge", 600);
  // The default flags of inputFor are refused with 401 now that uv is demanded. This attempt uses
  // up the chosen challenge, so the GET that follows hands it out again for the verified attempt.
  EXPECT_EQ(server_->http().post("/api/v1/login", server_->admin.sign(withoutVerification)).status, 401);
  server_->http().get("/api/v1/login?email=admin%40veltaris.test");
  AssertionInput verified = inputFor("chosen-challenge", 601);
  verified.flags = 0x05;
  EXPECT_EQ(server_->http().post("/api/v1/login", server_->admin.sign(verified)).status, 200);
  // The same signed assertion sent a second time is refused, because the challenge was spent by
  // the successful login.
  EXPECT_EQ(server_->http().post("/api/v1/login", server_->admin.sign(verified)).status, 401) << "spent";
}

TEST_F(ControlsTest, AnOverriddenRelyingPartyAndOriginAreWhatTheLoginMustName) {
  value overrides = value::object();
  overrides["rpId"] = value::string("enroll.example");
  overrides["origin"] = value::string("https://enroll.example:8443");
  ASSERT_EQ(control_.post("/control/assertion-parameters", overrides).status, 200);

  // Signed with the default "localhost" and server origin, this assertion fails against the
  // overridden relying party and origin.
  AssertionInput configured = inputFor(challengeFor(server_->http(), "admin@veltaris.test"), 700);
  EXPECT_EQ(server_->http().post("/api/v1/login", server_->admin.sign(configured)).status, 401);
  AssertionInput overridden = inputFor(challengeFor(server_->http(), "admin@veltaris.test"), 701);
  overridden.rpId = "enroll.example";
  overridden.origin = "https://enroll.example:8443";
  EXPECT_EQ(server_->http().post("/api/v1/login", server_->admin.sign(overridden)).status, 200);

  // Cleared, the configured parameters are back.
  control_.send("DELETE", "/control/assertion-parameters", std::nullopt);
  value handedOut = server_->http().get("/api/v1/login?email=admin%40veltaris.test").json();
  EXPECT_EQ(handedOut.at("rpId").as_string(), "localhost");
  EXPECT_EQ(handedOut.at("origin").as_string(), server_->origin());
  // Once the override is cleared, credentials go back to the admin's real credential ID, not the
  // "not-a-credential!" set by the previous test.
  EXPECT_EQ(handedOut.at("credentials").at(0).as_string(), server_->admin.credentialId());
}

TEST_F(ControlsTest, InvalidOverridesAreRefusedAndChangeNothing) {
  value overrides = value::object();
  overrides["rpId"] = value::string("kept.example");
  ASSERT_EQ(control_.post("/control/assertion-parameters", overrides).status, 200);
  value bad = value::object();
  bad["uv"] = value::string("sometimes");
  // uv must be a boolean. A string is refused with 400, and the earlier rpId override stays in
  // place.
  EXPECT_EQ(control_.post("/control/assertion-parameters", bad).status, 400);
  EXPECT_EQ(control_.get("/control/assertion-parameters").json().at("rpId").as_string(), "kept.example");
}

TEST_F(ControlsTest, PageNumberFaultsSpoilOnlyThePageNumber) {
  Http admin = server_->loggedIn(server_->admin, "admin@veltaris.test", 800);
  // The untouched page 1, used as the baseline for the data that every fault must leave alone.
  const value real = admin.get("/api/v1/users?page=1&sort=email").json();
  const struct {
    const char* fault;
    const char* pageNumber;  // of page 1, or "none"
  } cases[] = {{"page-number:repeat", "0"}, {"page-number:back", "-1"}, {"page-number:max", "2147483647"},
               {"page-number:missing", "none"}};
  for (const auto& c : cases) {
    value faults = value::object();
    faults["listUsers"] = value::string(c.fault);
    ASSERT_EQ(control_.post("/control/faults", faults).status, 200) << c.fault;
    value page = admin.get("/api/v1/users?page=1&sort=email").json();
    EXPECT_EQ(page.at("data").serialize(), real.at("data").serialize()) << c.fault;
    // A missing pageNumber field is mapped to "none", so every case compares as a string.
    EXPECT_EQ(page.has_field("pageNumber") ? std::to_string(page.at("pageNumber").as_integer()) : "none",
              c.pageNumber)
        << c.fault;
  }
  value elsewhere = value::object();
  elsewhere["csrParameters"] = value::string("page-number:max");
  // A page-number fault set on csrParameters is refused with 400.
  EXPECT_EQ(control_.post("/control/faults", elsewhere).status, 400);
}

}  // namespace
}  // namespace refserver_test
