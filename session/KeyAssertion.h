#pragma once
// One assertion from the administrator's security key through the platform
// WebAuthn binding.
#include <string>
#include <vector>

namespace veltaris::session {

struct KeyAssertion
{
    std::vector<unsigned char> authenticatorData;
    std::vector<unsigned char> signature;
    std::vector<unsigned char> credentialId;
};

struct KeyRequest
{
    std::vector<std::string> credentials; // base64url credential IDs, the allow list
    std::string rpId;
    std::string clientData;
    int userVerification = 0; // UserVerification: 0 default, 1 discouraged, 2 required
};

// Asks the key and returns what it signed. Failures throw msg_exception:
// "Failed to init fido authentication.", "Failed to decode credential." (also
// for an ID of 512 bytes or more), "Failed to add credential.", "The Tarnix
// used to log-in is not registered on the server." (result 5) and "Failed to
// get assertion." (any other result, logged as an error with the result).
// An empty allow list is logged as a warning and lets the key choose. The
// request's credential list is cleared on every way out.
KeyAssertion AskSecurityKey(const KeyRequest& request);

} // namespace veltaris::session
