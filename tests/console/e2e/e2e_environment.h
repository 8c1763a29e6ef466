#pragma once
// Everything the program meets outside itself, laid out for one end-to-end
// test and torn down after it:
//   - the reference signing server over HTTPS (its test CA trusted through
//     SSL_CERT_FILE), seeded with administrators and users;
//   - the software security key (the platform WebAuthn library found through
//     LD_LIBRARY_PATH, which the test's CTest entry sets) with a credential
//     registered for the administrators;
//   - the virtual security module library (KRYM_LIBRARY) with a state
//     directory of its own (VTOKEN_DIR) and no module plugged in;
//   - XDG_CONFIG_HOME and XDG_DATA_HOME in a temporary directory, with the
//     per-user settings file holding the server URL and a security-officer PIN.
// Everything lies under $TMPDIR (or /tmp). Create it before the main window:
// the window reads the settings and loads the module library when it is built.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cpprest/json.h>

#include "enrollment_lines.h" // NewModuleEnrollmentLines
#include "http_helper.h"
#include "server_process.h"
#include "soft_key_fixture.h"

namespace e2e {

// Values the program must never write to its log or show: the server hands
// out this bearer token and session cookie, the settings hold this PIN.
inline const std::string kBearerToken = "e2e-bearer-7c41d9a0b3";
inline const std::string kSessionCookie = "e2e-cookie-52ef8a17";
inline const std::string kSecurityOfficerPin = "so-pin-e2e-83162";

// Administrators of the default seed.
inline const std::string kAdmin = "admin@veltaris.test";         // the key's credential
inline const std::string kUvAdmin = "uv@veltaris.test";          // the same, user verification required
inline const std::string kNoUvAdmin = "nouv@veltaris.test";      // the same, user verification discouraged
inline const std::string kStrangerAdmin = "stranger@veltaris.test"; // a credential the key does not hold
inline const std::string kForgedAdmin = "forged@veltaris.test";  // the key's credential ID, another public key

struct SeedUser {
    std::string email;
    std::string name;
    std::string alias; // the key alias the server hands out for certificate requests
    std::string dn;    // the subject of the user's certificate
    std::string uid() const { return "uid-" + email; }
};

// Users of the default seed, three to a page, in this (unsorted) order.
std::vector<SeedUser> DefaultUsers();

struct Options {
    std::vector<SeedUser> users = DefaultUsers();
    int pageSize = 3;
    // Written to the settings file; empty: the running server's base URL.
    std::optional<std::string> serverURL;
    // Written to the settings file; nothing: the file has no SOPin line.
    std::optional<std::string> securityOfficerPin = kSecurityOfficerPin;
};

class Environment {
public:
    explicit Environment(const Options& options = Options());
    // Stops the server (if still running), puts every variable back and
    // removes the temporary directory.
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const std::string& Root() const { return m_root; }

    // --- the server
    std::string BaseUrl() const; // https://localhost:<port>
    std::string Port() const;
    // The server's URL with another host name for the same server (its
    // certificate names localhost and 127.0.0.1).
    std::string UrlWithHost(const std::string& host) const;
    bool ServerRunning() const { return m_server != nullptr; }
    // Stops the server; its exit status (0: a clean end).
    int StopServer();
    // What the server wrote to its log (also after it stopped).
    std::string ServerLog() const;
    std::string CaFile() const;

    // Faults of an operation ("getAssertionParameters", "login", "listUsers",
    // ...): a plan such as "status:503" or "delay:200,drop"; empty clears it.
    void SetFault(const std::string& operation, const std::string& plan);
    // Overrides of what getAssertionParameters hands out (rpId, origin,
    // challenge, credentials, uv); an empty object clears them.
    void SetAssertionParameters(const web::json::value& overrides);
    // What clients sent to the API, oldest first, each as the server
    // recorded it: method, target, operation, status, authorization
    // ("absent", "issued" or "other") and cookie (only when one was sent).
    std::vector<web::json::value> Requests() const;
    std::vector<web::json::value> Requests(const std::string& operation) const;
    void ForgetRequests();
    // The operations whose requests a delay fault holds back at the server
    // now, one entry per request.
    std::vector<std::string> DelayedOperations() const;

    // --- the software security key
    const SoftCredential& KeyCredential() const { return m_keyCredential; }
    const std::string& KeyFile() const { return m_keyFile; }
    // One line per request the key received, oldest first.
    std::vector<std::string> KeyTrace() const;
    // Gives the key a PIN with the credential tool, as an administrator would.
    void SetKeyPin(const std::string& pin, int retries = 8);
    int KeyPinRetriesLeft() const;
    // Sets one of the key's steering variables (VELTARIS_SOFT_AUTHENTICATOR_
    // followed by `name`: FAIL, TOUCH_DELAY_MS, TOUCH_FILE, TIMEOUT_MS, ...)
    // until the environment goes.
    void SetKeyVariable(const std::string& name, const std::string& value);

    // --- the virtual security module
    const std::string& ModuleDir() const { return m_moduleDir; }
    // Plugs a module in (a new one when the serial is new) or pulls it out,
    // as vtoken-ctl.sh does.
    void PlugModule(int slot, const std::string& serial);
    void UnplugModule(const std::string& serial);

    // --- the settings
    std::string UserConfigFile() const;
    // The ServerURL line of the per-user settings file, read as text.
    std::optional<std::string> StoredServerURL() const;
    void WriteSettings(const std::optional<std::string>& serverURL,
                       const std::optional<std::string>& securityOfficerPin);
    std::string SettingsText() const;

    // A control client for the server (loopback only, no token needed).
    refserver_test::Http Control() const;

private:
    void SetVariable(const std::string& name, const std::string& value);
    void StartServer(const Options& options);

    std::string m_root;
    std::string m_keyFile;
    std::string m_keyTrace;
    std::string m_moduleDir;
    SoftCredential m_keyCredential;
    SoftCredential m_otherKey;
    std::string m_baseUrl;
    std::unique_ptr<refserver_test::ServerProcess> m_server;
    std::string m_serverLog; // kept when the server stops
    // Variables as they were before the environment set them.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedVariables;
};

} // namespace e2e
