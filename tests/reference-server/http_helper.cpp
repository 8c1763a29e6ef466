#include "http_helper.h"

namespace refserver_test {

Answer Http::get(const std::string& pathAndQuery) const { return send("GET", pathAndQuery, std::nullopt); }

Answer Http::post(const std::string& path, const web::json::value& body) const {
  return send("POST", path, body);
}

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
  if (cookie != response.headers().end()) answer.setCookie = cookie->second;
  answer.body = response.extract_utf8string(true).get();
  return answer;
}

}  // namespace refserver_test
