#pragma once
// Whether a relying party ID named by the server may be handed to the key:
// only one that belongs to the server the session talks to.
#include <optional>
#include <string>

namespace veltaris::session {

// Accepted: the server's host itself, or a parent domain of it that is not a
// public suffix; an IP address matches only itself. Compared without regard
// to case. `serverHost` is the host of the session's server URL (an IPv6
// literal without brackets). Returns the reason for a refusal, naming the
// refused value, or nothing when the ID is accepted.
std::optional<std::string> RelyingPartyIdRefusal(const std::string& rpId, const std::string& serverHost);

} // namespace veltaris::session
