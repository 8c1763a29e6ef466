/*
 * Decides whether the relying party ID from the server's reply belongs to the session's server
 * host, returning a quoted refusal text or nothing.
 */
#include "RelyingPartyCheck.h"

#include "HostName.h"
#include "PublicSuffix.h"
#include "QuotedText.h"

namespace veltaris::session {
namespace {

std::string RefusedRelyingPartyId(const std::string& rpId, const std::string& why)
{
    return "Refused the relying party ID " + Quoted(rpId) + " of the server's reply: " + why;
}

} // namespace

std::optional<std::string> RelyingPartyIdRefusal(const std::string& rpId, const std::string& serverHost)
{
    const std::string id = AsciiLower(rpId);
    const std::string host = AsciiLower(serverHost);
    if (!IsDnsName(id) && !IsIpAddress(id))
        return RefusedRelyingPartyId(rpId, "it is not a host name.");
    // An ID equal to the host is accepted before the public suffix test. Example: host
    // "login.example.com" accepts "Example.com" as a parent, while "com" passes the parent test
    // but is refused as a public suffix.
    if (id == host)
        return std::nullopt;
    const std::string notOurs = "it is neither the server's host " + Quoted(serverHost) + " nor a parent domain of it.";
    if (IsIpAddress(id) || IsIpAddress(host) || !IsDnsName(host) || !IsSameOrSubdomain(host, id))
        return RefusedRelyingPartyId(rpId, notOurs);
    if (IsPublicSuffix(id))
        return RefusedRelyingPartyId(rpId, "it is a public suffix, shared by unrelated sites.");
    return std::nullopt;
}

} // namespace veltaris::session
