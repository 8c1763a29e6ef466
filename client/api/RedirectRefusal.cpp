/*
 * Recognises 3xx replies and turns one into a thrown ApiException whose message names the
 * operation, the status and where the reply pointed, with the server-chosen Location made
 * printable on one line by quotedLocation.
 */
#include "RedirectRefusal.h"

#include "ApiException.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace orchestrator {
namespace api {

namespace {

// Bytes of the Location that are looked at; escapes can make the quoted text up to four times as
// long.
constexpr size_t kShownLocationBytes = 120;

// A Location header comes from the server, and its text ends up in message
// boxes and log lines: it must not be able to break a line or hide text.
std::string quotedLocation(const std::string& location)
{
    std::string quoted = "\"";
    for (size_t i = 0; i < location.size() && i < kShownLocationBytes; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(location[i]);
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
            quoted += static_cast<char>(c);
        }
        else if (c >= 0x20 && c < 0x7f)
        {
            quoted += static_cast<char>(c);
        }
        else
        {
            // Four characters for the \xNN form and one for the terminating NUL; e.g. a newline
            // byte becomes \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            quoted += escaped;
        }
    }
    // The ellipsis follows the closing quote only when bytes were left out.
    quoted += location.size() > kShownLocationBytes ? "\"..." : "\"";
    return quoted;
}

} // namespace

bool isRedirect(const web::http::http_response& reply)
{
    return reply.status_code() >= 300 && reply.status_code() < 400;
}

void refuseRedirect(const utility::string_t& operation, web::http::http_response& reply)
{
    const auto location = reply.headers().find(web::http::header_names::location);
    const std::string target = location == reply.headers().end()
                                   ? std::string("nowhere (no Location)")
                                   : quotedLocation(utility::conversions::to_utf8string(location->second));
    const std::string message = "error calling " + utility::conversions::to_utf8string(operation) +
                                ": The server answered with a redirect (" + std::to_string(reply.status_code()) +
                                ") to " + target + "; it was not followed.";
    // The body is read to its end here, waiting for it, as UTF-8 whatever its Content-Type says.
    throw ApiException(reply.status_code(), utility::conversions::to_string_t(message),
                       std::make_shared<std::stringstream>(reply.extract_utf8string(true).get()));
}

} // namespace api
} // namespace orchestrator
