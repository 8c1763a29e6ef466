/*
 * Reduces a server URL to a lower-cased scheme, host and port through the REST library's URI
 * parser, so that two URLs can be compared by origin.
 */
#include "ServerOrigin.h"

#include <cpprest/base_uri.h>

#include "HostName.h"

namespace veltaris::session {
namespace {

int DefaultPort(const std::string& scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    // Other schemes keep port 0 unless the URL names one.
    return 0;
}

std::string WithoutBrackets(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

std::optional<ServerOrigin> ServerOriginOf(const std::string& url)
{
    try
    {
        // The parser throws on malformed text; the catch turns that into nothing.
        const web::uri uri(utility::conversions::to_string_t(url));
        ServerOrigin origin;
        origin.scheme = AsciiLower(utility::conversions::to_utf8string(uri.scheme()));
        origin.host = AsciiLower(WithoutBrackets(utility::conversions::to_utf8string(uri.host())));
        origin.port = uri.port() > 0 ? uri.port() : DefaultPort(origin.scheme);
        if (origin.host.empty())
            return std::nullopt;
        return origin;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

bool IsSameServerOrigin(const std::string& url, const std::string& otherUrl)
{
    const std::optional<ServerOrigin> origin = ServerOriginOf(url);
    const std::optional<ServerOrigin> other = ServerOriginOf(otherUrl);
    return origin && other && *origin == *other;
}

} // namespace veltaris::session
