/*
 * Builds JSON entries for the reference server's seed file and hands out the one temporary CA
 * directory that all servers in the test program share.
 */
#include "seed_entries.h"

namespace refserver_test {

using web::json::value;

const TempDir& SharedCaDirectory() {
  // A function-local static: made on first call and removed when the program exits.
  static const TempDir directory;
  return directory;
}

value CredentialEntry(const std::string& id, const std::string& publicKeyPem) {
  value entry = value::object();
  entry["id"] = value::string(id);
  entry["publicKey"] = value::string(publicKeyPem);
  return entry;
}

value AdministratorEntry(const std::string& email, const value& credential,
                         std::optional<bool> userVerification) {
  value admin = value::object();
  admin["email"] = value::string(email);
  // Name and uid are derived from the email, so "a@x" gives "Admin a@x" and "admin-a@x".
  admin["name"] = value::string("Admin " + email);
  admin["uid"] = value::string("admin-" + email);
  if (userVerification) admin["userVerification"] = value::boolean(*userVerification);
  admin["credentials"] = value::array({credential});
  return admin;
}

}  // namespace refserver_test
