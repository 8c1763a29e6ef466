/*
 * Runs one WebAuthn assertion: decodes each base64url credential ID into the allow list, points
 * the assertion at the request's RP ID and client data, and reads three outputs into 512-byte
 * buffers. A scope guard clears the added credentials on return and on every throw, including one
 * from AddCredential partway through the list.
 */
#include "KeyAssertion.h"

#include "ScopeGuard.h"
#include "SessionLog.h"
#include "base64url.h"
#include "msg_exception.h"
#include "webauthn_assert.h"

namespace veltaris::session {
namespace {

constexpr const char* kLoginFunction = "VeltarisApiHelper::Login";
constexpr size_t kBufferSize = 512;

void AddCredential(webauthn_assert& assertion, const std::string& credential)
{
    unsigned char id[kBufferSize];
    // The decoded ID must fit the 512-byte buffer, otherwise decoding fails and is reported as a
    // decode failure.
    size_t length = sizeof id;
    if (base64url_decode(credential.data(), credential.size(), id, &length) != 0)
        throw msg_exception("Failed to decode credential.");
    const webauthn_buffer buffer{static_cast<uint32_t>(length), id};
    if (webauthn_assert_add_credential(&assertion, &buffer) != WEBAUTHN_OK)
        throw msg_exception("Failed to add credential.");
}

struct OutputBuffer
{
    // Declaration order matters: bytes is built before buffer, so buffer can point at its data.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kBufferSize);
    webauthn_buffer buffer{static_cast<uint32_t>(kBufferSize), bytes.data()};

    std::vector<unsigned char> Result() const
    {
        // After webauthn_assert_get, buffer.len holds the length written back, so only that many
        // bytes are copied out.
        return std::vector<unsigned char>(bytes.begin(), bytes.begin() + buffer.len);
    }
};

} // namespace

KeyAssertion AskSecurityKey(const KeyRequest& request)
{
    webauthn_assert assertion;
    if (webauthn_assert_init(&assertion) != WEBAUTHN_OK)
        throw msg_exception("Failed to init fido authentication.");
    ScopeGuard clearCredentials([&assertion] { webauthn_assert_clear_credentials(&assertion); });

    for (const std::string& credential : request.credentials)
        AddCredential(assertion, credential);
    if (request.credentials.empty())
        LogWarning(kLoginFunction, "Parameters has no credentials set.");

    // The assertion borrows these C strings from request, which stays alive for the whole call.
    assertion.rp_id = request.rpId.c_str();
    assertion.client_data = request.clientData.c_str();
    // The int is passed through unchecked as the binding's UserVerification value.
    assertion.user_verification = static_cast<UserVerification>(request.userVerification);

    OutputBuffer authenticatorData, signature, credentialId;
    const int result =
        webauthn_assert_get(&assertion, &authenticatorData.buffer, &signature.buffer, &credentialId.buffer);
    if (result != WEBAUTHN_OK)
    {
        LogError(kLoginFunction, "webauthn_assert_get returned: " + std::to_string(result));
        // A credential the key does not hold gets its own message, so the administrator learns the
        // key is unregistered.
        if (result == WEBAUTHN_CREDENTIAL_NOT_FOUND)
            throw msg_exception("The Tarnix used to log-in is not registered on the server.");
        throw msg_exception("Failed to get assertion.");
    }
    return KeyAssertion{authenticatorData.Result(), signature.Result(), credentialId.Result()};
}

} // namespace veltaris::session
