#pragma once
// Which server URLs the session may send the administrator's credentials to.
#include <string>

namespace veltaris::session {

// Empty when the session may use `url` as its server's base URL; otherwise a
// text for the user that says why not:
// - the URL must parse and name a host ("https://" alone names none);
// - https: may name any host;
// - http: only this computer (localhost, 127.0.0.0/8, [::1]): anywhere else
//   the assertion, the bearer token and the cookie would cross the network
//   unencrypted;
// - any other scheme is refused.
// Scheme and host are compared without regard to case, as the HTTP client
// reads them.
std::string ServerURLProblem(const std::string& url);

} // namespace veltaris::session
