// What an API operation answers, before faults and cookies are applied.
#pragma once

#include <cpprest/json.h>

#include <string>

namespace veltaris::refserver {

struct Reply {
  int status = 200;
  web::json::value body;  // always a JSON document
};

Reply okReply(web::json::value body);
// {"status": CODE, "error": "<reason phrase>", "message": MESSAGE}
Reply errorReply(int status, const std::string& message);

// The standard reason phrase; every status line carries one.
std::string reasonPhrase(int status);

}  // namespace veltaris::refserver
