#include "ApiClient.h"

#include "BoundedExchange.h"
#include "CancellableReply.h"
#include "ContentTypes.h"
#include "ModelBase.h"
#include "MultipartFormData.h"
#include "PreparedRequest.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/uri_builder.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <sstream>
#include <string>

namespace orchestrator {
namespace api {

namespace {

using utility::conversions::to_utf8string;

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

using Body = std::optional<PreparedRequest::Body>;

Body writtenBody(model::IHttpBody& body, const utility::string_t& contentType)
{
    std::stringstream buffer;
    body.writeTo(buffer);
    return PreparedRequest::Body{buffer.str(), contentType};
}

Body multipartBody(const ApiClient::ParameterMap& formParams, const ApiClient::FileMap& fileParams)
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
    return writtenBody(form, utility::string_t(kMultipartType) + U("; boundary=") + form.getBoundary());
}

Body jsonFormBody(const ApiClient::ParameterMap& formParams)
{
    if (formParams.empty())
    {
        return std::nullopt;
    }
    web::json::value json = web::json::value::object();
    for (const auto& param : formParams)
    {
        json[param.first] = model::ModelBase::toJson(param.second);
    }
    return PreparedRequest::Body{to_utf8string(json.serialize()), kJsonType};
}

Body urlEncodedFormBody(const ApiClient::ParameterMap& formParams)
{
    if (formParams.empty())
    {
        return std::nullopt;
    }
    web::http::uri_builder builder;
    for (const auto& param : formParams)
    {
        builder.append_query(param.first, param.second);
    }
    // The same bytes and header on every platform: UTF-8 text, declared so.
    return PreparedRequest::Body{to_utf8string(builder.query()), U("application/x-www-form-urlencoded; charset=utf-8")};
}

Body requestBody(const std::shared_ptr<model::IHttpBody>& body, const ApiClient::ParameterMap& formParams,
                 const ApiClient::FileMap& fileParams, const utility::string_t& contentType)
{
    if (!fileParams.empty())
    {
        return multipartBody(formParams, fileParams);
    }
    if (body)
    {
        return writtenBody(*body, contentType);
    }
    if (contentType == kJsonType)
    {
        return jsonFormBody(formParams);
    }
    return urlEncodedFormBody(formParams);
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

web::http::http_headers requestHeaders(const ApiClient::ParameterMap& headerParams, const utility::string_t& userAgent)
{
    web::http::http_headers headers;
    for (const auto& header : headerParams)
    {
        headers.add(header.first, header.second);
    }
    // Always this client's own user agent, never the HTTP library's.
    if (!headers.has(web::http::header_names::user_agent))
    {
        headers.add(web::http::header_names::user_agent, userAgent);
    }
    return headers;
}

// The library's texts for a request whose head or body could not be written.
// Such a request never reached the server whole, so sending it again cannot
// make the server act on it twice. A write that timed out is not tried again:
// the server has had its time.
bool notWritten(const web::http::http_exception& error)
{
    return std::string(error.what()).rfind("Failed to write request", 0) == 0 &&
           error.error_code().value() != static_cast<int>(std::errc::timed_out);
}

// Methods whose request the server may receive twice without harm. The HTTP
// library resends a request by itself when the kept connection it went over
// closes without an answer, which cannot tell a connection that the server
// closed while it lay idle from one that the server closed after taking the
// request in; so only these travel over kept connections.
bool idempotent(const utility::string_t& method)
{
    for (const auto& safe : {web::http::methods::GET, web::http::methods::HEAD, web::http::methods::OPTIONS,
                             web::http::methods::TRCE, web::http::methods::PUT, web::http::methods::DEL})
    {
        if (method == safe)
        {
            return true;
        }
    }
    return false;
}

// A kept connection that the server closed while it lay idle shows up when the
// next request goes over it. Where that is seen on reading the reply, the
// library resends by itself; where writing the request fails (the server reset
// the connection, or its reset arrives between a request's head and body), the
// request goes once more over a new client and so a new connection, within the
// same exchange and its bounds.
pplx::task<web::http::http_response> send(const std::shared_ptr<KeptHttpClient>& kept,
                                          const std::shared_ptr<web::http::client::http_client>& client,
                                          const std::shared_ptr<const PreparedRequest>& prepared,
                                          const std::shared_ptr<BoundedExchange>& exchange)
{
    return exchange->send(*client, prepared->toHttpRequest())
        .then([kept, client, prepared, exchange](pplx::task<web::http::http_response> sent) {
            try
            {
                return pplx::task_from_result(sent.get());
            }
            catch (const web::http::http_exception& error)
            {
                if (!notWritten(error))
                {
                    throw;
                }
            }
            if (exchange->cancelled())
            {
                return cancelledReply();
            }
            const auto fresh = kept->renew(client);
            return exchange->send(*fresh, prepared->toHttpRequest()).then([fresh](web::http::http_response reply) {
                return reply;
            });
        });
}

} // namespace

ApiClient::ApiClient(std::shared_ptr<const ApiConfiguration> configuration)
    : m_Configuration(std::move(configuration)), m_HttpClient(std::make_shared<KeptHttpClient>())
{
}

std::shared_ptr<const ApiConfiguration> ApiClient::getConfiguration() const { return m_Configuration; }

const ApiClient::ResponseHandler& ApiClient::getResponseHandler() const { return m_ResponseHandler; }

void ApiClient::setResponseHandler(const ResponseHandler& handler) { m_ResponseHandler = handler; }

void ApiClient::setCancellationToken(const pplx::cancellation_token& token) { m_Cancellation = token; }

utility::string_t ApiClient::formatParameter(const utility::string_t& value) { return value; }

utility::string_t ApiClient::formatParameter(int32_t value) { return utility::conversions::to_string_t(std::to_string(value)); }

pplx::task<web::http::http_response> ApiClient::sendRequest(
    const utility::string_t& path, const utility::string_t& method, const ParameterMap& queryParams,
    const std::shared_ptr<model::IHttpBody>& body, const ParameterMap& headerParams, const ParameterMap& formParams,
    const FileMap& fileParams, const utility::string_t& contentType) const
{
    checkInputs(body, formParams, fileParams, contentType);
    checkHeaders(headerParams, contentType, m_Configuration->getUserAgent());
    if (m_Cancellation.is_canceled())
    {
        return cancelledReply();
    }

    const auto client = idempotent(method) ? m_HttpClient->forConfiguration(*m_Configuration)
                                           : KeptHttpClient::oneOff(*m_Configuration);
    auto prepared = std::make_shared<PreparedRequest>();
    prepared->headers = requestHeaders(headerParams, m_Configuration->getUserAgent());
    prepared->body = requestBody(body, formParams, fileParams, contentType);
    prepared->uri = requestUri(path, queryParams);
    prepared->method = method;
    // The whole exchange, connection to last byte, within the configured time-out;
    // a cancel of the running action ends it at once.
    const auto exchange = BoundedExchange::start(
        m_Configuration->getHttpConfig().timeout<std::chrono::milliseconds>(), m_Cancellation);
    return endsWhenCancelled(exchange->finish(send(m_HttpClient, client, prepared, exchange)), m_Cancellation);
}

} // namespace api
} // namespace orchestrator
