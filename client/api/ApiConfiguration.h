#pragma once

#include <cpprest/details/basic_types.h>
#include <cpprest/http_client.h>

#include <cstdint>
#include <map>

namespace orchestrator {
namespace api {

// Where requests go and what travels with every request.
class ApiConfiguration
{
public:
    ApiConfiguration() = default;
    virtual ~ApiConfiguration() = default;

    utility::string_t getBaseUrl() const;
    void setBaseUrl(const utility::string_t& value);

    utility::string_t getUserAgent() const;
    void setUserAgent(const utility::string_t& value);

    std::map<utility::string_t, utility::string_t>& getDefaultHeaders();
    const std::map<utility::string_t, utility::string_t>& getDefaultHeaders() const;

    // The key stored under the name, or empty text when there is none.
    utility::string_t getApiKey(const utility::string_t& name) const;
    void setApiKey(const utility::string_t& name, const utility::string_t& value);

    const web::http::client::http_client_config& getHttpConfig() const;
    // Lets a deployment or a test adjust the HTTP client settings, e.g. the
    // trusted certificate authorities through an SSL context callback.
    void setHttpConfig(const web::http::client::http_client_config& value);
    // Raised by every setHttpConfig. The settings hold callbacks, which cannot
    // be compared, so a kept HTTP client tells by this number whether the
    // settings it was made from are still the current ones.
    uint64_t getHttpConfigRevision() const;

private:
    utility::string_t m_BaseUrl;
    std::map<utility::string_t, utility::string_t> m_DefaultHeaders;
    std::map<utility::string_t, utility::string_t> m_ApiKeys;
    web::http::client::http_client_config m_HttpConfig;
    utility::string_t m_UserAgent;
    uint64_t m_HttpConfigRevision = 0;
};

} // namespace api
} // namespace orchestrator
