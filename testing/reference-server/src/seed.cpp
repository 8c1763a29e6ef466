/*
 * Loads the seed JSON into a Seed. loadSeedFile reads the file, and parseSeed builds the users and
 * administrators, with credentials given inline or read from files relative to the seed's
 * directory. A missing credential file only adds a warning, and every other problem throws
 * SeedError. json_exception from a value of the wrong kind becomes SeedError, and uniqueness is
 * checked last.
 */
#include "seed.h"

#include <mbedtls/pk.h>

#include <fstream>
#include <set>
#include <sstream>

namespace veltaris::refserver {
namespace {

using web::json::value;

// Binary mode, so the bytes are read unchanged.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SeedError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `what` labels the error, typically the file path.
value parseJsonText(const std::string& text, const std::string& what) {
  try {
    return value::parse(text);
  } catch (const web::json::json_exception& e) {
    throw SeedError(what + " is not valid JSON: " + e.what());
  }
}

// A present key that is not a string is an error even when the key is optional. An absent optional
// key gives an empty string.
std::string textField(const value& object, const char* key, bool required) {
  if (object.has_field(key)) {
    const value& field = object.at(key);
    if (field.is_string()) return field.as_string();
    throw SeedError(std::string("\"") + key + "\" must be a string");
  }
  if (required) throw SeedError(std::string("missing \"") + key + "\"");
  return {};
}

// The length includes the terminating NUL, as mbedtls requires for PEM. Only EC keys on secp256r1
// pass; anything unparsable fails too.
void requireP256(const std::string& pem) {
  mbedtls_pk_context key;
  mbedtls_pk_init(&key);
  int rc = mbedtls_pk_parse_public_key(&key, reinterpret_cast<const unsigned char*>(pem.c_str()),
                                       pem.size() + 1);
  bool p256 = rc == 0 && mbedtls_pk_get_type(&key) == MBEDTLS_PK_ECKEY &&
              mbedtls_pk_ec(key)->grp.id == MBEDTLS_ECP_DP_SECP256R1;
  mbedtls_pk_free(&key);
  if (!p256) throw SeedError("credential public key is not a P-256 public key in PEM");
}

// Empty and absolute paths are returned as they are. With directory "seeds", "keys/a.json" becomes
// "seeds/keys/a.json".
std::string joinPath(const std::string& directory, const std::string& path) {
  if (path.empty() || path.front() == '/' || directory.empty()) return path;
  return directory + "/" + path;
}

std::vector<Credential> parseCredentials(const value& admin, const std::string& baseDirectory,
                                         std::vector<std::string>& warnings) {
  std::vector<Credential> credentials;
  if (!admin.has_field("credentials")) return credentials;
  const value& list = admin.at("credentials");
  if (!list.is_array()) throw SeedError("\"credentials\" must be an array");
  for (const value& entry : list.as_array()) {
    if (!entry.is_object()) throw SeedError("a credential must be an object");
    // An entry without "file" is the credential itself.
    if (!entry.has_field("file")) {
      credentials.push_back(parseCredential(entry));
      continue;
    }
    std::string path = joinPath(baseDirectory, textField(entry, "file", true));
    // Only a file that cannot be opened is skipped with a warning. One that opens but holds bad
    // JSON or a bad key still throws.
    std::ifstream probe(path);
    if (!probe) {
      warnings.push_back("credential file " + path + " is missing; skipped");
      continue;
    }
    credentials.push_back(parseCredential(parseJsonText(readFile(path), path)));
  }
  return credentials;
}

Administrator parseAdministrator(const value& object, const std::string& baseDirectory,
                                 std::vector<std::string>& warnings) {
  if (!object.is_object()) throw SeedError("an administrator must be an object");
  Administrator admin;
  admin.email = textField(object, "email", true);
  admin.name = textField(object, "name", false);
  admin.uid = textField(object, "uid", false);
  // The uid defaults to the address.
  if (admin.uid.empty()) admin.uid = admin.email;
  if (object.has_field("authorities")) {
    // A non-array or non-string throws json_exception, which parseSeed turns into SeedError.
    // Without the key, the administrator gets ROLE_ADMIN only.
    for (const value& a : object.at("authorities").as_array()) admin.authorities.push_back(a.as_string());
  } else {
    admin.authorities = {"ROLE_ADMIN"};
  }
  if (object.has_field("userVerification")) {
    if (!object.at("userVerification").is_boolean())
      throw SeedError("\"userVerification\" must be true or false");
    // Left empty when absent, and then begin hands out no userVerification value.
    admin.userVerification = object.at("userVerification").as_bool();
  }
  admin.credentials = parseCredentials(object, baseDirectory, warnings);
  return admin;
}

// The keys of the listed user resource; everything else in a seed user
// (alias, dn) is server-side data.
const char* const kResourceKeys[] = {"downloadedDesktopApplication", "email", "enabled", "name",
                                     "organisation", "readInstructions", "role", "signedDocument",
                                     "telephone", "uid"};

User parseUser(const value& object) {
  if (!object.is_object()) throw SeedError("a user must be an object");
  User user;
  user.uid = textField(object, "uid", true);
  user.email = textField(object, "email", true);
  user.alias = textField(object, "alias", false);
  user.dn = textField(object, "dn", false);
  // Absent: a default. Present but empty: served so, as a broken server would.
  if (!object.has_field("alias")) user.alias = user.uid;
  if (!object.has_field("dn")) user.dn = "CN=" + user.email;
  user.resource = value::object();
  // Keys present in the seed are copied as they are, whatever their JSON type. Absent ones are not
  // added.
  for (const char* key : kResourceKeys)
    if (object.has_field(key)) user.resource[key] = object.at(key);
  return user;
}

// Users are looked up by uid and by e-mail address, administrators by
// address: each must name one.
void requireUnique(const Seed& seed) {
  // uids and emails are checked among users, and admins among administrators, so a user and an
  // administrator may share an address.
  std::set<std::string> uids, emails, admins;
  for (const User& user : seed.users) {
    if (!uids.insert(user.uid).second) throw SeedError("two users have the uid " + user.uid);
    if (!emails.insert(user.email).second) throw SeedError("two users have the address " + user.email);
  }
  for (const Administrator& admin : seed.administrators)
    if (!admins.insert(admin.email).second) throw SeedError("two administrators have the address " + admin.email);
}

}  // namespace

// The ID must decode to non-empty bytes. Both forms are kept: the bytes are matched against a
// login's credential ID, and the text is handed out and keys the counters.
Credential parseCredential(const value& object) {
  if (!object.is_object()) throw SeedError("a credential must be an object");
  Credential credential;
  credential.idText = textField(object, "id", true);
  auto id = base64urlDecode(credential.idText);
  if (!id || id->empty()) throw SeedError("credential id is not base64url text");
  credential.id = *id;
  credential.publicKeyPem = textField(object, "publicKey", true);
  requireP256(credential.publicKeyPem);
  return credential;
}

Seed parseSeed(const value& document, const std::string& baseDirectory,
               std::vector<std::string>& warnings) {
  if (!document.is_object()) throw SeedError("the seed must be a JSON object");
  Seed seed;
  try {
    // The bound is checked even when the key is absent, so it applies to Seed's default too.
    if (document.has_field("pageSize")) seed.pageSize = document.at("pageSize").as_integer();
    if (seed.pageSize < 1) throw SeedError("\"pageSize\" must be at least 1");
    // Without these keys, the Seed defaults stay.
    if (document.has_field("rpId")) seed.rpId = textField(document, "rpId", true);
    if (document.has_field("origin")) seed.origin = textField(document, "origin", true);
    // "users" and "administrators" must be arrays; otherwise as_array throws and the catch below
    // reports it.
    if (document.has_field("users"))
      for (const value& u : document.at("users").as_array()) seed.users.push_back(parseUser(u));
    if (document.has_field("administrators"))
      for (const value& a : document.at("administrators").as_array())
        seed.administrators.push_back(parseAdministrator(a, baseDirectory, warnings));
  } catch (const web::json::json_exception& e) {
    // Only json_exception is converted here; SeedError from the inner parsers passes through
    // unchanged.
    throw SeedError(std::string("seed has a value of the wrong kind: ") + e.what());
  }
  requireUnique(seed);
  return seed;
}

Seed loadSeedFile(const std::string& path, std::vector<std::string>& warnings) {
  // "seed.json" gives ".", and "a/b/seed.json" gives "a/b". "/seed.json" gives "", and joinPath
  // then leaves relative credential paths as they are.
  auto slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  return parseSeed(parseJsonText(readFile(path), path), directory, warnings);
}

}  // namespace veltaris::refserver
