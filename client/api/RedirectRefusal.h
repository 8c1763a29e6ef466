#pragma once

#include <cpprest/details/basic_types.h>
#include <cpprest/http_msg.h>

namespace orchestrator {
namespace api {

// True for a 3xx reply: the server points elsewhere instead of answering.
bool isRedirect(const web::http::http_response& reply);

// Throws the ApiException for a redirect reply of the named operation: the
// reply's status as code, a message that names the status and the Location it
// pointed to (quoted, with bytes outside printable ASCII escaped, cut short
// when long), and the reply body as content.
[[noreturn]] void refuseRedirect(const utility::string_t& operation, web::http::http_response& reply);

} // namespace api
} // namespace orchestrator
