/*
 * Builds the Reply values that operations return. okReply pairs a body with 200, and errorReply
 * wraps a message in a JSON object whose "error" comes from reasonPhrase.
 */
#include "reply.h"

#include <map>

namespace veltaris::refserver {

Reply okReply(web::json::value body) { return Reply{200, std::move(body)}; }

Reply errorReply(int status, const std::string& message) {
  web::json::value body = web::json::value::object();
  body["status"] = status;
  body["error"] = web::json::value::string(reasonPhrase(status));
  body["message"] = web::json::value::string(message);
  return Reply{status, body};
}

std::string reasonPhrase(int status) {
  static const std::map<int, std::string> phrases = {
      {200, "OK"}, {201, "Created"}, {204, "No Content"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = phrases.find(status);
  if (it != phrases.end()) return it->second;
  // Statuses missing from the table fall back to their class: 418 gives "Client Error" and 302
  // gives "Redirection". Anything from 500 upward gives "Server Error".
  if (status < 200) return "Informational";
  if (status < 300) return "Success";
  if (status < 400) return "Redirection";
  if (status < 500) return "Client Error";
  return "Server Error";
}

}  // namespace veltaris::refserver
