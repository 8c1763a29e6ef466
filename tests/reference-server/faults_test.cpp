// Every fault switch, set on the command line or through the control
// endpoint, against the real program.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"

namespace refserver_test {
namespace {

using web::json::value;

// One server serves the whole suite, started with a command-line fault on csrParameters so the
// first test can see it; api_ is the plain administrator logged in with counter 1. TearDown runs a
// DELETE on /control/faults after every test, and that DELETE also clears the command-line fault.
// The 418 test therefore only passes while it runs before any other test, which gtest does in
// declaration order unless tests are shuffled or filtered.
class FaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SeededServer({"--fault", "csrParameters=status:418"});
    // The token is fetched once here and reused by every test, so no test in this suite logs the
    // administrator in through api_ again.
    api_ = new Http(server_->loggedIn(server_->admin, "admin@veltaris.test", 1));
  }
  static void TearDownTestSuite() {
    delete api_;
    // Checked after the drop and endless tests, so it shows the program survived connections that
    // were cut mid-reply.
    EXPECT_EQ(server_->server->stop(), 0) << "the server should end cleanly after dropped connections";
    delete server_;
  }
  // Clears every plan, including the command-line one, so each test starts with no faults; a test
  // that sets a plan needs no cleanup of its own.
  void TearDown() override { server_->http().send("DELETE", "/control/faults", std::nullopt); }

  // Goes through the unauthenticated client: the control endpoint is reached without a bearer
  // token. It returns the Answer so that callers can check refusals and the echoed plans.
  static Answer setFaults(const value& faults) { return server_->http().post("/control/faults", faults); }
  // A failed ASSERT_EQ here ends only this helper, not the calling test, so the test goes on and
  // its later checks fail too.
  static void setFault(const std::string& operation, const std::string& plan) {
    value faults = value::object();
    faults[operation] = value::string(plan);
    ASSERT_EQ(setFaults(faults).status, 200);
  }

  static SeededServer* server_;
  static Http* api_;
};

SeededServer* FaultsTest::server_ = nullptr;
Http* FaultsTest::api_ = nullptr;

// The certificate-parameters path is the csrParameters operation; the fault replaces its answer
// with a JSON error body whose "status" field repeats the HTTP code.
TEST_F(FaultsTest, StatusFromTheCommandLineAnswersInsteadOfTheOperation) {
  Answer answer = api_->get("/api/v1/user-signature-certificates/params?userId=" + server_->uidOf("eve@veltaris.test"));
  EXPECT_EQ(answer.status, 418);
  EXPECT_FALSE(answer.reason.empty());
  EXPECT_NE(answer.contentType.find("application/json"), std::string::npos);
  EXPECT_EQ(answer.json().at("status").as_integer(), 418);
  // A later DELETE (TearDown) clears it like any other.
}

// The login-parameters request shows that a plan for listUsers leaves other operations untouched.
TEST_F(FaultsTest, StatusFromTheControlEndpointHitsOnlyItsOperation) {
  setFault("listUsers", "status:503");
  Answer faulty = api_->get("/api/v1/users?page=0&sort=email");
  EXPECT_EQ(faulty.status, 503);
  EXPECT_EQ(faulty.reason, "Service Unavailable");
  EXPECT_EQ(server_->http().get("/api/v1/login?email=admin%40veltaris.test").status, 200);
  // A status fault answers before the bearer check.
  EXPECT_EQ(server_->http().get("/api/v1/users").status, 503);
}

// Only a lower bound is checked, since a busy machine can make the reply later but never earlier.
TEST_F(FaultsTest, DelayHoldsTheReplyBack) {
  setFault("getAssertionParameters", "delay:400");
  auto start = std::chrono::steady_clock::now();
  Answer answer = server_->http().get("/api/v1/login?email=admin%40veltaris.test");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.status, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

// A bare "content-type" relabels the reply as HTML. With a value, that value is sent as is,
// uppercase kept, and the body stays the real JSON.
TEST_F(FaultsTest, WrongContentTypeLabelsAServedReply) {
  setFault("listUsers", "content-type");
  Answer html = api_->get("/api/v1/users");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.contentType, "text/html; charset=utf-8");
  EXPECT_TRUE(html.json().has_field("data")) << "the body is still the real one";

  setFault("listUsers", "content-type:APPLICATION/JSON");
  EXPECT_EQ(api_->get("/api/v1/users").contentType, "APPLICATION/JSON");
}

// "malformed" keeps a non-empty body that will not parse; "empty" sends no body at all; both keep
// the JSON content type.
TEST_F(FaultsTest, MalformedAndEmptyBodiesKeepTheJsonType) {
  setFault("listUsers", "malformed");
  Answer malformed = api_->get("/api/v1/users");
  EXPECT_EQ(malformed.status, 200);
  EXPECT_NE(malformed.contentType.find("application/json"), std::string::npos);
  EXPECT_FALSE(malformed.body.empty());
  EXPECT_THROW(malformed.json(), web::json::json_exception);

  setFault("listUsers", "empty");
  Answer empty = api_->get("/api/v1/users");
  EXPECT_EQ(empty.status, 200);
  EXPECT_NE(empty.contentType.find("application/json"), std::string::npos);
  EXPECT_TRUE(empty.body.empty());
}

// The connection is cut before a full reply, so cpprest raises http_exception instead of returning
// a status.
TEST_F(FaultsTest, DropLeavesTheClientWithoutACompleteReply) {
  setFault("login", "drop");
  AssertionInput input;
  input.challenge = challengeFor(server_->http(), "admin@veltaris.test");
  input.origin = server_->origin();
  input.rpId = "localhost";
  input.counter = 50;
  EXPECT_THROW(server_->http().post("/api/v1/login", server_->admin.sign(input)), web::http::http_exception);
  // The server itself carries on.
  EXPECT_EQ(server_->http().get("/api/v1/login?email=admin%40veltaris.test").status, 200);
}

// Plans combine with commas and are echoed back as set. Setting an operation to null removes just
// that plan: /x then gets the real 404, because no certificate "x" exists.
TEST_F(FaultsTest, FaultsCombineAndTheControlEndpointListsAndClearsThem) {
  value faults = value::object();
  faults["showCertificate"] = value::string("delay:100,status:500");
  faults["uploadCSR"] = value::string("empty");
  Answer set = setFaults(faults);
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(set.json().at("showCertificate").as_string(), "delay:100,status:500");
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/x").status, 500);

  value clearOne = value::object();
  clearOne["showCertificate"] = value::null();
  EXPECT_FALSE(setFaults(clearOne).json().has_field("showCertificate"));
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/x").status, 404);
  EXPECT_TRUE(server_->http().get("/control/faults").json().has_field("uploadCSR"));

  server_->http().send("DELETE", "/control/faults", std::nullopt);
  EXPECT_EQ(server_->http().get("/control/faults").json().size(), 0u);
}

// Counting starts when the plan is set and covers only calls to the planned operation. With
// call:2, the calls after setting answer 200, 503, 200, 200, and the request made before the plan
// is not counted.
TEST_F(FaultsTest, CallLimitsTheFaultToTheNthRequestCountedFromWhenItWasSet) {
  const std::string path = "/api/v1/users?page=0&sort=email";
  EXPECT_EQ(api_->get(path).status, 200);  // before the plan: not counted
  setFault("listUsers", "status:503,call:2");
  EXPECT_EQ(api_->get(path).status, 200);
  EXPECT_EQ(api_->get(path).status, 503);
  EXPECT_EQ(api_->get(path).status, 200);
  EXPECT_EQ(api_->get(path).status, 200);
  // Other operations do not count.
  setFault("listUsers", "drop,call:1");
  // A login-parameters call in between does not advance the listUsers count, so the next listUsers
  // call is still call 1 and is dropped.
  EXPECT_EQ(server_->http().get("/api/v1/login?email=admin%40veltaris.test").status, 200);
  EXPECT_THROW(api_->get(path), web::http::http_exception);
  EXPECT_EQ(api_->get(path).status, 200);
  // Setting the plan again starts the count again.
  setFault("listUsers", "status:500,call:1");
  EXPECT_EQ(api_->get(path).status, 500);
  // Setting the identical plan again resets its count to zero, so call 1 fails once more; the
  // listing still shows the plan text.
  setFault("listUsers", "status:500,call:1");
  EXPECT_EQ(api_->get(path).status, 500);
  EXPECT_EQ(server_->http().get("/control/faults").json().at("listUsers").as_string(), "status:500,call:1");
}

// The faults of a hostile server: the reply as it arrives, headers and all.
web::http::http_response rawGet(const std::string& baseUrl, const std::string& pathAndQuery,
                                const std::string& authorization) {
  // No redirects are followed, so 302 and 308 replies come back with their own status and Location
  // header. Waiting on content_ready makes the body complete before the response is returned.
  web::http::client::http_client_config config;
  config.set_max_redirects(0);
  web::http::client::http_client client(web::uri(baseUrl), config);
  web::http::http_request request(web::http::methods::GET);
  request.set_request_uri(web::uri(pathAndQuery));
  request.headers().add("Authorization", authorization);
  web::http::http_response response = client.request(request).get();
  response.content_ready().wait();
  return response;
}

TEST_F(FaultsTest, RedirectPadChunkedTrickleAndEndlessShapeTheReply) {
  // Copies the bearer from api_ because rawGet sends its own Authorization header rather than an
  // Http's header map.
  const std::string bearer = api_->headers.at("Authorization");
  const std::string baseUrl = server_->server->baseUrl();

  setFault("listUsers", "redirect:https://elsewhere.example/api/v1/users?page=0");
  web::http::http_response moved = rawGet(baseUrl, "/api/v1/users", bearer);
  EXPECT_EQ(moved.status_code(), 302);
  EXPECT_EQ(moved.headers()["Location"], "https://elsewhere.example/api/v1/users?page=0");
  EXPECT_TRUE(moved.headers().has("Set-Cookie"));
  setFault("listUsers", "redirect:https://elsewhere.example/x,status:308");
  EXPECT_EQ(rawGet(baseUrl, "/api/v1/users", bearer).status_code(), 308);

  // pad:100000 makes the whole body exactly 100000 bytes, declared in Content-Length and still
  // valid JSON with its data field.
  setFault("listUsers", "pad:100000");
  web::http::http_response padded = rawGet(baseUrl, "/api/v1/users", bearer);
  EXPECT_EQ(padded.headers().content_length(), 100000u);
  const std::string paddedBody = padded.extract_utf8string(true).get();
  EXPECT_EQ(paddedBody.size(), 100000u);
  EXPECT_TRUE(web::json::value::parse(paddedBody).has_field("data"));

  // Adding "chunked" sends the same padded body without a Content-Length.
  setFault("listUsers", "pad:100000,chunked");
  web::http::http_response chunked = rawGet(baseUrl, "/api/v1/users", bearer);
  EXPECT_FALSE(chunked.headers().has("Content-Length"));
  EXPECT_EQ(chunked.extract_utf8string(true).get().size(), 100000u);

  // Page 9 is past the seven seeded users, which keeps the trickled body short and the test quick.
  setFault("listUsers", "trickle:5");
  const auto start = std::chrono::steady_clock::now();
  web::http::http_response trickled = rawGet(baseUrl, "/api/v1/users?page=9", bearer);
  const std::string trickledBody = trickled.extract_utf8string(true).get();
  EXPECT_FALSE(trickled.headers().has("Content-Length"));
  // n bytes sent with 5 ms between them have n−1 gaps: a 41-byte body takes at least 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5) * (trickledBody.size() - 1));
  EXPECT_TRUE(web::json::value::parse(trickledBody).has_field("data"));

  // "endless" invents filler pages past the real list. Page 1000000 holds three filler users, the
  // seed's page size, named after page and position; page 0 stays the real first page.
  setFault("listUsers", "endless");
  const value farPage = api_->get("/api/v1/users?page=1000000").json();
  EXPECT_EQ(farPage.at("pageNumber").as_integer(), 1000000);
  ASSERT_EQ(farPage.at("data").size(), 3u);
  EXPECT_EQ(farPage.at("data").at(0).at("email").as_string(), "filler-1000000-0@filler.test");
  const std::string firstOfList = api_->get("/api/v1/users?page=0").json().at("data").at(0).at("email").as_string();
  EXPECT_EQ(firstOfList.find("@filler.test"), std::string::npos) << "the list's own pages stay as they are";
}

// Each bad plan goes in together with a valid listUsers plan. The empty listing at the end shows
// that the valid half was never stored either, so a request is accepted whole or not at all.
TEST_F(FaultsTest, InvalidFaultsAreRefusedWholeAndChangeNothing) {
  // These cases include a call limit with no fault to limit, zero or non-numeric values,
  // conflicting body faults, and valueless flags given a value.
  for (const char* bad : {"status:99", "delay:soon", "explode", "empty,malformed", "call:0", "call:1", "status:500,call:x",
                          "redirect", "redirect:", "trickle:0", "pad:x", "chunked:1", "endless:1"}) {
    value faults = value::object();
    faults["listUsers"] = value::string("status:503");
    faults["login"] = value::string(bad);
    EXPECT_EQ(setFaults(faults).status, 400) << bad;
  }
  value endlessLogin = value::object();
  endlessLogin["login"] = value::string("endless");
  EXPECT_EQ(setFaults(endlessLogin).status, 400) << "endless applies to listUsers only";
  value unknown = value::object();
  unknown["deleteEverything"] = value::string("status:500");
  EXPECT_EQ(setFaults(unknown).status, 400);
  EXPECT_EQ(server_->http().get("/control/faults").json().size(), 0u);
}

// A bad --fault makes the program fail to start, and ServerProcess reports this by throwing; an
// empty seed object is enough to reach that check.
TEST(FaultsCommandLineTest, ABadFaultStopsTheProgramFromStarting) {
  TempDir dir;
  writeText(dir.file("seed.json"), "{}");
  EXPECT_THROW(ServerProcess({"--seed", dir.file("seed.json"), "--fault", "listUsers=status:abc"}),
               std::runtime_error);
}

}  // namespace
}  // namespace refserver_test
