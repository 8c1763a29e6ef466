#pragma once

#include <cpprest/http_listener.h>

#include <boost/asio/ssl.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// What the server saw of one request.
struct RecordedRequest
{
    std::string method;
    std::string path;
    std::string query;  // as sent, still percent-encoded
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;

    bool hasHeader(const std::string& name) const;
    // The value of a header looked up without regard to case; empty when absent.
    std::string header(const std::string& name) const;
};

// How the server answers every request until told otherwise.
struct CannedReply
{
    web::http::status_code status = web::http::status_codes::OK;
    std::string reasonPhrase;  // empty: the listener's standard phrase
    std::optional<std::string> contentType = std::string("application/json");
    std::string body = "{}";
    std::map<std::string, std::string> headers;
};

// A real HTTP (or HTTPS) server on 127.0.0.1 and a free port, recording each
// request and answering with the canned reply.
class LoopbackServer
{
public:
    using TlsSetup = std::function<void(boost::asio::ssl::context&)>;

    explicit LoopbackServer(TlsSetup tls = nullptr);
    ~LoopbackServer();

    std::string baseUrl() const;
    void setReply(const CannedReply& reply);
    std::vector<RecordedRequest> requests() const;

    // A port on 127.0.0.1 that nothing listens on right now.
    static int freePort();

private:
    // How many connections to 127.0.0.1:`port` the server side still holds
    // open, as the kernel lists them.
    static int openServerConnections(int port);
    void handle(web::http::http_request request);
    void waitForClientsToLeave() const;

    std::string m_BaseUrl;
    int m_Port = 0;
    std::unique_ptr<web::http::experimental::listener::http_listener> m_Listener;
    mutable std::mutex m_Lock;
    CannedReply m_Reply;
    std::vector<RecordedRequest> m_Requests;
};

} // namespace testing_support
