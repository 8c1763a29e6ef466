#include "ApiClient.h"

#include "ModelBase.h"
#include "MultipartFormData.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/containerstream.h>
#include <cpprest/uri_builder.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace orchestrator {
namespace api {

namespace {

using utility::conversions::to_utf8string;

const utility::char_t* const kMultipartType = U("multipart/form-data");
const utility::char_t* const kJsonType = U("application/json");

void checkInputs(const std::shared_ptr<model::IHttpBody>& body, const ApiClient::ParameterMap& formParams,
                 const ApiClient::FileMap& fileParams, const utility::string_t& contentType)
{
    if (body && !formParams.empty())
    {
        throw ApiException(400, U("Cannot have body and form params"));
    }
    if (body && !fileParams.empty())
    {
        throw ApiException(400, U("Cannot have body and file params"));
    }
    if (!fileParams.empty() && contentType != kMultipartType)
    {
        throw ApiException(400, U("Operations with file parameters must be called with multipart/form-data"));
    }
}

// CR and LF end a header line on the wire, so such a character would let a
// value (a token or cookie taken from a server reply) add headers of its own;
// NUL cuts the line short in many parsers.
bool breaksHeaderLine(const utility::string_t& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](utility::char_t c) { return c == U('\r') || c == U('\n') || c == U('\0'); });
}

void checkHeader(const utility::string_t& name, const utility::string_t& value)
{
    if (breaksHeaderLine(name))
    {
        throw ApiException(400, U("Cannot have CR, LF or NUL in a header name"));
    }
    if (breaksHeaderLine(value))
    {
        throw ApiException(400, U("Cannot have CR, LF or NUL in the value of header ") + name);
    }
}

bool hasUserAgent(const ApiClient::ParameterMap& headerParams)
{
    return std::any_of(headerParams.begin(), headerParams.end(), [](const ApiClient::ParameterMap::value_type& header) {
        return utility::details::str_iequal(header.first, web::http::header_names::user_agent);
    });
}

// Every header that the request would carry: the given ones, the content type
// and the configured user agent unless the given headers name their own.
void checkHeaders(const ApiClient::ParameterMap& headerParams, const utility::string_t& contentType,
                  const utility::string_t& userAgent)
{
    for (const auto& header : headerParams)
    {
        checkHeader(header.first, header.second);
    }
    checkHeader(web::http::header_names::content_type, contentType);
    if (!hasUserAgent(headerParams))
    {
        checkHeader(web::http::header_names::user_agent, userAgent);
    }
}

void setBytes(web::http::http_request& request, const std::string& bytes, const utility::string_t& contentType)
{
    request.set_body(concurrency::streams::bytestream::open_istream(bytes), bytes.size(), contentType);
}

void setWrittenBody(web::http::http_request& request, model::IHttpBody& body, const utility::string_t& contentType)
{
    std::stringstream buffer;
    body.writeTo(buffer);
    setBytes(request, buffer.str(), contentType);
}

void setMultipartBody(web::http::http_request& request, const ApiClient::ParameterMap& formParams,
                      const ApiClient::FileMap& fileParams)
{
    model::MultipartFormData form;
    for (const auto& param : formParams)
    {
        form.add(model::ModelBase::makeContent(param.first, param.second));
    }
    for (const auto& file : fileParams)
    {
        form.add(model::ModelBase::makeContent(file.first, file.second));
    }
    setWrittenBody(request, form, utility::string_t(kMultipartType) + U("; boundary=") + form.getBoundary());
}

void setJsonFormBody(web::http::http_request& request, const ApiClient::ParameterMap& formParams)
{
    if (formParams.empty())
    {
        return;
    }
    web::json::value json = web::json::value::object();
    for (const auto& param : formParams)
    {
        json[param.first] = model::ModelBase::toJson(param.second);
    }
    request.set_body(json);
}

void setUrlEncodedFormBody(web::http::http_request& request, const ApiClient::ParameterMap& formParams)
{
    if (formParams.empty())
    {
        return;
    }
    web::http::uri_builder builder;
    for (const auto& param : formParams)
    {
        builder.append_query(param.first, param.second);
    }
    // The same bytes and header on every platform: UTF-8 text, declared so.
    request.set_body(to_utf8string(builder.query()),
                     std::string("application/x-www-form-urlencoded; charset=utf-8"));
}

void setBody(web::http::http_request& request, const std::shared_ptr<model::IHttpBody>& body,
             const ApiClient::ParameterMap& formParams, const ApiClient::FileMap& fileParams,
             const utility::string_t& contentType)
{
    if (!fileParams.empty())
    {
        setMultipartBody(request, formParams, fileParams);
    }
    else if (body)
    {
        setWrittenBody(request, *body, contentType);
    }
    else if (contentType == kJsonType)
    {
        setJsonFormBody(request, formParams);
    }
    else
    {
        setUrlEncodedFormBody(request, formParams);
    }
}

web::uri requestUri(const utility::string_t& path, const ApiClient::ParameterMap& queryParams)
{
    web::http::uri_builder builder{web::uri(path)};
    for (const auto& param : queryParams)
    {
        builder.append_query(param.first, param.second);
    }
    return builder.to_uri();
}

} // namespace

ApiClient::ApiClient(std::shared_ptr<const ApiConfiguration> configuration) : m_Configuration(std::move(configuration))
{
}

std::shared_ptr<const ApiConfiguration> ApiClient::getConfiguration() const { return m_Configuration; }

const ApiClient::ResponseHandler& ApiClient::getResponseHandler() const { return m_ResponseHandler; }

void ApiClient::setResponseHandler(const ResponseHandler& handler) { m_ResponseHandler = handler; }

utility::string_t ApiClient::formatParameter(const utility::string_t& value) { return value; }

utility::string_t ApiClient::formatParameter(int32_t value) { return utility::conversions::to_string_t(std::to_string(value)); }

pplx::task<web::http::http_response> ApiClient::sendRequest(
    const utility::string_t& path, const utility::string_t& method, const ParameterMap& queryParams,
    const std::shared_ptr<model::IHttpBody>& body, const ParameterMap& headerParams, const ParameterMap& formParams,
    const FileMap& fileParams, const utility::string_t& contentType) const
{
    checkInputs(body, formParams, fileParams, contentType);
    checkHeaders(headerParams, contentType, m_Configuration->getUserAgent());

    web::http::client::http_client client(web::uri(m_Configuration->getBaseUrl()), m_Configuration->getHttpConfig());
    web::http::http_request request;
    for (const auto& header : headerParams)
    {
        request.headers().add(header.first, header.second);
    }
    setBody(request, body, formParams, fileParams, contentType);
    request.set_request_uri(requestUri(path, queryParams));
    request.set_method(method);
    if (!request.headers().has(web::http::header_names::user_agent))
    {
        request.headers().add(web::http::header_names::user_agent, m_Configuration->getUserAgent());
    }
    return client.request(request);
}

} // namespace api
} // namespace orchestrator
