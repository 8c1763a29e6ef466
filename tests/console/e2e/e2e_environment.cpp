/*
 * Builds a throw-away end-to-end test setting: a temporary root with configuration, data, soft-key
 * and token-module directories, environment variables pointing at them, two soft credentials, a
 * seeded reference server over HTTPS, and a settings file naming that server. Each variable set or
 * unset is first saved in m_savedVariables. The destructor stops the server, puts the variables
 * back in reverse order and deletes the root. The other methods let a test drive this setting
 * through the server's control endpoints, the soft key, the module slots file and the stored
 * settings.
 */
#include "e2e_environment.h"

#include "seed_entries.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

using refserver_test::AdministratorEntry;
using refserver_test::CredentialEntry;
using refserver_test::SharedCaDirectory;
using web::json::value;

// Gives one object per seed user, with uid, email, name, alias and dn, in the order given.
value UsersJson(const std::vector<SeedUser>& users)
{
    std::vector<value> list;
    for (const SeedUser& user : users) {
        value entry = value::object();
        entry["uid"] = value::string(user.uid());
        entry["email"] = value::string(user.email);
        entry["name"] = value::string(user.name);
        entry["alias"] = value::string(user.alias);
        entry["dn"] = value::string(user.dn);
        list.push_back(entry);
    }
    return value::array(list);
}

// A credential ID (32 bytes) that no key holds, base64url.
const char* const kStrangerCredentialId = "QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI";

std::string MakeRoot()
{
    return veltaris_test::MakeTempDir("veltaris-e2e");
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is applied after writing, and the chmod result is not checked.
    chmod(path.c_str(), mode);
}

} // namespace

std::vector<SeedUser> DefaultUsers()
{
    std::vector<SeedUser> users;
    for (const char* email : {"mia@veltaris.test", "carl@veltaris.test", "zed@veltaris.test",
                              "anna@veltaris.test", "Bob@veltaris.test", "eve@veltaris.test",
                              "dan@veltaris.test"}) {
        const std::string address = email;
        const std::string name = address.substr(0, address.find('@'));
        users.push_back({address, "Name of " + name, "alias-" + name,
                         "CN=" + name + ",O=Veltaris LTD,C=GB"});
    }
    return users;
}

Environment::Environment(const Options& options) : m_root(MakeRoot())
{
    std::filesystem::create_directories(m_root + "/config");
    std::filesystem::create_directories(m_root + "/data");
    std::filesystem::create_directories(m_root + "/key");
    m_moduleDir = m_root + "/vtoken";
    std::filesystem::create_directories(m_moduleDir);
    // The slots file starts empty; PlugModule appends to it and UnplugModule rewrites it.
    WriteFile(m_moduleDir + "/slots", "", 0644);

    SetVariable("XDG_CONFIG_HOME", m_root + "/config");
    SetVariable("XDG_DATA_HOME", m_root + "/data");
    SetVariable("VTOKEN_DIR", m_moduleDir);
    SetVariable("KRYM_LIBRARY", VIRTUAL_TOKEN_LIBRARY);

    m_keyFile = m_root + "/key/credentials";
    m_keyTrace = m_root + "/key/trace";
    SetVariable("VELTARIS_SOFT_AUTHENTICATOR_FILE", m_keyFile);
    SetVariable("VELTARIS_SOFT_AUTHENTICATOR_TRACE", m_keyTrace);
    // Values inherited from the caller are saved and removed for the environment's lifetime; the
    // destructor restores them, which also undoes any SetKeyVariable.
    for (const char* name : kSoftKeySteeringVariables) {
        m_savedVariables.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name))
                                                               : std::nullopt);
        unsetenv(name);
    }
    // Both credentials must exist before StartServer, which puts their IDs and public keys into
    // the seed.
    m_keyCredential = createSoftCredential(m_keyFile, "localhost");
    m_otherKey = createSoftCredential(m_keyFile, "other.example");

    StartServer(options);
    SetVariable("SSL_CERT_FILE", CaFile());
    // BaseUrl is known only after StartServer; a given serverURL replaces it, and because a value
    // is always passed, the settings always get a [Connection] section.
    WriteSettings(options.serverURL ? *options.serverURL : BaseUrl(), options.securityOfficerPin);
}

Environment::~Environment()
{
    // A test may already have called StopServer, which leaves m_server empty.
    if (m_server)
        StopServer();
    m_server.reset();
    // Restoring newest first means that for a name saved twice, the value it had before the first
    // save is the one left in place.
    for (auto it = m_savedVariables.rbegin(); it != m_savedVariables.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void Environment::SetVariable(const std::string& name, const std::string& value)
{
    const char* before = std::getenv(name.c_str());
    // Saves the previous value on every call, even for a name set before, so the destructor's
    // reverse pass ends on the original.
    m_savedVariables.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
}

void Environment::StartServer(const Options& options)
{
    const value key = CredentialEntry(m_keyCredential.id_base64url, m_keyCredential.public_key_pem);
    value seed = value::object();
    seed["pageSize"] = options.pageSize;
    seed["rpId"] = value::string("localhost");
    seed["users"] = UsersJson(options.users);
    // kStrangerAdmin pairs the key's public key with an ID the key holds no credential for;
    // kUvAdmin and kNoUvAdmin differ from kAdmin only in the third argument.
    seed["administrators"] = value::array({
        AdministratorEntry(kAdmin, key, std::nullopt),
        AdministratorEntry(kUvAdmin, key, true),
        AdministratorEntry(kNoUvAdmin, key, false),
        AdministratorEntry(kStrangerAdmin,
                      CredentialEntry(kStrangerCredentialId, m_keyCredential.public_key_pem),
                      std::nullopt),
        // The server refuses every assertion of this one: the signature does
        // not verify with the registered public key.
        AdministratorEntry(kForgedAdmin,
                      CredentialEntry(m_keyCredential.id_base64url, m_otherKey.public_key_pem),
                      std::nullopt),
    });
    const std::string seedFile = m_root + "/seed.json";
    WriteFile(seedFile, seed.serialize(), 0644);
    m_server = std::make_unique<refserver_test::ServerProcess>(std::vector<std::string>{
        "--seed", seedFile, "--https", "--ca-dir", SharedCaDirectory().path(), "--url-host", "localhost",
        "--token", kBearerToken, "--cookie", kSessionCookie});
    // Taken from the started process rather than built here.
    m_baseUrl = m_server->baseUrl();
}

std::string Environment::BaseUrl() const
{
    return m_baseUrl;
}

std::string Environment::Port() const
{
    return m_baseUrl.substr(m_baseUrl.rfind(':') + 1);
}

std::string Environment::UrlWithHost(const std::string& host) const
{
    return "https://" + host + ":" + Port();
}

int Environment::StopServer()
{
    // -1 tells the caller there was no server left to stop.
    if (!m_server)
        return -1;
    const int status = m_server->stop();
    // The log is kept before the process object goes, so ServerLog still answers after stopping.
    m_serverLog = m_server->log();
    m_server.reset();
    return status;
}

std::string Environment::ServerLog() const
{
    return m_server ? m_server->log() : m_serverLog;
}

std::string Environment::CaFile() const
{
    return SharedCaDirectory().file("ca.pem");
}

refserver_test::Http Environment::Control() const
{
    return refserver_test::Http(m_baseUrl);
}

void Environment::SetFault(const std::string& operation, const std::string& plan)
{
    value faults = value::object();
    // An empty plan sends JSON null for the operation, and a non-empty one sends the plan as a
    // string.
    faults[operation] = plan.empty() ? value::null() : value::string(plan);
    const refserver_test::Answer answer = Control().post("/control/faults", faults);
    ASSERT_EQ(answer.status, 200) << answer.body;
}

void Environment::SetAssertionParameters(const value& overrides)
{
    // An empty overrides value sends DELETE instead of posting an empty object.
    const refserver_test::Answer answer =
        overrides.size() == 0 ? Control().send("DELETE", "/control/assertion-parameters", std::nullopt)
                              : Control().post("/control/assertion-parameters", overrides);
    ASSERT_EQ(answer.status, 200) << answer.body;
}

std::vector<value> Environment::Requests() const
{
    return refserver_test::RecordedRequests(Control());
}

std::vector<value> Environment::Requests(const std::string& operation) const
{
    return refserver_test::RecordedRequests(Control(), operation);
}

void Environment::ForgetRequests()
{
    const refserver_test::Answer answer = Control().send("DELETE", "/control/requests", std::nullopt);
    ASSERT_EQ(answer.status, 200) << answer.body;
}

std::vector<std::string> Environment::DelayedOperations() const
{
    const refserver_test::Answer answer = Control().get("/control/delayed");
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; a failed
    // answer then gives an empty list.
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> operations;
    if (answer.status != 200)
        return operations;
    const value list = answer.json();
    for (const value& operation : list.as_array())
        operations.push_back(operation.as_string());
    return operations;
}

std::vector<std::string> Environment::KeyTrace() const
{
    return textFileLines(m_keyTrace);
}

void Environment::SetKeyPin(const std::string& pin, int retries)
{
    ASSERT_TRUE(setSoftKeyPin(m_keyFile, pin, retries)) << "the credential tool refused the PIN";
}

int Environment::KeyPinRetriesLeft() const
{
    return softKeyPinRetriesLeft(m_keyFile);
}

void Environment::SetKeyVariable(const std::string& name, const std::string& value)
{
    // The steering variables are put back by the destructor already.
    setenv(("VELTARIS_SOFT_AUTHENTICATOR_" + name).c_str(), value.c_str(), 1);
}

void Environment::PlugModule(int slot, const std::string& serial)
{
    // Appends one "slot serial" line per call.
    std::ofstream(m_moduleDir + "/slots", std::ios::app) << slot << " " << serial << "\n";
}

void Environment::UnplugModule(const std::string& serial)
{
    std::ostringstream kept;
    for (const std::string& line : textFileLines(m_moduleDir + "/slots")) {
        std::istringstream fields(line);
        std::string slot, lineSerial;
        // Drops every line whose second field equals serial; lines with fewer than two fields are
        // kept.
        if (fields >> slot >> lineSerial && lineSerial == serial)
            continue;
        kept << line << "\n";
    }
    const std::string slots = m_moduleDir + "/slots";
    WriteFile(slots + ".new", kept.str(), 0644);
    // Written beside the file and renamed over it, so a reader sees either the old or the new
    // slots file, never a half-written one.
    std::rename((slots + ".new").c_str(), slots.c_str());
}

std::string Environment::UserConfigFile() const
{
    return m_root + "/config/Veltaris Device Enroller.conf";
}

void Environment::WriteSettings(const std::optional<std::string>& serverURL,
                                const std::optional<std::string>& securityOfficerPin)
{
    std::string text;
    if (serverURL)
        text += "[Connection]\nServerURL=" + *serverURL + "\n";
    if (securityOfficerPin)
        text += "[Device]\nSOPin=" + *securityOfficerPin + "\n";
    // Mode 0600 because the file may hold the security officer PIN; with neither value given, the
    // file is written empty.
    WriteFile(UserConfigFile(), text, 0600);
}

std::string Environment::SettingsText() const
{
    std::ifstream in(UserConfigFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> Environment::StoredServerURL() const
{
    bool inConnection = false;
    for (const std::string& line : textFileLines(UserConfigFile())) {
        // A section header switches inConnection, so only a ServerURL= line inside [Connection] is
        // returned, the first one found; one under [Device] is ignored.
        if (!line.empty() && line[0] == '[')
            inConnection = line == "[Connection]";
        else if (inConnection && line.rfind("ServerURL=", 0) == 0)
            return line.substr(std::string("ServerURL=").size());
    }
    return std::nullopt;
}

} // namespace e2e
