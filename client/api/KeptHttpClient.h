#pragma once

#include "ApiConfiguration.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace orchestrator {
namespace api {

// One HTTP client, and with it its open connections, kept for as long as the
// base URL and the HTTP settings that it was made from stay the same; a new
// connection and TLS handshake for every request would cost far more than the
// request itself. Safe to call from several threads.
class KeptHttpClient
{
public:
    // The kept client while it still fits the configuration, otherwise a new
    // one that takes its place. A base URL that the HTTP client refuses
    // throws its exception and leaves the kept client as it was.
    std::shared_ptr<web::http::client::http_client> forConfiguration(const ApiConfiguration& configuration);

    // A client of its own, with a connection of its own, for one request.
    static std::shared_ptr<web::http::client::http_client> oneOff(const ApiConfiguration& configuration);

    // A new client with the base URL and settings of one whose connection
    // failed, kept in its place unless another one has replaced it meanwhile.
    std::shared_ptr<web::http::client::http_client>
    renew(const std::shared_ptr<web::http::client::http_client>& failed);

private:
    std::mutex m_Lock;
    std::shared_ptr<web::http::client::http_client> m_Client;
    utility::string_t m_BaseUrl;
    uint64_t m_HttpConfigRevision = 0;
};

} // namespace api
} // namespace orchestrator
