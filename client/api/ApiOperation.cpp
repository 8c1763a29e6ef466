/*
 * Builds and sends one server operation. The builder methods fill in path, query and body and must
 * all run before sending. sendForReplyText then picks the content type from the consumed media
 * types, adds the default headers, Accept and any Authorization key, and calls
 * ApiClient::sendRequest. Its continuation refuses redirects, reports the status and headers to
 * the response handler, and turns error statuses and mismatched Content-Type into ApiException. It
 * yields the body text for send() to parse.
 */
#include "ApiOperation.h"

#include "ContentTypes.h"
#include "JsonBody.h"
#include "MultipartFormData.h"
#include "RedirectRefusal.h"

#include <sstream>

namespace orchestrator {
namespace api {

namespace {

const utility::char_t* const kUrlEncodedType = U("application/x-www-form-urlencoded");

void replaceAll(utility::string_t& text, const utility::string_t& placeholder, const utility::string_t& value)
{
    // The search resumes past the inserted value, so a value that itself contains the placeholder
    // is not replaced again; e.g. putting {id} for {id} in /x/{id} stops after one replacement.
    for (auto at = text.find(placeholder); at != utility::string_t::npos; at = text.find(placeholder, at + value.size()))
    {
        text.replace(at, placeholder.size(), value);
    }
}

// The reply body as it came, whatever its content type claims.
std::shared_ptr<std::istream> replyBody(web::http::http_response& response)
{
    // Waits until the whole body is read; the true flag ignores the content type, so an error body
    // of any type is kept as text.
    return std::make_shared<std::stringstream>(response.extract_utf8string(true).get());
}

} // namespace

ApiOperation::ApiOperation(std::shared_ptr<ApiClient> client, utility::string_t apiClass, utility::string_t name,
                           utility::string_t method, utility::string_t path)
    : m_Client(std::move(client)), m_ApiClass(std::move(apiClass)), m_Name(std::move(name)),
      m_Method(std::move(method)), m_Path(std::move(path))
{
}

ApiOperation& ApiOperation::produces(MediaTypes types)
{
    m_Produces = std::move(types);
    return *this;
}

ApiOperation& ApiOperation::consumes(MediaTypes types)
{
    m_Consumes = std::move(types);
    return *this;
}

ApiOperation& ApiOperation::pathParameter(const utility::string_t& name, const utility::string_t& value)
{
    // Every occurrence of {name} is replaced; a name with no placeholder leaves the path as it is.
    replaceAll(m_Path, U("{") + name + U("}"), ApiClient::formatParameter(value));
    return *this;
}

ApiOperation& ApiOperation::queryParameter(const utility::string_t& name, const utility::string_t& value)
{
    // A repeated name overwrites the earlier value.
    m_QueryParams[name] = ApiClient::formatParameter(value);
    return *this;
}

ApiOperation& ApiOperation::bodyParameter(const utility::string_t& name, std::shared_ptr<model::ModelBase> value)
{
    if (!value)
    {
        throw ApiException(400, U("Missing required parameter '") + name + U("' when calling ") + operationLabel());
    }
    m_BodyName = name;
    m_Body = std::move(value);
    return *this;
}

utility::string_t ApiOperation::operationLabel() const { return m_ApiClass + U("->") + m_Name; }

utility::string_t ApiOperation::negotiateReplyType() const
{
    // JSON wins whenever it is allowed, and an operation that declares nothing is treated as
    // producing JSON.
    if (m_Produces.empty() || m_Produces.count(kJsonType))
    {
        return kJsonType;
    }
    if (m_Produces.count(kMultipartType))
    {
        return kMultipartType;
    }
    throw ApiException(400, operationLabel() + U(" does not produce any supported media type"));
}

pplx::task<utility::string_t> ApiOperation::sendForReplyText(const utility::string_t& replyType) const
{
    const auto configuration = m_Client->getConfiguration();
    ApiClient::ParameterMap headers = configuration->getDefaultHeaders();
    headers[U("Accept")] = replyType;

    utility::string_t contentType;
    std::shared_ptr<model::IHttpBody> body;
    if (m_Consumes.empty() || m_Consumes.count(kJsonType))
    {
        contentType = kJsonType;
        if (m_Body)
        {
            body = std::make_shared<model::JsonBody>(m_Body->toJson());
        }
    }
    else if (m_Consumes.count(kMultipartType))
    {
        // The form is built even without a body, because its boundary must appear in the
        // Content-Type header.
        auto form = std::make_shared<model::MultipartFormData>();
        if (m_Body)
        {
            m_Body->toMultipart(form, m_BodyName);
            body = form;
        }
        contentType = utility::string_t(kMultipartType) + U("; boundary=") + form->getBoundary();
    }
    else if (m_Consumes.count(kUrlEncodedType))
    {
        // Only the type is set here: form parameters are passed empty below, so such a request
        // carries no body.
        contentType = kUrlEncodedType;
    }
    else
    {
        throw ApiException(415, operationLabel() + U(" does not consume any supported media type"));
    }

    // Only a key stored under Authorization is sent; an empty one adds no header, and a set key
    // overwrites a default header of that name.
    const utility::string_t apiKey = configuration->getApiKey(U("Authorization"));
    if (!apiKey.empty())
    {
        headers[U("Authorization")] = apiKey;
    }

    // The continuation holds its own copies of the client and name, so it does not rely on this
    // operation outliving the call.
    const auto client = m_Client;
    const utility::string_t name = m_Name;
    return m_Client
        ->sendRequest(m_Path, m_Method, m_QueryParams, body, headers, {}, {}, contentType)
        .then([client, name, replyType](web::http::http_response response) {
            // Before the response handler: whatever a redirect sets (a cookie)
            // is not taken.
            if (isRedirect(response))
            {
                refuseRedirect(name, response);
            }
            const auto& handler = client->getResponseHandler();
            if (handler)
            {
                handler(response.status_code(), response.headers());
            }
            // Error replies become ApiException with the status, reason phrase and reply body,
            // after the response handler has already seen them.
            if (response.status_code() >= 400)
            {
                throw ApiException(response.status_code(), U("error calling ") + name + U(": ") + response.reason_phrase(),
                                   replyBody(response));
            }
            const auto contentTypeHeader = response.headers().find(web::http::header_names::content_type);
            // A substring check: application/json; charset=utf-8 matches application/json, and a
            // reply without Content-Type passes unchecked.
            if (contentTypeHeader != response.headers().end() &&
                contentTypeHeader->second.find(replyType) == utility::string_t::npos)
            {
                throw ApiException(500,
                                   U("error calling ") + name + U(": unexpected response type: ") + contentTypeHeader->second,
                                   replyBody(response));
            }
            return response.extract_string();
        });
}

} // namespace api
} // namespace orchestrator
