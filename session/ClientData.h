#pragma once
// The WebAuthn client data text of an assertion and the origin it names.
#include <optional>
#include <string>

namespace veltaris::session {

// The origin as the client data names it: one trailing "/" removed.
std::string OriginWithoutTrailingSlash(std::string origin);

// { "challenge": "CHALLENGE", "origin": "ORIGIN", "type": "webauthn.get" }
// with both values as they are. Nothing when either holds a character that
// would need escaping in JSON (a quote, a backslash or a control character)
// or is not well-formed UTF-8: no value can change the structure of the text
// that the key signs, and the text is always JSON.
std::optional<std::string> ClientDataText(const std::string& challenge, const std::string& origin);

} // namespace veltaris::session
