#pragma once
// Whether a challenge named by the server may go into the client data.
#include <optional>
#include <string>

namespace veltaris::session {

// Accepted: non-empty base64url text (letters, digits, "-" and "_", no
// padding, of a length that some byte string encodes to). Returns the reason
// for a refusal, naming the refused value, or nothing.
std::optional<std::string> ChallengeRefusal(const std::string& challenge);

} // namespace veltaris::session
