#pragma once

#include <cpprest/details/basic_types.h>
#include <cpprest/http_msg.h>

#include <istream>
#include <map>
#include <memory>

namespace orchestrator {
namespace api {

// The REST layer's error: an HTTP status (or 400, 415, 500 chosen by the
// client), a message and, for failed replies, the reply body.
class ApiException : public web::http::http_exception
{
public:
    ApiException(int errorCode, const utility::string_t& message,
                 std::shared_ptr<std::istream> content = nullptr);

    std::shared_ptr<std::istream> getContent() const;
    std::map<utility::string_t, utility::string_t>& getHeaders();

private:
    std::shared_ptr<std::istream> m_Content;
    std::map<utility::string_t, utility::string_t> m_Headers;
};

} // namespace api
} // namespace orchestrator
