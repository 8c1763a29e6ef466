// A seeded server started for a test: three administrators with credentials
// made in the test, and seven users, three to a page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http_helper.h"
#include "server_process.h"
#include "test_authenticator.h"

namespace refserver_test {

// The users' e-mail addresses, in the (unsorted) order of the seed.
const std::vector<std::string>& seededEmails();

struct SeededServer {
  TempDir dir;
  TestAuthenticator admin;      // admin@veltaris.test, no uv wish
  TestAuthenticator uvAdmin;    // uv@veltaris.test, uv required
  TestAuthenticator counterless;  // zero@veltaris.test, its key never counts
  std::unique_ptr<ServerProcess> server;

  // Writes the seed and starts the program with it plus `extraArguments`,
  // in which "{dir}" stands for the test's directory.
  // A non-empty `seedOrigin` goes into the seed as its origin.
  explicit SeededServer(const std::vector<std::string>& extraArguments = {},
                        const std::string& seedOrigin = "");

  Http http() const { return Http(server->baseUrl()); }
  // The origin the server hands out: its base URL.
  std::string origin() const { return server->baseUrl(); }
  // Logs `who` in and returns an Http that carries the bearer token.
  Http loggedIn(TestAuthenticator& who, const std::string& email, std::uint32_t counter);
  std::string uidOf(const std::string& email) const;
};

// The login parameters' challenge for `email` (asserts a 200 reply).
std::string challengeFor(const Http& http, const std::string& email);

}  // namespace refserver_test
