/*
 * Makes a fresh P-256 key pair and a random credential ID for each instance, and builds signed
 * assertion bodies. sign() builds the authenticator data from the SHA-256 of the RP ID, the flag
 * byte and a big-endian counter. It appends the hash of the client data text, signs the SHA-256 of
 * the whole, and base64url-encodes each part. AssertionInput lets a test change or spoil any of
 * these.
 */
#include "test_authenticator.h"

#include <mbedtls/ecp.h>

#include <stdexcept>

namespace refserver_test {

using namespace veltaris::refserver;

std::string clientDataText(const std::string& challenge, const std::string& origin, const std::string& type) {
  // The values are pasted in without JSON escaping, in the exact spacing the server is expected to
  // see.
  return "{ \"challenge\": \"" + challenge + "\", \"origin\": \"" + origin + "\", \"type\": \"" + type + "\" }";
}

TestAuthenticator::TestAuthenticator() {
  mbedtls_pk_init(&key_);
  if (mbedtls_pk_setup(&key_, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) != 0 ||
      mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key_), RandomSource::generate,
                          random_.context()) != 0)
    throw std::runtime_error("cannot make a P-256 key");
  // The PEM is written NUL-terminated into this buffer, and copying through c_str() trims the
  // unused tail.
  std::string pem(1024, '\0');
  mbedtls_pk_write_pubkey_pem(&key_, reinterpret_cast<unsigned char*>(pem.data()), pem.size());
  publicKeyPem_ = pem.c_str();
  credentialId_ = random_.token(24);
}

TestAuthenticator::~TestAuthenticator() { mbedtls_pk_free(&key_); }

web::json::value TestAuthenticator::credential() const {
  web::json::value json = web::json::value::object();
  json["id"] = web::json::value::string(credentialId_);
  json["publicKey"] = web::json::value::string(publicKeyPem_);
  return json;
}

web::json::value TestAuthenticator::sign(const AssertionInput& input) {
  std::string clientData = clientDataText(input.challenge, input.origin, input.type);
  Bytes authData = sha256(input.rpId);
  authData.push_back(input.flags);
  // Shifts 24, 16, 8 and 0 give the counter big-endian, so a counter of 258 adds the bytes 00 00
  // 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) authData.push_back(static_cast<std::uint8_t>(input.counter >> shift));

  Bytes signedData = authData;
  Bytes clientHash = sha256(clientData);
  signedData.insert(signedData.end(), clientHash.begin(), clientHash.end());
  if (input.spoilSignature) signedData.push_back(0);  // signs something else
  Bytes digest = sha256(signedData);
  // Sized for the largest signature, then shrunk to the length mbedtls reports.
  Bytes signature(MBEDTLS_PK_SIGNATURE_MAX_SIZE);
  size_t length = 0;
  if (mbedtls_pk_sign(&key_, MBEDTLS_MD_SHA256, digest.data(), digest.size(), signature.data(), &length,
                      RandomSource::generate, random_.context()) != 0)
    throw std::runtime_error("cannot sign");
  signature.resize(length);

  web::json::value body = web::json::value::object();
  body["authenticatorData"] = web::json::value::string(base64urlEncode(authData));
  body["clientDataJSON"] = web::json::value::string(base64urlEncode(toBytes(clientData)));
  body["credentialId"] = web::json::value::string(credentialId_);
  body["signature"] = web::json::value::string(base64urlEncode(signature));
  return body;
}

}  // namespace refserver_test
