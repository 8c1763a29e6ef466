/*
 * Plain accessors over the settings that requests are prepared from. Only setHttpConfig does more
 * than store: it raises a revision number that a kept HTTP client compares against.
 */
#include "ApiConfiguration.h"

namespace orchestrator {
namespace api {

utility::string_t ApiConfiguration::getBaseUrl() const { return m_BaseUrl; }
void ApiConfiguration::setBaseUrl(const utility::string_t& value) { m_BaseUrl = value; }

utility::string_t ApiConfiguration::getUserAgent() const { return m_UserAgent; }
void ApiConfiguration::setUserAgent(const utility::string_t& value) { m_UserAgent = value; }

std::map<utility::string_t, utility::string_t>& ApiConfiguration::getDefaultHeaders() { return m_DefaultHeaders; }

const std::map<utility::string_t, utility::string_t>& ApiConfiguration::getDefaultHeaders() const
{
    return m_DefaultHeaders;
}

utility::string_t ApiConfiguration::getApiKey(const utility::string_t& name) const
{
    auto found = m_ApiKeys.find(name);
    // A missing name yields empty text without adding an entry, so lookups never grow the map.
    return found == m_ApiKeys.end() ? utility::string_t() : found->second;
}

void ApiConfiguration::setApiKey(const utility::string_t& name, const utility::string_t& value)
{
    m_ApiKeys[name] = value;
}

const web::http::client::http_client_config& ApiConfiguration::getHttpConfig() const { return m_HttpConfig; }

void ApiConfiguration::setHttpConfig(const web::http::client::http_client_config& value)
{
    m_HttpConfig = value;
    // The number rises even when the new settings equal the old ones: a client made at revision 3
    // sees 4 and is replaced.
    ++m_HttpConfigRevision;
}

uint64_t ApiConfiguration::getHttpConfigRevision() const { return m_HttpConfigRevision; }

} // namespace api
} // namespace orchestrator
