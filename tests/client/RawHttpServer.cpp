/*
 * Runs a loopback HTTP/1.1 server on raw sockets. The constructor binds and starts an accepting
 * thread. That thread registers each accepted socket in m_OpenConnections under a running number
 * and starts a thread that runs serve for it. serve reads whole requests, records them, and
 * answers with the reply bytes and AfterReply mode it reads under m_Lock for each request. Every
 * connection thread ends through forget, which closes the socket and signals m_Closed;
 * closeConnections waits on that signal.
 */
#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

const std::string kHeadEnd = "\r\n\r\n";

// The Content-Length of a request head; 0 when it names none.
size_t contentLength(const std::string& head)
{
    // Starting the name with a line break matches header lines only, never the request line, and
    // strncasecmp ignores case, so "Content-Length:" and "content-length:" both count.
    const std::string name = "\r\ncontent-length:";
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2))
    {
        if (strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0)
        {
            // strtoul skips the blank after the colon and stops at the first non-digit, so
            // "Content-Length: 5\r\n" yields 5; a value without digits yields 0.
            return std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
        }
    }
    return 0;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return
        // instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string standardReply(AfterReply afterReply)
{
    // Content-Length 2 matches the body "{}", which follows the blank line that ends the header
    // block.
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n") +
           (afterReply == AfterReply::AnnounceClose ? "Connection: close\r\n" : "") + "\r\n{}";
}

// Waits (a few seconds at most) until the peer has acknowledged every byte
// sent, so that a reset cannot overtake them.
void awaitAcknowledged(int fd)
{
    // At least 1 ms per round for 5000 rounds; SIOCOUTQ gives the bytes sent but not yet
    // acknowledged, and a failing ioctl ends the wait at once.
    for (int round = 0; round < 5000; ++round)
    {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Makes the connection's close a reset.
void resetOnClose(int fd)
{
    // Linger on with a zero timeout makes close() drop unsent data and send a reset instead of the
    // normal end of stream; the setsockopt result is not checked.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
}

} // namespace

RawHttpServer::RawHttpServer(int port)
{
    m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    // Each step runs only if the one before it succeeded; on any failure the socket is closed and
    // the constructor throws, so no acceptor thread exists and the destructor does not run.
    if (m_ListenFd < 0 || ::setsockopt(m_ListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_ListenFd, 16) != 0 ||
        ::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (m_ListenFd >= 0)
        {
            ::close(m_ListenFd);
        }
        throw std::runtime_error("raw HTTP server could not listen on port " + std::to_string(port));
    }
    // With port 0 the system picked the port, and getsockname wrote it back into address.
    m_Port = ntohs(address.sin_port);
    m_Acceptor = std::thread(&RawHttpServer::acceptLoop, this);
}

RawHttpServer::~RawHttpServer() { stop(); }

int RawHttpServer::port() const { return m_Port; }

std::string RawHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

void RawHttpServer::setAfterReply(AfterReply afterReply)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_AfterReply = afterReply;
}

std::vector<RawRequest> RawHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests;
}

int RawHttpServer::connectionsAccepted() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Accepted;
}

void RawHttpServer::setReply(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Reply = bytes;
}

void RawHttpServer::closeConnections(bool abortive)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (const auto& open : m_OpenConnections)
    {
        // Abortive: linger zero plus SHUT_RD sends nothing yet, but it makes the serving thread's
        // recv return 0, so that thread's close in forget goes out as a reset; otherwise SHUT_RDWR
        // sends the normal end of stream.
        if (abortive)
        {
            resetOnClose(open.second);
        }
        // Wakes the connection's thread, which then closes the socket.
        ::shutdown(open.second, abortive ? SHUT_RD : SHUT_RDWR);
    }
    // wait releases m_Lock while it blocks, which forget needs in order to erase each connection;
    // it returns at once when none is open.
    m_Closed.wait(lock, [this] { return m_OpenConnections.empty(); });
}

void RawHttpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stopped)
        {
            return;
        }
        // Set under m_Lock so that acceptLoop, which checks it under the same lock, closes rather
        // than serves any socket accepted from now on.
        m_Stopped = true;
        ::shutdown(m_ListenFd, SHUT_RDWR);  // wakes accept()
    }
    // The listening socket is closed only after the acceptor has returned, so accept4 never runs
    // on a closed descriptor.
    m_Acceptor.join();
    ::close(m_ListenFd);
    closeConnections();
    for (auto& server : m_Servers)  // the acceptor, which adds to them, has ended
    {
        server.join();
    }
}

void RawHttpServer::acceptLoop()
{
    for (;;)
    {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(m_ListenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR)
        {
            continue;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        if (fd < 0 || m_Stopped)
        {
            if (fd >= 0)
            {
                ::close(fd);
            }
            return;
        }
        // Numbers run 0, 1, 2 in accept order, and m_Accepted ends one above the latest.
        const int connection = m_Accepted++;
        m_OpenConnections[connection] = fd;
        m_Servers.emplace_back([this, connection, fd, peerPort = ntohs(peer.sin_port)] {
            serve(connection, fd, peerPort);
        });
    }
}

void RawHttpServer::serve(int connection, int fd, int peerPort)
{
    // pending lives as long as the connection, so bytes of a next request that arrived with this
    // one wait for the next readRequest call.
    std::string pending;
    std::string request;
    while (readRequest(fd, pending, request))
    {
        AfterReply afterReply;
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Requests.push_back(RawRequest{connection, peerPort, request});
            afterReply = m_AfterReply;
            // Mode and reply are copied under the lock once per request, so a setter called
            // meanwhile applies from the next request on.
            reply = m_Reply.empty() ? standardReply(afterReply) : m_Reply;
        }
        // CloseUnanswered has already recorded the request above but sends nothing; a failed send
        // also ends the connection.
        if (afterReply == AfterReply::CloseUnanswered || !sendAll(fd, reply))
        {
            break;
        }
        if (afterReply == AfterReply::Reset)
        {
            awaitAcknowledged(fd);
            resetOnClose(fd);
        }
        // AnnounceClose, HangUp and Reset all close after one reply; with the standard reply,
        // HangUp differs from AnnounceClose only in lacking the Connection: close header.
        if (afterReply != AfterReply::KeepOpen)
        {
            break;
        }
    }
    // Reached on every way out of the loop, including the client closing first, so
    // closeConnections can always finish.
    forget(connection);
}

bool RawHttpServer::readRequest(int fd, std::string& pending, std::string& request)
{
    char buffer[4096];
    for (;;)
    {
        const size_t headEnd = pending.find(kHeadEnd);
        if (headEnd != std::string::npos)
        {
            // Example: "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" has headEnd 34, so
            // total is 34 + 4 + 5 = 43, the whole string.
            const size_t total = headEnd + kHeadEnd.size() + contentLength(pending.substr(0, headEnd + 2));
            if (pending.size() >= total)
            {
                request = pending.substr(0, total);
                pending.erase(0, total);
                return true;
            }
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // Client closed or socket failed: any partial request left in pending is dropped
        // unrecorded.
        if (n <= 0)
        {
            return false;
        }
        pending.append(buffer, static_cast<size_t>(n));
    }
}

void RawHttpServer::forget(int connection)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    ::close(m_OpenConnections.at(connection));
    m_OpenConnections.erase(connection);
    // Wakes closeConnections, which then checks again whether any connection remains.
    m_Closed.notify_all();
}

} // namespace testing_support
