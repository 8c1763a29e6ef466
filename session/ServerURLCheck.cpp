#include "ServerURLCheck.h"

#include <optional>

#include "HostName.h"
#include "QuotedText.h"
#include "ServerOrigin.h"

namespace veltaris::session {
namespace {

// Only names that resolve to this computer everywhere: "localhost" itself and
// loopback addresses (names under localhost are left to the resolver).
bool IsThisComputer(const std::string& host)
{
    return host == "localhost" || (IsIpAddress(host) && IsLoopbackHost(host));
}

} // namespace

std::string ServerURLProblem(const std::string& url)
{
    const std::optional<ServerOrigin> origin = ServerOriginOf(url);
    if (!origin)
        return "The server URL " + Quoted(url) + " names no server host.";
    if (origin->scheme == "https")
        return std::string();
    if (origin->scheme == "http")
    {
        if (IsThisComputer(origin->host))
            return std::string();
        return "The server URL " + Quoted(url) +
               " uses plain http: for another computer; the login and the bearer token would cross the network "
               "unencrypted. Use an https: URL.";
    }
    return "The server URL " + Quoted(url) + " must begin with https:.";
}

} // namespace veltaris::session
