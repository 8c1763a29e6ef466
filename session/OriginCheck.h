#pragma once
// Whether an origin named by the server may go into the client data.
#include <optional>
#include <string>

namespace veltaris::session {

// Accepted: a plain origin, scheme "://" host [":" port] and nothing else
// (no path, query, fragment or user information); the scheme https, or http
// when the host is this computer (localhost or a loopback address); the host
// the relying party ID or a subdomain of it (an IP address only itself).
// Scheme and host are compared without regard to case. `origin` is taken as
// it goes into the client data (its one trailing "/" already removed).
// Returns the reason for a refusal, naming the refused value, or nothing.
std::optional<std::string> OriginRefusal(const std::string& origin, const std::string& rpId);

} // namespace veltaris::session
