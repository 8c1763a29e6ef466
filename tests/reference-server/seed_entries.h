// Entries of the reference server's seed file that several test fixtures
// write, and the test CA they share.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <string>

#include "server_process.h"

namespace refserver_test {

// One test CA for the whole test program: the first server creates it in
// this directory, later ones reuse it (making a CA per test only costs time).
const TempDir& SharedCaDirectory();

// A security-key credential: its base64url ID and public key (PEM).
web::json::value CredentialEntry(const std::string& id, const std::string& publicKeyPem);

// An administrator with one credential; `userVerification` is left out when
// unset, so the server's default applies.
web::json::value AdministratorEntry(const std::string& email, const web::json::value& credential,
                                    std::optional<bool> userVerification);

}  // namespace refserver_test
