#pragma once
// The texts into which the session turns the REST client's two failure kinds.
#include <string>

#include <cpprest/http_msg.h>

#include "ApiException.h"

namespace veltaris::session {

// "API error: " what " Error Code: " status
std::string ApiErrorText(const orchestrator::api::ApiException& error);

// "Connection error: " what
std::string ConnectionErrorText(const web::http::http_exception& error);

// Logs the text as a warning under the function's name and throws it as a
// msg_exception.
[[noreturn]] void ThrowLoggedWarning(const char* function, const std::string& text);

} // namespace veltaris::session
