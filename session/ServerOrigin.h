#pragma once
// The origin (scheme, host, port) of a server base URL, read the way the
// HTTP client reads the URL.
#include <optional>
#include <string>

namespace veltaris::session {

struct ServerOrigin
{
    std::string scheme; // lower case
    std::string host;   // lower case, an IPv6 literal without its brackets
    int port = 0;       // the scheme's default (http 80, https 443) when the URL names none

    bool operator==(const ServerOrigin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
    bool operator!=(const ServerOrigin& other) const { return !(*this == other); }
};

// Nothing when the URL cannot be parsed or names no host.
std::optional<ServerOrigin> ServerOriginOf(const std::string& url);

// True when both URLs parse and name the same origin; a change of path alone
// keeps the origin.
bool IsSameServerOrigin(const std::string& url, const std::string& otherUrl);

} // namespace veltaris::session
