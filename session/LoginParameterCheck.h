#pragma once
// The checks on the server's assertion parameters that run before any key
// is asked: the key signs only for the server the session talks to.
#include <string>

namespace veltaris::session {

// Throws msg_exception naming the first refused value: the relying party ID
// against the host of `serverUrl`, then the origin (its one trailing "/"
// already removed) against the relying party ID, then the challenge.
void RefuseForeignLoginParameters(const std::string& serverUrl, const std::string& rpId,
                                  const std::string& origin, const std::string& challenge);

} // namespace veltaris::session
