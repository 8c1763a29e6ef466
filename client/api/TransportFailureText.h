#pragma once

#include <string>

namespace orchestrator {
namespace api {

// The HTTP library's Windows back end reports transport and TLS failures in
// WinHTTP's terms: "WinHttpSendRequest: 12157: Unable to get an error message
// for error code: 12157." (the number, with no text where the system has
// none), or "SSL Error:" followed by the names of WinHTTP's certificate
// flags. This gives the text for the user, keeping WinHTTP's number where
// there is one; empty when `message` and `code` are not such a failure.
std::string winHttpFailureText(int code, const std::string& message);

} // namespace api
} // namespace orchestrator
