// A P-256 credential made in the test, and WebAuthn assertions signed with
// it, each part of which a test can spoil.
#pragma once

#include <mbedtls/pk.h>

#include <cpprest/json.h>

#include <cstdint>
#include <string>

#include "codec.h"
#include "random_source.h"

namespace refserver_test {

using veltaris::refserver::Bytes;

struct AssertionInput {
  std::string challenge;
  std::string origin;
  std::string rpId;
  std::string type = "webauthn.get";
  std::uint8_t flags = 0x01;  // user present
  std::uint32_t counter = 0;
  bool spoilSignature = false;
};

class TestAuthenticator {
 public:
  TestAuthenticator();
  ~TestAuthenticator();
  TestAuthenticator(const TestAuthenticator&) = delete;
  TestAuthenticator& operator=(const TestAuthenticator&) = delete;

  // {"id": ..., "publicKey": ...} as the credential tool prints it.
  web::json::value credential() const;
  const std::string& credentialId() const { return credentialId_; }

  // A UserLoginRequest body.
  web::json::value sign(const AssertionInput& input);

  mbedtls_pk_context* key() { return &key_; }
  veltaris::refserver::RandomSource& random() { return random_; }

 private:
  veltaris::refserver::RandomSource random_;
  mbedtls_pk_context key_;
  std::string credentialId_;
  std::string publicKeyPem_;
};

// The client data text exactly as the program writes it.
std::string clientDataText(const std::string& challenge, const std::string& origin,
                           const std::string& type = "webauthn.get");

}  // namespace refserver_test
