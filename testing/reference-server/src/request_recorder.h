// What the server received, for tests that check a client from the server's
// side: method, target, operation, status, and what the client sent as its
// credentials (whether the Authorization header names a token issued here,
// the Cookie header as sent). Served by the loopback-only control endpoint,
// never written to the log.
#pragma once

#include <cpprest/json.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace veltaris::refserver {

enum class AuthorizationSent { Absent, Issued, Other };

struct RecordedRequest {
  std::string method;
  std::string target;     // path and query as sent
  std::string operation;  // the API operation, or empty
  int status = 0;         // 0 when the connection was dropped
  AuthorizationSent authorization = AuthorizationSent::Absent;
  std::optional<std::string> cookie;
};

class RequestRecorder {
 public:
  static constexpr size_t kKept = 1000;  // the oldest go first

  void add(RecordedRequest request);
  void clear();
  // [{"method", "target", "operation", "status", "authorization":
  //   "absent" | "issued" | "other", "cookie" (only when sent)}, ...], oldest first
  web::json::value describe() const;

 private:
  mutable std::mutex mutex_;
  std::deque<RecordedRequest> requests_;
};

}  // namespace veltaris::refserver
