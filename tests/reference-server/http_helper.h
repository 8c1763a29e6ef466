// A small blocking HTTP client over cpprestsdk for driving the server.
#pragma once

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace refserver_test {

struct Answer {
  int status = 0;
  std::string reason;
  std::string contentType;
  std::string setCookie;
  std::string body;
  web::json::value json() const { return web::json::value::parse(body); }
};

class Http {
 public:
  explicit Http(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {}

  // Headers sent with every request, e.g. Authorization or Cookie.
  std::map<std::string, std::string> headers;

  Answer get(const std::string& pathAndQuery) const;
  Answer post(const std::string& path, const web::json::value& body) const;
  Answer send(const std::string& method, const std::string& pathAndQuery,
              const std::optional<web::json::value>& body) const;

 private:
  std::string baseUrl_;
};

// What clients sent to the server's API (/control/requests of `control`),
// oldest first; a reply other than 200 fails the test and gives none.
std::vector<web::json::value> RecordedRequests(const Http& control);
// Those of one operation ("login", "listUsers", ...).
std::vector<web::json::value> RecordedRequests(const Http& control, const std::string& operation);

}  // namespace refserver_test
