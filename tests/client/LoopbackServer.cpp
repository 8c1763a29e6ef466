#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

bool RecordedRequest::hasHeader(const std::string& name) const
{
    for (const auto& header : headers)
    {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
        {
            return true;
        }
    }
    return false;
}

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& header : headers)
    {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
        {
            return header.second;
        }
    }
    return std::string();
}

int LoopbackServer::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

LoopbackServer::LoopbackServer(TlsSetup tls)
{
    web::http::experimental::listener::http_listener_config config;
    if (tls)
    {
        config.set_ssl_context_callback(tls);
    }
    const std::string scheme = tls ? "https" : "http";
    // Another process may take the port between the probe and the bind: retry.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        m_Port = freePort();
        m_BaseUrl = scheme + "://127.0.0.1:" + std::to_string(m_Port);
        m_Listener = std::make_unique<web::http::experimental::listener::http_listener>(
            web::uri(to_string_t(m_BaseUrl)), config);
        m_Listener->support([this](web::http::http_request request) { handle(request); });
        try
        {
            m_Listener->open().wait();
            return;
        }
        catch (const std::exception&)
        {
            m_Listener.reset();
        }
    }
    throw std::runtime_error("loopback server could not listen");
}

int LoopbackServer::openServerConnections(int port)
{
    // Lines of "sl local rem st ...", addresses as hex "0100007F:1F90"; the
    // server side of a connection has the listening port as its local port.
    const char* const established = "01";
    const char* const peerClosed = "08"; // CLOSE_WAIT: the server has still to close
    char loopback[9]; // 127.0.0.1 as the kernel prints it: its stored bytes as a number
    std::snprintf(loopback, sizeof loopback, "%08X", htonl(INADDR_LOOPBACK));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    int open = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        if (colon == std::string::npos || local.substr(0, colon) != loopback ||
            std::stoi(local.substr(colon + 1), nullptr, 16) != port)
        {
            continue;
        }
        if (state == established || state == peerClosed)
        {
            ++open;
        }
    }
    return open;
}

// The listener's stop closes each connection's socket from this thread while
// the connection's own handlers go on using it on the pool threads: a client
// that closes its connection just then (an HTTP client of a test going away
// on a pool thread after its last request, a failed TLS handshake) makes the
// connection write its "400" reply to the socket being closed, and the
// process crashes. Connections that wait idle for the next request are
// closed safely, so the stop waits for the clients that are leaving, and for
// the server to finish with them. A client that outlives the server keeps
// its connection idle; the wait gives up on it after a while.
void LoopbackServer::waitForClientsToLeave() const
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (openServerConnections(m_Port) > 0 && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

LoopbackServer::~LoopbackServer()
{
    if (m_Listener)
    {
        waitForClientsToLeave();
        m_Listener->close().wait();
    }
}

std::string LoopbackServer::baseUrl() const { return m_BaseUrl; }

void LoopbackServer::setReply(const CannedReply& reply)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Reply = reply;
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests;
}

void LoopbackServer::handle(web::http::http_request request)
{
    RecordedRequest record;
    record.method = to_utf8string(request.method());
    record.path = to_utf8string(request.relative_uri().path());
    record.query = to_utf8string(request.relative_uri().query());
    for (const auto& header : request.headers())
    {
        record.headers[to_utf8string(header.first)] = to_utf8string(header.second);
    }
    const auto bytes = request.extract_vector().get();
    record.body.assign(bytes.begin(), bytes.end());

    CannedReply reply;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Requests.push_back(record);
        reply = m_Reply;
    }

    web::http::http_response response(reply.status);
    if (!reply.reasonPhrase.empty())
    {
        response.set_reason_phrase(to_string_t(reply.reasonPhrase));
    }
    response.set_body(std::vector<unsigned char>(reply.body.begin(), reply.body.end()));
    response.headers().remove(web::http::header_names::content_type);
    if (reply.contentType)
    {
        response.headers().add(web::http::header_names::content_type, to_string_t(*reply.contentType));
    }
    for (const auto& header : reply.headers)
    {
        response.headers().add(to_string_t(header.first), to_string_t(header.second));
    }
    request.reply(response).wait();
}

} // namespace testing_support
