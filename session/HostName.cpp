/*
 * Classifies host strings for the login checks: IP literal, DNS name, loopback, or same-or-sub
 * domain. Comparisons are byte-exact, so hosts must already be lower case; the address and name
 * checks refuse text with an embedded NUL because c_str would expose only its prefix.
 */
#include "HostName.h"

#ifdef _WIN32
#include <ws2tcpip.h> // inet_pton
#else
#include <arpa/inet.h>
#endif

#include <algorithm>

namespace veltaris::session {
namespace {

constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsLabel(const std::string& label)
{
    if (label.empty() || label.size() > kMaxLabelLength)
        return false;
    if (label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return IsLetterOrDigit(c) || c == '-'; });
}

bool IsAllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

} // namespace

std::string AsciiLower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsIpAddress(const std::string& host)
{
    if (HasNul(host)) // inet_pton would read only the text before it
        return false;
    // Sixteen bytes hold either result: 4 for IPv4, 16 for IPv6.
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool IsDnsName(const std::string& host)
{
    if (host.empty() || host.size() > kMaxNameLength || HasNul(host))
        return false;
    std::string label;
    size_t start = 0;
    while (true)
    {
        const size_t dot = host.find('.', start);
        // With npos substr takes the rest, so after the loop label holds the last label; empty
        // labels from "a..b", a leading dot or a trailing dot fail IsLabel.
        label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!IsLabel(label))
            return false;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return !IsAllDigits(label);
}

bool IsLoopbackHost(const std::string& host)
{
    if (HasNul(host))
        return false;
    // Localhost names must still be valid DNS names, so "-.localhost" gives false.
    if (host == "localhost" || EndsWith(host, ".localhost"))
        return IsDnsName(host);
    unsigned char v4[4];
    if (inet_pton(AF_INET, host.c_str(), v4) == 1)
        return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, host.c_str(), v6) == 1)
    {
        static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::equal(v6, v6 + 16, kLoopback);
    }
    return false;
}

bool IsSameOrSubdomain(const std::string& host, const std::string& domain)
{
    if (domain.empty())
        return false;
    // The leading dot keeps "badexample.com" from matching "example.com"; an empty domain never
    // matches.
    return host == domain || EndsWith(host, "." + domain);
}

} // namespace veltaris::session
