#pragma once
// The public suffix list (the registrable-suffix rule that browsers apply),
// from the system's libpsl data (on Windows, from the copy beside the
// program).
#include <string>

namespace veltaris::session {

// True when `domain` (lower case) is a public suffix, ICANN or private,
// including the implicit rule that makes every unlisted top-level label one.
// Also true when no list could be loaded, so that a check fails closed.
bool IsPublicSuffix(const std::string& domain);

} // namespace veltaris::session
