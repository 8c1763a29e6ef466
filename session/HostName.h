#pragma once
// Host names and addresses as the login checks compare them. Every function
// takes the host without the brackets of an IPv6 literal.
#include <string>

namespace veltaris::session {

// The text with A-Z turned into a-z; other bytes unchanged.
std::string AsciiLower(const std::string& text);

// An IPv4 address in dotted decimal or an IPv6 address.
bool IsIpAddress(const std::string& host);

// A DNS name: dot-separated labels of 1 to 63 letters, digits and hyphens
// (none at a label's start or end), at most 253 characters, whose last label
// is not all digits (such a name is read as an address by browsers).
bool IsDnsName(const std::string& host);

// localhost, a name under localhost, 127.0.0.0/8 or ::1 (lower case).
bool IsLoopbackHost(const std::string& host);

// `host` equals `domain` or ends in "." + `domain` (both lower case).
bool IsSameOrSubdomain(const std::string& host, const std::string& domain);

} // namespace veltaris::session
