/*
 * The status and message go to the http_exception base; the reply body stream and a header map are
 * kept for whoever catches the error.
 */
#include "ApiException.h"

namespace orchestrator {
namespace api {

ApiException::ApiException(int errorCode, const utility::string_t& message, std::shared_ptr<std::istream> content)
    : web::http::http_exception(errorCode, message), m_Content(std::move(content))
{
}

std::shared_ptr<std::istream> ApiException::getContent() const { return m_Content; }

std::map<utility::string_t, utility::string_t>& ApiException::getHeaders() { return m_Headers; }

} // namespace api
} // namespace orchestrator
