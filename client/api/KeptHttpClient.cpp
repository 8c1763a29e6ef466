#include "KeptHttpClient.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace orchestrator {
namespace api {

namespace {

// A redirect would carry the request's headers, the bearer token and the
// session cookie among them, to wherever the reply points, and a POST would
// go there again as a GET. No client of this layer follows one, whatever the
// settings say; the operations refuse a redirect reply instead.
web::http::client::http_client_config withoutRedirects(web::http::client::http_client_config config)
{
    config.set_max_redirects(0);
    config.set_https_to_http_redirects(false);
    return config;
}

#ifdef _WIN32
// WinHTTP keeps the cookies of every reply, a refused redirect's among them,
// and adds them to the later requests of its session, next to the "Cookie"
// header that the session sends itself. Only the session decides which
// cookie travels: WinHTTP's own handling is switched off for every request.
web::http::client::http_client_config withoutOwnCookies(web::http::client::http_client_config config)
{
    const web::http::client::http_client_config given = config;
    config.set_nativehandle_options([given](web::http::client::native_handle request) {
        given.invoke_nativehandle_options(request);
        DWORD feature = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
    });
    return config;
}
#else
web::http::client::http_client_config withoutOwnCookies(web::http::client::http_client_config config)
{
    return config; // the HTTP library keeps no cookies here
}
#endif

// What every client of this layer is made with, whatever the settings say.
web::http::client::http_client_config sessionSafe(const web::http::client::http_client_config& config)
{
    return withoutOwnCookies(withoutRedirects(config));
}

} // namespace

std::shared_ptr<web::http::client::http_client> KeptHttpClient::oneOff(const ApiConfiguration& configuration)
{
    return std::make_shared<web::http::client::http_client>(web::uri(configuration.getBaseUrl()),
                                                            sessionSafe(configuration.getHttpConfig()));
}

std::shared_ptr<web::http::client::http_client> KeptHttpClient::forConfiguration(const ApiConfiguration& configuration)
{
    const utility::string_t baseUrl = configuration.getBaseUrl();
    const uint64_t revision = configuration.getHttpConfigRevision();
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Client || baseUrl != m_BaseUrl || revision != m_HttpConfigRevision)
    {
        // Requests still under way keep the client they were sent with.
        m_Client = oneOff(configuration);
        m_BaseUrl = baseUrl;
        m_HttpConfigRevision = revision;
    }
    return m_Client;
}

std::shared_ptr<web::http::client::http_client>
KeptHttpClient::renew(const std::shared_ptr<web::http::client::http_client>& failed)
{
    // The failed client's settings are already safe; WinHTTP's cookies stay off
    // through the hook that they carry.
    auto fresh = std::make_shared<web::http::client::http_client>(failed->base_uri(),
                                                                  withoutRedirects(failed->client_config()));
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Client == failed)
    {
        m_Client = fresh;
    }
    return fresh;
}

} // namespace api
} // namespace orchestrator
