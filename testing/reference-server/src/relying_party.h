// The login side of the server: hands out assertion challenges and checks
// the assertions that come back the way a WebAuthn relying party must.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "random_source.h"
#include "seed.h"

namespace veltaris::refserver {

struct AssertionParameters {
  std::string challenge;
  std::string origin;
  std::string rpId;
  std::vector<std::string> credentialIds;
  std::optional<bool> userVerification;
};

// The four fields of a login request, still in base64url.
struct AssertionResponse {
  std::string authenticatorData;
  std::string clientDataJSON;
  std::string signature;
  std::string credentialId;
};

// What getAssertionParameters hands out instead of the configured values,
// for exercising a client against hostile or odd parameters. The login that
// follows is checked against what was handed out (relying party ID, origin
// without one trailing "/", user verification), so an overridden but sound
// set of parameters still leads to a working login.
struct ParameterOverrides {
  std::optional<std::string> rpId;
  std::optional<std::string> origin;
  std::optional<std::string> challenge;  // handed out, and expected once, as given
  std::optional<std::vector<std::string>> credentials;  // handed out as given
  bool overrideUserVerification = false;
  std::optional<bool> userVerification;  // with the flag: nothing = no `uv`
};

struct LoginOutcome {
  const Administrator* administrator = nullptr;  // set on success only
  std::string refusal;                            // why it failed, for the log
  explicit operator bool() const { return administrator != nullptr; }
};

class RelyingParty {
 public:
  using Clock = std::chrono::steady_clock;

  RelyingParty(std::vector<Administrator> administrators, std::string rpId, std::string origin,
               Clock::duration challengeLifetime, RandomSource& random);

  // Empty for an address that is no administrator's.
  std::optional<AssertionParameters> begin(const std::string& email);
  // Replaces the overrides; an empty set restores the configured parameters.
  void setOverrides(ParameterOverrides overrides);
  ParameterOverrides overrides() const;
  LoginOutcome finish(const AssertionResponse& response);

  // The origin the client data must name: the configured one without a
  // trailing "/", which the client strips from what it is handed.
  const std::string& origin() const { return origin_; }

 private:
  struct PendingChallenge {
    std::string email;
    bool userVerificationRequired;
    Clock::time_point expiry;
    std::string rpId;    // as handed out
    std::string origin;  // as handed out, without one trailing "/"
  };

  std::optional<PendingChallenge> takeChallenge(const std::string& challenge);
  const Administrator* findAdministrator(const std::string& email) const;
  bool counterGrows(const std::string& credentialId, std::uint32_t counter);
  void forgetExpired(Clock::time_point now);

  std::vector<Administrator> administrators_;
  std::string rpId_;
  std::string handedOutOrigin_;  // as configured
  std::string origin_;
  Clock::duration challengeLifetime_;
  RandomSource& random_;

  mutable std::mutex mutex_;
  ParameterOverrides overrides_;
  std::map<std::string, PendingChallenge> challenges_;
  std::map<std::string, std::uint32_t> counters_;  // by credential ID text
};

}  // namespace veltaris::refserver
