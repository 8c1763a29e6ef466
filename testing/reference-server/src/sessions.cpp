/*
 * Keeps two sets shared by request threads under one mutex: bearer tokens mapped to e-mail
 * addresses, issued at login and checked against Authorization headers, and known session IDs,
 * read from Cookie headers and created when a request brings none. Values come from the
 * RandomSource unless fixed ones were given. Entries are only ever added.
 */
#include "sessions.h"

namespace veltaris::refserver {
namespace {

// Strips spaces and tabs only, so "  ab \t" gives "ab" and an all-blank string gives "".
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string Sessions::issueToken(const std::string& email) {
  // With a fixed token every login gets the same key, so the map keeps only the latest e-mail for
  // it.
  std::string token = fixedToken_.empty() ? random_.token(32) : fixedToken_;
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_[token] = email;
  return token;
}

bool Sessions::authorised(const std::string& header) const {
  static const std::string kScheme = "Bearer ";
  // The match is case-sensitive and includes the space, so "bearer x" is refused.
  if (header.compare(0, kScheme.size(), kScheme) != 0) return false;
  std::string token = trimmed(header.substr(kScheme.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  return tokens_.count(token) != 0;
}

// The client echoes the whole Set-Cookie value, attributes included, so
// every "name=value" pair of the header is looked at.
std::string Sessions::sessionIdFromCookieHeader(const std::string& header) {
  const std::string prefix = std::string(kCookieName) + "=";
  size_t start = 0;
  // The "<=" makes the text after the last ';' count too. For "a=1; VELTARIS_SESSION=xyz; Path=/"
  // the second pair yields "xyz"; the first match wins.
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = trimmed(header.substr(start, end - start));
    if (pair.compare(0, prefix.size(), prefix) == 0) return pair.substr(prefix.size());
    start = end + 1;
  }
  return {};
}

std::string Sessions::cookieFor(const std::string& cookieHeader, bool secure) {
  std::string id = sessionIdFromCookieHeader(cookieHeader);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown ID is not adopted; a fresh one replaces it.
    if (id.empty() || sessions_.count(id) == 0) {
      id = fixedCookie_.empty() ? random_.token(24) : fixedCookie_;
      sessions_.insert(id);
    }
  }
  std::string cookie = std::string(kCookieName) + "=" + id + "; Path=/; HttpOnly";
  if (secure) cookie += "; Secure";
  return cookie;
}

bool Sessions::knowsSession(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.count(id) != 0;
}

}  // namespace veltaris::refserver
