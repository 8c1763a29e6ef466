/*
 * Builds the texts for the REST client's API and connection failures, and logs a text as a warning
 * before throwing it.
 */
#include "SessionErrors.h"

#include "SessionLog.h"
#include "msg_exception.h"

namespace veltaris::session {

std::string ApiErrorText(const orchestrator::api::ApiException& error)
{
    return std::string("API error: ") + error.what() + " Error Code: " + std::to_string(error.error_code().value());
}

std::string ConnectionErrorText(const web::http::http_exception& error)
{
    return std::string("Connection error: ") + error.what();
}

// Logging first leaves a record even when the caller catches the exception.
void ThrowLoggedWarning(const char* function, const std::string& text)
{
    LogWarning(function, text);
    throw msg_exception(text);
}

} // namespace veltaris::session
