/*
 * Maps a request method and path to an API operation name, a control target or a 404/405 status.
 * It also decodes query parameters.
 */
#include "routes.h"

namespace veltaris::refserver {
namespace {

// Gives 405 when the path exists but the method has no operation there, such as POST on
// /api/v1/users.
Route operation(const std::string& method, const char* getOperation, const char* postOperation) {
  Route route;
  if (method == "GET" && getOperation) route.operation = getOperation;
  else if (method == "POST" && postOperation) route.operation = postOperation;
  else route.status = 405;
  return route;
}

}  // namespace

Route matchRoute(const std::string& method, const std::string& rawPath) {
  std::string path = rawPath;
  // One trailing slash is dropped, except for "/" itself, so "/api/v1/login/" matches login.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  static const std::string kCertificates = "/api/v1/user-signature-certificates";

  if (path == "/api/v1/login") return operation(method, "getAssertionParameters", "login");
  if (path == "/api/v1/users") return operation(method, "listUsers", nullptr);
  if (path == kCertificates) return operation(method, nullptr, "uploadCSR");
  if (path == kCertificates + "/params") return operation(method, "csrParameters", nullptr);
  // Matches exactly one segment after the prefix. ".../user-signature-certificates/u1" is
  // showCertificate with "u1", and ".../u1/x" falls through to 404. "/params" has already been
  // matched above.
  if (path.compare(0, kCertificates.size() + 1, kCertificates + "/") == 0 &&
      path.find('/', kCertificates.size() + 1) == std::string::npos) {
    Route route = operation(method, "showCertificate", nullptr);
    route.pathParameter = path.substr(kCertificates.size() + 1);
    return route;
  }
  static const std::string kControl = "/control/";
  if (path.compare(0, kControl.size(), kControl) == 0) {
    std::string what = path.substr(kControl.size());
    bool settable = what == "faults" || what == "assertion-parameters";
    Route route;
    route.operation = "control";  // never faulted, never recorded
    // "delayed" allows GET only. "requests" allows GET and DELETE. "faults" and
    // "assertion-parameters" also allow POST. Any other name gives 404.
    if (what == "delayed") {
      if (method != "GET") route.status = 405;
    } else if (!settable && what != "requests") route.status = 404;
    else if (!(method == "GET" || method == "DELETE" || (method == "POST" && settable))) route.status = 405;
    route.pathParameter = what;
    return route;
  }
  Route route;
  route.status = 404;
  return route;
}

std::map<std::string, std::string> decodedQuery(const web::uri& uri) {
  std::map<std::string, std::string> query;
  // Plain assignment makes a repeated name keep its last value.
  for (const auto& [name, value] : web::uri::split_query(uri.query()))
    query[web::uri::decode(name)] = web::uri::decode(value);
  return query;
}

}  // namespace veltaris::refserver
