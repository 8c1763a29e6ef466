// A filled request object and three 512-byte output buffers, as the login
// exchange uses them.
#pragma once

#include <string>

#include "soft_key_fixture.h"
#include "webauthn_assert.h"

// Each webauthn_buffer starts with len set to kCapacity and data pointing at this object's own
// array, so a copy's buffers would still point into the original. The accessors copy the first len
// bytes, whatever len holds after webauthn_assert_get.
struct AssertionOutput {
    static constexpr uint32_t kCapacity = 512;
    unsigned char authenticator_data_bytes[kCapacity];
    unsigned char signature_bytes[kCapacity];
    unsigned char credential_id_bytes[kCapacity];
    webauthn_buffer authenticator_data{kCapacity, authenticator_data_bytes};
    webauthn_buffer signature{kCapacity, signature_bytes};
    webauthn_buffer credential_id{kCapacity, credential_id_bytes};

    Bytes authenticatorData() const { return bytes(authenticator_data); }
    Bytes signatureBytes() const { return bytes(signature); }
    Bytes credentialId() const { return bytes(credential_id); }

private:
    static Bytes bytes(const webauthn_buffer &b) { return Bytes(b.data, b.data + b.len); }
};

// Copying is deleted because request holds pointers into rp_id and client_data. A test may set
// request fields such as user_verification or timeout_ms between construction and get.
class AssertionRequest {
public:
    AssertionRequest();
    ~AssertionRequest();
    AssertionRequest(const AssertionRequest &) = delete;
    AssertionRequest &operator=(const AssertionRequest &) = delete;

    void allow(const Bytes &credential_id);
    // Passes the request and the three output buffers to webauthn_assert_get and returns its code
    // unchanged.
    int get(AssertionOutput &out) { return webauthn_assert_get(&request, &out.authenticator_data,
                                                               &out.signature, &out.credential_id); }

    std::string rp_id = "localhost";
    std::string client_data =
        "{ \"challenge\": \"c2VydmVyLWNoYWxsZW5nZQ\", \"origin\": \"https://localhost:8443\", "
        "\"type\": \"webauthn.get\" }";
    webauthn_assert request;
};
