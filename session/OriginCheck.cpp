/*
 * Decides whether an origin named in the server's reply may be used with a relying party ID.
 * PartsOf splits the origin at "://" and hands the rest to HostOf. HostOf accepts only a host (a
 * bracketed IPv6 address, a DNS name or an IP address) and an optional port. OriginRefusal then
 * checks the scheme and matches the lower-cased host against the lower-cased ID, returning a
 * quoted refusal text from RefusedOrigin or nothing.
 */
#include "OriginCheck.h"

#include <algorithm>

#include "HostName.h"
#include "QuotedText.h"

namespace veltaris::session {
namespace {

struct OriginParts
{
    std::string scheme; // lower case
    std::string host;   // lower case, without IPv6 brackets
};

// Five digits at most keeps std::stol within range; "0" and "65536" are refused by the bound
// check.
bool IsPort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    const long port = std::stol(text);
    return port >= 1 && port <= 65535;
}

// Host and optional port after "://"; nothing when anything else is there.
std::optional<std::string> HostOf(const std::string& authority)
{
    std::string host;
    std::string rest;
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        if (host.find(':') == std::string::npos || !IsIpAddress(host))
            return std::nullopt;
        rest = authority.substr(close + 1);
    }
    else
    {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : authority.substr(colon);
        if (!IsDnsName(host) && !IsIpAddress(host))
            return std::nullopt;
    }
    // Whatever follows the host must be ":" and a valid port; "a.com:443/x" fails because "443/x"
    // is not a port.
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1))))
        return std::nullopt;
    return AsciiLower(host);
}

std::optional<OriginParts> PartsOf(const std::string& origin)
{
    const size_t separator = origin.find("://");
    if (separator == std::string::npos)
        return std::nullopt;
    std::optional<std::string> host = HostOf(origin.substr(separator + 3));
    if (!host)
        return std::nullopt;
    return OriginParts{AsciiLower(origin.substr(0, separator)), *host};
}

std::string RefusedOrigin(const std::string& origin, const std::string& why)
{
    return "Refused the origin " + Quoted(origin) + " of the server's reply: " + why;
}

} // namespace

std::optional<std::string> OriginRefusal(const std::string& origin, const std::string& rpId)
{
    const std::optional<OriginParts> parts = PartsOf(origin);
    if (!parts)
        return RefusedOrigin(origin, "it is not a plain origin (scheme, host and an optional port).");
    const bool schemeAllowed =
        parts->scheme == "https" || (parts->scheme == "http" && IsLoopbackHost(parts->host));
    if (!schemeAllowed)
        return RefusedOrigin(origin, "its scheme must be https (http only for this computer).");
    const std::string id = AsciiLower(rpId);
    // The || binds before ?:, so when either side is an IP address the host must equal the ID
    // exactly; otherwise "login.example.com" passes for the ID "example.com". The port plays no
    // part in this match.
    const bool hostAllowed = IsIpAddress(id) || IsIpAddress(parts->host) ? parts->host == id
                                                                         : IsSameOrSubdomain(parts->host, id);
    if (!hostAllowed)
        return RefusedOrigin(origin, "its host is neither the relying party " + Quoted(rpId) + " nor a subdomain of it.");
    return std::nullopt;
}

} // namespace veltaris::session
