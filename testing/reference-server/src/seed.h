// The server's starting state, read from a JSON seed file.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec.h"

namespace veltaris::refserver {

struct SeedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A registered security-key credential: its ID and its P-256 public key.
struct Credential {
  std::string idText;     // base64url without padding, as handed to clients
  Bytes id;
  std::string publicKeyPem;  // SubjectPublicKeyInfo
};

struct Administrator {
  std::string email;
  std::string name;
  std::string uid;
  std::vector<std::string> authorities;
  // Unset: the parameters carry no `uv` and verification is not demanded.
  std::optional<bool> userVerification;
  std::vector<Credential> credentials;
};

struct User {
  std::string uid;
  std::string email;
  std::string alias;
  std::string dn;
  web::json::value resource;  // the UserResource object as listed
};

struct Seed {
  std::vector<User> users;
  std::vector<Administrator> administrators;
  int pageSize = 20;
  std::string rpId = "localhost";
  std::string origin;  // empty: the server's own base URL
};

// `baseDirectory` resolves credential files named by relative paths.
// `warnings` receives what was skipped (a credential file that is missing).
Seed parseSeed(const web::json::value& document, const std::string& baseDirectory,
               std::vector<std::string>& warnings);
Seed loadSeedFile(const std::string& path, std::vector<std::string>& warnings);

// One credential in the shape the software authenticator's tool prints:
// {"id": "<base64url>", "publicKey": "<PEM>"}.
Credential parseCredential(const web::json::value& object);

}  // namespace veltaris::refserver
