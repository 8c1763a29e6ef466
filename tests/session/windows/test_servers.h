#pragma once
// The native reference servers that a set-up test started for the Windows
// programs (tests/wine/reference-servers.sh), found through the directory in
// VELTARIS_TEST_SERVERS, and steered through their loopback control
// endpoints over the same HTTPS as the program's own requests.
#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

namespace session_windows_test {

// The bearer token and the session ID that the servers hand out, so that a
// test can look for them where they must never appear.
inline const std::string kToken = "canary-bearer-wine-5d1c07";
inline const std::string kCookieId = "canary-cookie-wine-9e2a41";

// "good", "other", "untrusted" or "wrong-name".
std::string ServerUrl(const std::string& name);
// The file of the CA that the Wine prefix trusts.
std::string TrustedCaFile();
// The ID of the credential that the software key holds for the
// administrators, in lower-case hexadecimal.
std::string AdministratorCredentialHex();
// A port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();

struct ControlAnswer
{
    int status = 0;
    std::string body; // UTF-8
};

// A control request to a server (method, path, optional JSON body text).
ControlAnswer Control(const std::string& server, const std::string& method, const std::string& path,
                      const std::optional<std::string>& body = std::nullopt);

// Clears the faults, the parameter overrides and the request record.
void ResetServer(const std::string& server);
// Sets the fault plan of one operation (empty: clears it).
void SetFault(const std::string& server, const std::string& operation, const std::string& plan);
// The API requests a server has answered since its last reset, oldest first,
// each as the fields of /control/requests (texts in UTF-8).
struct Received
{
    std::string method;
    std::string target;
    std::string operation;
    int status = 0;
    std::string authorization;
    std::optional<std::string> cookie;
};
std::vector<Received> ReceivedBy(const std::string& server, const std::string& operation = "");
// Waits until a server has answered `count` requests of `operation` since
// its last reset (a minute at most), so that a request that a test gave up
// on is on record before the next test resets the server.
void WaitUntilAnswered(const std::string& server, const std::string& operation, size_t count);
// The operations whose requests a delay fault is holding back right now.
std::vector<std::string> DelayedAt(const std::string& server);

} // namespace session_windows_test
