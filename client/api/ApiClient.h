#pragma once

#include "ApiConfiguration.h"
#include "ApiException.h"
#include "HttpContent.h"
#include "IHttpBody.h"
#include "KeptHttpClient.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/http_client.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace orchestrator {
namespace api {

// Turns the inputs of one API operation into an HTTP request and sends it.
class ApiClient
{
public:
    using ResponseHandler = std::function<void(uint16_t status, const web::http::http_headers& headers)>;
    using ParameterMap = std::map<utility::string_t, utility::string_t>;
    using FileMap = std::map<utility::string_t, std::shared_ptr<model::HttpContent>>;

    explicit ApiClient(std::shared_ptr<const ApiConfiguration> configuration);
    virtual ~ApiClient() = default;

    std::shared_ptr<const ApiConfiguration> getConfiguration() const;

    const ResponseHandler& getResponseHandler() const;
    void setResponseHandler(const ResponseHandler& handler);

    // Requests sent from now on end as cancelled (pplx::task_canceled) once
    // `token` is cancelled: a request under way has its connection closed and
    // its wait ended at once, a later one is not sent at all. Call it while no
    // request is being sent.
    void setCancellationToken(const pplx::cancellation_token& token);

    static utility::string_t formatParameter(const utility::string_t& value);
    static utility::string_t formatParameter(int32_t value);

    // Throws ApiException 400 for inconsistent inputs before anything is sent;
    // the task completes with whatever the server answers. Each request is
    // prepared from the configuration as it is at that moment. Idempotent
    // requests (GET) travel over the kept HTTP client and its connections,
    // which a changed base URL or changed HTTP settings replace; others
    // (POST) over a connection of their own.
    pplx::task<web::http::http_response> sendRequest(const utility::string_t& path, const utility::string_t& method,
                                                     const ParameterMap& queryParams,
                                                     const std::shared_ptr<model::IHttpBody>& body,
                                                     const ParameterMap& headerParams, const ParameterMap& formParams,
                                                     const FileMap& fileParams,
                                                     const utility::string_t& contentType) const;

private:
    ResponseHandler m_ResponseHandler;
    pplx::cancellation_token m_Cancellation = pplx::cancellation_token::none();
    std::shared_ptr<const ApiConfiguration> m_Configuration;
    // Shared with the replies under way, which may have to renew it.
    std::shared_ptr<KeptHttpClient> m_HttpClient;
};

} // namespace api
} // namespace orchestrator
