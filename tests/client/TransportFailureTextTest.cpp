// WinHTTP's failures as the HTTP library's Windows back end reports them,
// and the texts the user reads instead.
#include "TransportFailureText.h"

#include <gtest/gtest.h>

using orchestrator::api::winHttpFailureText;

namespace {

const std::string kNoSecureConnection =
    "No secure connection to the server could be made: its certificate is not trusted on this computer, is for "
    "another host name or is out of date, or the server offers no secure protocol that this computer accepts";

struct FailureCase
{
    int code;
    std::string message; // as the HTTP library words it
    std::string text;    // empty: left as it is
};

TEST(WinHttpFailureText, NamesTheFailureAndKeepsWinHttpsNumber)
{
    const FailureCase cases[] = {
        // Wine's WinHTTP: every certificate failure of the handshake.
        {12157, "WinHttpSendRequest: 12157: Unable to get an error message for error code: 12157.",
         kNoSecureConnection + " (WinHTTP error 12157)."},
        {12175, "WinHttpSendRequest: 12175: ", kNoSecureConnection + " (WinHTTP error 12175)."},
        {12045, "WinHttpSendRequest: 12045: ",
         "The server's certificate was not issued by an authority that this computer trusts (WinHTTP error 12045)."},
        {12038, "x", "The server's certificate is for another host name (WinHTTP error 12038)."},
        {12037, "x", "The server's certificate has expired or is not valid yet (WinHTTP error 12037)."},
        {12057, "x", "Whether the server's certificate has been revoked could not be checked (WinHTTP error 12057)."},
        {12029, "WinHttpSendRequest: 12029: ",
         "The server could not be reached: the connection was refused or could not be made (WinHTTP error 12029)."},
        {12007, "x", "The server's name could not be resolved (WinHTTP error 12007)."},
        {12002, "x", "The server did not answer in time (WinHTTP error 12002)."},
        {12030, "x", "The connection to the server was lost (WinHTTP error 12030)."},
        // Windows' WinHTTP: the certificate flags of a secure failure, named
        // in the message, without a number.
        {0, "SSL Error: WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA SSL invalid CA.",
         "The server's certificate was not issued by an authority that this computer trusts."},
        {0,
         "SSL Error: WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID SSL common name does not match. "
         "WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID SLL certificate is expired.",
         "The server's certificate is for another host name. The server's certificate has expired or is not valid "
         "yet."},
        {0, "SSL Error: WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED SSL certificate was revoked.",
         "The server's certificate has been revoked."},
        {0, "SSL Error:", kNoSecureConnection + "."},
        // Not WinHTTP's: left to the caller.
        {0, "The server did not complete its reply within 2 seconds.", ""},
        {111, "Connection refused", ""},
        {12000, "WinHttpSendRequest: 12000: ", ""},
        {0, "ssl error: WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA", ""},
    };
    for (const FailureCase& c : cases)
        EXPECT_EQ(winHttpFailureText(c.code, c.message), c.text) << c.code << " " << c.message;
}

} // namespace
