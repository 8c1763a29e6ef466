#include "SessionErrors.h"

namespace veltaris::session {

std::string ApiErrorText(const orchestrator::api::ApiException& error)
{
    return std::string("API error: ") + error.what() + " Error Code: " + std::to_string(error.error_code().value());
}

std::string ConnectionErrorText(const web::http::http_exception& error)
{
    return std::string("Connection error: ") + error.what();
}

} // namespace veltaris::session
