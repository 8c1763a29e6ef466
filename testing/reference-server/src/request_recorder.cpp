/*
 * Keeps a bounded, mutex-guarded history of received requests. add appends and evicts the oldest,
 * describe turns the history into JSON oldest first, and clear empties it.
 */
#include "request_recorder.h"

namespace veltaris::refserver {
namespace {

// The default case maps any unlisted value to "absent" as well.
const char* authorizationName(AuthorizationSent sent) {
  switch (sent) {
    case AuthorizationSent::Issued:
      return "issued";
    case AuthorizationSent::Other:
      return "other";
    case AuthorizationSent::Absent:
    default:
      return "absent";
  }
}

}  // namespace

void RequestRecorder::add(RecordedRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(request));
  // Each add grows the deque by one, so dropping one entry keeps it at kKept. The 1001st add
  // evicts the first.
  if (requests_.size() > kKept) requests_.pop_front();
}

void RequestRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

web::json::value RequestRecorder::describe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<web::json::value> list;
  for (const RecordedRequest& request : requests_) {
    web::json::value entry = web::json::value::object();
    entry["method"] = web::json::value::string(request.method);
    entry["target"] = web::json::value::string(request.target);
    entry["operation"] = web::json::value::string(request.operation);
    entry["status"] = request.status;
    entry["authorization"] = web::json::value::string(authorizationName(request.authorization));
    // The key is present only when a Cookie header was sent, so "no cookie" is told apart from an
    // empty one.
    if (request.cookie) entry["cookie"] = web::json::value::string(*request.cookie);
    list.push_back(entry);
  }
  return web::json::value::array(list);
}

}  // namespace veltaris::refserver
