/*
 * Each request builds a new cpprest client for the base URL, copies the Http's header map onto it,
 * blocks until the reply arrives, and flattens the reply into an Answer. RecordedRequests reads
 * the server's /control/requests log and can filter it down to one operation.
 */
#include "http_helper.h"

#include <gtest/gtest.h>

namespace refserver_test {

Answer Http::get(const std::string& pathAndQuery) const { return send("GET", pathAndQuery, std::nullopt); }

Answer Http::post(const std::string& path, const web::json::value& body) const {
  return send("POST", path, body);
}

// Error statuses come back as an Answer and never throw; only transport failures such as a dropped
// connection or a refused certificate escape as http_exception.
Answer Http::send(const std::string& method, const std::string& pathAndQuery,
                  const std::optional<web::json::value>& body) const {
  web::http::client::http_client client(baseUrl_);
  web::http::http_request request(method);
  request.set_request_uri(pathAndQuery);
  for (const auto& [name, value] : headers) request.headers().add(name, value);
  if (body) request.set_body(*body);
  web::http::http_response response = client.request(request).get();
  Answer answer;
  answer.status = response.status_code();
  answer.reason = response.reason_phrase();
  answer.contentType = response.headers().content_type();
  auto cookie = response.headers().find("Set-Cookie");
  // Keeps only the one Set-Cookie value the header map yields.
  if (cookie != response.headers().end()) answer.setCookie = cookie->second;
  // Passing true ignores the content type, so HTML-labelled, malformed or empty bodies are read as
  // text all the same.
  answer.body = response.extract_utf8string(true).get();
  return answer;
}

std::vector<web::json::value> RecordedRequests(const Http& control) {
  const Answer answer = control.get("/control/requests");
  EXPECT_EQ(answer.status, 200) << answer.body;
  std::vector<web::json::value> requests;
  // On failure the EXPECT above has already marked the test, and callers get an empty list rather
  // than an exception.
  if (answer.status != 200) return requests;
  const web::json::value list = answer.json();  // the array lives in it
  for (const web::json::value& request : list.as_array()) requests.push_back(request);
  return requests;
}

std::vector<web::json::value> RecordedRequests(const Http& control, const std::string& operation) {
  std::vector<web::json::value> found;
  for (const web::json::value& request : RecordedRequests(control))
    if (request.at("operation").as_string() == operation) found.push_back(request);
  return found;
}

}  // namespace refserver_test
