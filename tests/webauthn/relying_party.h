// What a relying party checks in an assertion: the authenticator data and an
// ES256 signature over authenticatorData || SHA-256(clientDataJSON).
#pragma once

#include <string>

#include "soft_key_fixture.h"

constexpr unsigned char kUserPresent = 0x01;
constexpr unsigned char kUserVerified = 0x04;

Bytes sha256(const Bytes &data);
Bytes bytesOf(const std::string &text);

// Empty when the signature verifies with the PEM public key, else the reason.
std::string verifyAssertion(const std::string &public_key_pem, const std::string &rp_id,
                            const std::string &client_data, const Bytes &authenticator_data,
                            const Bytes &signature);

unsigned long signatureCounter(const Bytes &authenticator_data);
