/*
 * Issues WebAuthn assertion challenges to seeded administrators and checks the assertions that
 * come back. begin looks up the administrator, draws a challenge, applies any overrides and files
 * a PendingChallenge under the challenge text. finish decodes the four fields, consumes that
 * pending challenge, then checks the origin, credential, relying party ID hash, flags, ECDSA
 * signature and signature counter in that order. One mutex guards the overrides, the pending
 * challenges and the counters, while the administrator list is set in the constructor and read
 * without it. A login can only succeed against a challenge that begin handed out and that no
 * earlier finish has taken.
 */
#include "relying_party.h"

#include <mbedtls/md.h>
#include <mbedtls/pk.h>

#include <cpprest/json.h>

namespace veltaris::refserver {
namespace {

// Each challenge draws 32 bytes from the random source; token() turns them into the challenge
// text.
constexpr size_t kChallengeBytes = 32;
// Bit 0 (UP) and bit 2 (UV) of the flags byte in authenticator data, as WebAuthn defines them.
constexpr std::uint8_t kFlagUserPresent = 0x01;
constexpr std::uint8_t kFlagUserVerified = 0x04;
// rpIdHash (32) + flags (1) + signCount (4)
constexpr size_t kAuthenticatorDataMinimum = 37;

// Only these three client data members are checked; any others in the JSON are ignored.
struct ClientData {
  std::string type, challenge, origin;
};

// Any parse failure, a missing member or a member that is not a string throws inside the try and
// becomes an empty result.
std::optional<ClientData> parseClientData(const Bytes& raw) {
  try {
    web::json::value json = web::json::value::parse(toText(raw));
    ClientData data;
    data.type = json.at("type").as_string();
    data.challenge = json.at("challenge").as_string();
    data.origin = json.at("origin").as_string();
    return data;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The length passed includes the terminating NUL, which mbedtls requires for PEM input. A key that
// fails to parse or cannot do ECDSA yields false. The signature is verified over the SHA-256 of
// signedData, and the key is freed on every path.
bool signatureValid(const std::string& publicKeyPem, const Bytes& signedData, const Bytes& signature) {
  mbedtls_pk_context key;
  mbedtls_pk_init(&key);
  bool valid = false;
  if (mbedtls_pk_parse_public_key(&key, reinterpret_cast<const unsigned char*>(publicKeyPem.c_str()),
                                  publicKeyPem.size() + 1) == 0 &&
      mbedtls_pk_can_do(&key, MBEDTLS_PK_ECDSA)) {
    Bytes digest = sha256(signedData);
    valid = mbedtls_pk_verify(&key, MBEDTLS_MD_SHA256, digest.data(), digest.size(), signature.data(),
                              signature.size()) == 0;
  }
  mbedtls_pk_free(&key);
  return valid;
}

std::string withoutTrailingSlash(std::string origin) {
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// Leaves administrator null, so the outcome converts to false.
LoginOutcome refuse(std::string why) {
  LoginOutcome outcome;
  outcome.refusal = std::move(why);
  return outcome;
}

}  // namespace

// handedOutOrigin_ is declared before origin_, so its copy of `origin` is made before origin_'s
// initializer moves from it. Reordering those members would leave handedOutOrigin_ empty.
RelyingParty::RelyingParty(std::vector<Administrator> administrators, std::string rpId,
                           std::string origin, Clock::duration challengeLifetime,
                           RandomSource& random)
    : administrators_(std::move(administrators)),
      rpId_(std::move(rpId)),
      handedOutOrigin_(origin),
      origin_(withoutTrailingSlash(std::move(origin))),
      challengeLifetime_(challengeLifetime),
      random_(random) {}

// Linear search that returns the first match. The pointer points into administrators_, which
// nothing changes after construction.
const Administrator* RelyingParty::findAdministrator(const std::string& email) const {
  for (const Administrator& admin : administrators_)
    if (admin.email == email) return &admin;
  return nullptr;
}

// The lookup and the random draw happen outside the lock. Overrides are read under it so that one
// call sees a single consistent set.
std::optional<AssertionParameters> RelyingParty::begin(const std::string& email) {
  const Administrator* admin = findAdministrator(email);
  if (!admin) return std::nullopt;
  AssertionParameters parameters;
  parameters.challenge = random_.token(kChallengeBytes);
  parameters.origin = handedOutOrigin_;
  parameters.rpId = rpId_;
  parameters.userVerification = admin->userVerification;
  for (const Credential& credential : admin->credentials)
    parameters.credentialIds.push_back(credential.idText);

  std::lock_guard<std::mutex> lock(mutex_);
  if (overrides_.rpId) parameters.rpId = *overrides_.rpId;
  if (overrides_.origin) parameters.origin = *overrides_.origin;
  if (overrides_.challenge) parameters.challenge = *overrides_.challenge;
  if (overrides_.credentials) parameters.credentialIds = *overrides_.credentials;
  if (overrides_.overrideUserVerification) parameters.userVerification = overrides_.userVerification;
  Clock::time_point now = Clock::now();
  // Pruning on every begin keeps challenges that are never answered from piling up.
  forgetExpired(now);
  // The entry stores what was actually handed out, after overrides, so finish checks against that.
  // Without a userVerification value, UV is not required. With a fixed challenge override, each
  // begin overwrites the same key, so only the latest one is pending.
  challenges_[parameters.challenge] =
      PendingChallenge{email, parameters.userVerification.value_or(false), now + challengeLifetime_,
                       parameters.rpId, withoutTrailingSlash(parameters.origin)};
  return parameters;
}

void RelyingParty::setOverrides(ParameterOverrides overrides) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_ = std::move(overrides);
}

ParameterOverrides RelyingParty::overrides() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return overrides_;
}

// Takes no lock; the caller must hold mutex_, as begin does.
void RelyingParty::forgetExpired(Clock::time_point now) {
  for (auto it = challenges_.begin(); it != challenges_.end();)
    it = it->second.expiry <= now ? challenges_.erase(it) : std::next(it);
}

// A challenge is good for one attempt only, successful or not.
std::optional<RelyingParty::PendingChallenge> RelyingParty::takeChallenge(const std::string& challenge) {
  // The entry is erased before the expiry check, so an expired challenge is also gone after this
  // call.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = challenges_.find(challenge);
  if (it == challenges_.end()) return std::nullopt;
  PendingChallenge pending = it->second;
  challenges_.erase(it);
  if (pending.expiry <= Clock::now()) return std::nullopt;
  return pending;
}

// An authenticator that keeps no counter always reports 0; WebAuthn lets a
// relying party accept that as long as the stored count is 0 as well. Any
// other count must be larger than the last one seen, or the key may be cloned.
bool RelyingParty::counterGrows(const std::string& credentialId, std::uint32_t counter) {
  // operator[] starts an unseen credential at 0. With stored 0, a counter of 0 passes and stores
  // nothing. With stored 5, a counter of 5 is refused and 6 is stored. With stored 7, a counter of
  // 0 is refused.
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t& stored = counters_[credentialId];
  if (counter == 0 && stored == 0) return true;
  if (counter <= stored) return false;
  stored = counter;
  return true;
}

LoginOutcome RelyingParty::finish(const AssertionResponse& response) {
  auto clientDataRaw = base64urlDecode(response.clientDataJSON);
  auto authenticatorData = base64urlDecode(response.authenticatorData);
  auto signature = base64urlDecode(response.signature);
  auto credentialId = base64urlDecode(response.credentialId);
  // An empty credential ID is refused like an undecodable one.
  if (!clientDataRaw || !authenticatorData || !signature || !credentialId || credentialId->empty())
    return refuse("a field is missing or not base64url");

  auto clientData = parseClientData(*clientDataRaw);
  if (!clientData) return refuse("client data is not the expected JSON");
  if (clientData->type != "webauthn.get") return refuse("client data type is not webauthn.get");
  // The challenge is consumed here, before the remaining checks, so a login that fails any later
  // check still uses it up.
  auto pending = takeChallenge(clientData->challenge);
  if (!pending) return refuse("challenge unknown, used or expired");
  if (clientData->origin != pending->origin) return refuse("origin does not match");

  // Never null here: begin files a challenge only for an address it found, and the list does not
  // change.
  const Administrator* admin = findAdministrator(pending->email);
  const Credential* credential = nullptr;
  // Even when the handed-out IDs were overridden, only credentials registered to this
  // administrator are accepted.
  for (const Credential& c : admin->credentials)
    if (c.id == *credentialId) credential = &c;
  if (!credential) return refuse("credential is not registered for this administrator");

  const Bytes& authData = *authenticatorData;
  if (authData.size() < kAuthenticatorDataMinimum) return refuse("authenticator data too short");
  if (!std::equal(authData.begin(), authData.begin() + 32, sha256(pending->rpId).begin()))
    return refuse("relying party ID hash does not match");
  std::uint8_t flags = authData[32];
  if (!(flags & kFlagUserPresent)) return refuse("user presence flag missing");
  if (pending->userVerificationRequired && !(flags & kFlagUserVerified))
    return refuse("user verification flag missing");

  // The WebAuthn signed data is the authenticator data followed by SHA-256 of the raw
  // clientDataJSON bytes.
  Bytes signedData = authData;
  Bytes clientDataHash = sha256(*clientDataRaw);
  signedData.insert(signedData.end(), clientDataHash.begin(), clientDataHash.end());
  if (!signatureValid(credential->publicKeyPem, signedData, *signature))
    return refuse("signature does not verify");

  // Big-endian signCount from bytes 33 to 36: bytes 00 00 01 02 give 258.
  std::uint32_t counter = (std::uint32_t(authData[33]) << 24) | (std::uint32_t(authData[34]) << 16) |
                          (std::uint32_t(authData[35]) << 8) | authData[36];
  // The counter check runs after the signature check, so a forged assertion cannot advance the
  // stored count.
  if (!counterGrows(credential->idText, counter)) return refuse("signature counter did not grow");

  LoginOutcome outcome;
  outcome.administrator = admin;
  return outcome;
}

}  // namespace veltaris::refserver
