#pragma once

#include "ApiClient.h"
#include "ApiException.h"
#include "IHttpBody.h"
#include "ModelBase.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <memory>
#include <optional>
#include <set>

namespace orchestrator {
namespace api {

// The skeleton that every server operation shares: parameter and header maps,
// media-type negotiation, the bearer credential, sending, and turning the
// reply into a result model or an ApiException. An API class states only the
// particulars of each operation and then calls send().
class ApiOperation
{
public:
    using MediaTypes = std::set<utility::string_t>;

    ApiOperation(std::shared_ptr<ApiClient> client, utility::string_t apiClass, utility::string_t name,
                 utility::string_t method, utility::string_t path);

    ApiOperation& produces(MediaTypes types);
    ApiOperation& consumes(MediaTypes types);
    ApiOperation& pathParameter(const utility::string_t& name, const utility::string_t& value);
    ApiOperation& queryParameter(const utility::string_t& name, const utility::string_t& value);
    template <typename T>
    ApiOperation& queryParameter(const utility::string_t& name, const std::optional<T>& value);
    // A required model parameter: an empty one fails the call at once.
    ApiOperation& bodyParameter(const utility::string_t& name, std::shared_ptr<model::ModelBase> value);

    template <typename Result>
    pplx::task<std::shared_ptr<Result>> send() const;

private:
    utility::string_t operationLabel() const;
    utility::string_t negotiateReplyType() const;
    pplx::task<utility::string_t> sendForReplyText(const utility::string_t& replyType) const;

    std::shared_ptr<ApiClient> m_Client;
    utility::string_t m_ApiClass;
    utility::string_t m_Name;
    utility::string_t m_Method;
    utility::string_t m_Path;
    MediaTypes m_Produces;
    MediaTypes m_Consumes;
    ApiClient::ParameterMap m_QueryParams;
    utility::string_t m_BodyName;
    std::shared_ptr<model::ModelBase> m_Body;
};

template <typename T>
ApiOperation& ApiOperation::queryParameter(const utility::string_t& name, const std::optional<T>& value)
{
    if (value)
    {
        m_QueryParams[name] = ApiClient::formatParameter(*value);
    }
    return *this;
}

template <typename Result>
pplx::task<std::shared_ptr<Result>> ApiOperation::send() const
{
    const utility::string_t replyType = negotiateReplyType();
    const utility::string_t name = m_Name;
    return sendForReplyText(replyType).then([replyType, name](const utility::string_t& text) {
        if (replyType != _XPLATSTR("application/json"))
        {
            throw ApiException(500, _XPLATSTR("error calling ") + name + _XPLATSTR(": unsupported response type"));
        }
        auto result = std::make_shared<Result>();
        // Whether every member converted cleanly is not examined.
        result->fromJson(web::json::value::parse(text));
        return result;
    });
}

} // namespace api
} // namespace orchestrator
