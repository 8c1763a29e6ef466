/*
 * Turns a WinHTTP failure into a sentence for people: a message that begins with the
 * certificate-flags prefix yields the texts of every flag it names, otherwise the error number is
 * looked up in one table, and an unknown number yields an empty string.
 */
#include "TransportFailureText.h"

namespace orchestrator {
namespace api {

namespace {

struct KnownFailure
{
    int code;          // WinHTTP's error number
    // Only entries with a flag take part in the flag search; those without one are matched by
    // their code alone.
    const char* flag;  // the name of the matching certificate flag, or nullptr
    const char* text;
};

constexpr char kNoSecureConnection[] =
    "No secure connection to the server could be made: its certificate is not trusted on this computer, is for "
    "another host name or is out of date, or the server offers no secure protocol that this computer accepts.";

// The certificate failures first, in the order they are reported.
constexpr KnownFailure kKnownFailures[] = {
    {12045, "FLAG_INVALID_CA", "The server's certificate was not issued by an authority that this computer trusts."},
    {12038, "FLAG_CERT_CN_INVALID", "The server's certificate is for another host name."},
    {12037, "FLAG_CERT_DATE_INVALID", "The server's certificate has expired or is not valid yet."},
    {12170, "FLAG_CERT_REVOKED", "The server's certificate has been revoked."},
    {12057, "FLAG_CERT_REV_FAILED", "Whether the server's certificate has been revoked could not be checked."},
    {12169, "FLAG_INVALID_CERT", "The server's certificate is not valid."},
    {12157, "FLAG_SECURITY_CHANNEL_ERROR", kNoSecureConnection},
    {12175, nullptr, kNoSecureConnection},
    {12029, nullptr, "The server could not be reached: the connection was refused or could not be made."},
    {12007, nullptr, "The server's name could not be resolved."},
    {12002, nullptr, "The server did not answer in time."},
    {12030, nullptr, "The connection to the server was lost."},
};

constexpr char kFlagsPrefix[] = "SSL Error:";

// "SSL Error: WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA SSL invalid CA. ..."
std::string certificateFlagsText(const std::string& message)
{
    std::string text;
    for (const KnownFailure& failure : kKnownFailures)
    {
        // Texts are joined in table order, not in the order the flags appear in the message.
        if (failure.flag != nullptr &&
            message.find(std::string("WINHTTP_CALLBACK_STATUS_") + failure.flag) != std::string::npos)
        {
            text += (text.empty() ? "" : " ") + std::string(failure.text);
        }
    }
    // A prefixed message that names no known flag still gets the general text.
    return text.empty() ? std::string(kNoSecureConnection) : text;
}

} // namespace

std::string winHttpFailureText(int code, const std::string& message)
{
    // sizeof counts the terminating NUL, hence the minus one; a message shorter than the prefix
    // compares unequal.
    if (message.compare(0, sizeof(kFlagsPrefix) - 1, kFlagsPrefix) == 0)
    {
        return certificateFlagsText(message);
    }
    for (const KnownFailure& failure : kKnownFailures)
    {
        if (failure.code == code)
        {
            const std::string text = failure.text;
            // The table text's final full stop moves after the number, e.g. 12007 gives "The
            // server's name could not be resolved (WinHTTP error 12007)."
            return text.substr(0, text.size() - 1) + " (WinHTTP error " + std::to_string(code) + ").";
        }
    }
    return std::string();
}

} // namespace api
} // namespace orchestrator
