// Bearer tokens handed out at login and the session cookie of every reply.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "random_source.h"

namespace veltaris::refserver {

class Sessions {
 public:
  static constexpr const char* kCookieName = "VELTARIS_SESSION";

  // A non-empty `fixedToken` is issued at every login instead of a random
  // token, a non-empty `fixedCookie` is the ID of every new session (so that
  // tests know the secrets they look for).
  explicit Sessions(RandomSource& random, std::string fixedToken = "", std::string fixedCookie = "")
      : random_(random), fixedToken_(std::move(fixedToken)), fixedCookie_(std::move(fixedCookie)) {}

  // A new bearer token bound to the administrator's e-mail address.
  std::string issueToken(const std::string& email);
  // The Authorization header value; true when it names a token issued here.
  bool authorised(const std::string& authorizationHeader) const;

  // The session behind a request's Cookie header; a new session when the
  // header names none that is known. Returns the Set-Cookie value to send.
  std::string cookieFor(const std::string& cookieHeader, bool secure);
  bool knowsSession(const std::string& id) const;

  static std::string sessionIdFromCookieHeader(const std::string& cookieHeader);

 private:
  RandomSource& random_;
  std::string fixedToken_;
  std::string fixedCookie_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;  // token -> e-mail address
  std::set<std::string> sessions_;
};

}  // namespace veltaris::refserver
