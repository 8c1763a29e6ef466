/*
 * Builds the seed JSON that the program starts from, writes it into the test's temporary
 * directory, and launches the program on it. Also holds the login helpers, which fetch a challenge
 * and trade a signed assertion for a bearer token. The seed holds seven users whose uid follows
 * the same "uid-" + email rule as uidOf, a page size of 3, rpId localhost, and three
 * administrators whose credentials come from the struct's own authenticators. loggedIn works only
 * after construction, since it needs the running server's base URL.
 */
#include "fixture.h"

#include <gtest/gtest.h>

namespace refserver_test {

using web::json::value;

// Built once on first call; later tests depend on this exact order and spelling.
const std::vector<std::string>& seededEmails() {
  static const std::vector<std::string> emails = {
      "mia@veltaris.test", "carl@veltaris.test", "zed@veltaris.test", "anna@veltaris.test",
      "Bob@veltaris.test", "eve@veltaris.test", "dan@veltaris.test"};
  return emails;
}

namespace {

// With no uv value the seed gets no userVerification key, which the server shows by leaving "uv"
// out of the login parameters.
value administrator(const std::string& email, const value& credential, std::optional<bool> uv) {
  value admin = value::object();
  admin["email"] = value::string(email);
  admin["name"] = value::string("Admin " + email);
  admin["uid"] = value::string("uid-" + email);
  if (uv) admin["userVerification"] = value::boolean(*uv);
  admin["credentials"] = value::array({credential});
  return admin;
}

}  // namespace

SeededServer::SeededServer(const std::vector<std::string>& extraArguments, const std::string& seedOrigin) {
  value seed = value::object();
  // Without a seed origin the server uses its own base URL, which origin() returns.
  if (!seedOrigin.empty()) seed["origin"] = value::string(seedOrigin);
  seed["pageSize"] = 3;
  seed["rpId"] = value::string("localhost");
  std::vector<value> users;
  for (const std::string& email : seededEmails()) {
    value user = value::object();
    user["uid"] = value::string(uidOf(email));
    user["email"] = value::string(email);
    user["name"] = value::string("Name of " + email);
    // Alias and DN come from the local part: "mia@…" gives "alias-mia" and "CN=mia,…".
    user["alias"] = value::string("alias-" + email.substr(0, email.find('@')));
    user["dn"] = value::string("CN=" + email.substr(0, email.find('@')) + ",O=Veltaris LTD,C=GB");
    users.push_back(user);
  }
  seed["users"] = value::array(users);
  // The plain administrator's credential comes from a file, as in the demo.
  writeText(dir.file("admin-credential.json"), admin.credential().serialize());
  // The file name is relative; the credential file is written into the same directory as seed.json
  // just above.
  value fileReference = value::object();
  fileReference["file"] = value::string("admin-credential.json");
  seed["administrators"] = value::array({administrator("admin@veltaris.test", fileReference, std::nullopt),
                                         administrator("uv@veltaris.test", uvAdmin.credential(), true),
                                         administrator("zero@veltaris.test", counterless.credential(), false)});
  writeText(dir.file("seed.json"), seed.serialize());

  std::vector<std::string> arguments = {"--seed", dir.file("seed.json")};
  // Only the first "{dir}" in an argument is replaced, 5 being its length: "{dir}/ca" becomes the
  // temp path followed by "/ca".
  for (std::string argument : extraArguments) {
    auto at = argument.find("{dir}");
    if (at != std::string::npos) argument.replace(at, 5, dir.path());
    arguments.push_back(argument);
  }
  // Started last, after the seed file and credential file both exist on disk.
  server = std::make_unique<ServerProcess>(arguments);
}

std::string SeededServer::uidOf(const std::string& email) const { return "uid-" + email; }

std::string challengeFor(const Http& http, const std::string& email) {
  // Encoding the address turns "@" into %40, matching the literal query strings the tests use.
  Answer answer = http.get("/api/v1/login?email=" + web::uri::encode_data_string(email));
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json().at("challenge").as_string();
}

Http SeededServer::loggedIn(TestAuthenticator& who, const std::string& email, std::uint32_t counter) {
  Http client = http();
  AssertionInput input;
  input.challenge = challengeFor(client, email);
  input.origin = origin();
  input.rpId = "localhost";
  // Flags 0x05 are what the uv-required administrator needs to pass, so this helper works for all
  // three administrators.
  input.flags = 0x05;
  input.counter = counter;
  Answer answer = client.post("/api/v1/login", who.sign(input));
  EXPECT_EQ(answer.status, 200) << answer.body;
  // Only this copy carries the token; the Http returned by http() stays unauthenticated.
  client.headers["Authorization"] = "Bearer " + answer.json().at("token").as_string();
  return client;
}

}  // namespace refserver_test
