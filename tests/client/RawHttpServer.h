#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// One request as its bytes arrived, and which TCP connection carried it.
struct RawRequest
{
    int connection = -1;  // 0 for the first connection accepted, then 1, 2 ...
    int peerPort = 0;     // the client's port of that connection
    std::string bytes;    // request line, headers, blank line and body
};

// How a connection fares after each reply.
enum class AfterReply
{
    KeepOpen,         // HTTP/1.1 keep-alive: wait for the next request
    AnnounceClose,    // answer with "Connection: close", then close
    CloseUnanswered,  // take the request in, then close without an answer
    HangUp,           // answer, then close without having announced it
    Reset,            // answer, then reset the connection once the client's side has the answer
};

// A plain HTTP/1.1 server on 127.0.0.1 that records every request byte for
// byte together with its connection, so that tests see the exact wire form
// and whether connections are reused. Every request gets a 200 reply with the
// JSON body "{}" unless told otherwise. One thread accepts, one thread
// serves each connection.
class RawHttpServer
{
public:
    // Port 0 lets the system choose; a given port is bound with SO_REUSEADDR
    // so that a server can start again on the port of one that stopped.
    explicit RawHttpServer(int port = 0);
    ~RawHttpServer();

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const;
    std::string baseUrl() const;
    void setAfterReply(AfterReply afterReply);
    // The bytes of every reply from now on, sent as they are; empty: the
    // 200 reply with "{}" (and "Connection: close" when AnnounceClose).
    void setReply(const std::string& bytes);

    std::vector<RawRequest> requests() const;
    int connectionsAccepted() const;

    // Closes every open connection from the server's side, as a server does
    // with idle keep-alive connections, and returns once they are closed.
    // An abortive close resets the connections instead of ending them.
    void closeConnections(bool abortive = false);
    // Stops listening and closes every connection; the destructor does this.
    void stop();

private:
    void acceptLoop();
    void serve(int connection, int fd, int peerPort);
    bool readRequest(int fd, std::string& pending, std::string& request);
    void forget(int connection);

    int m_ListenFd = -1;
    int m_Port = 0;
    std::thread m_Acceptor;
    mutable std::mutex m_Lock;
    std::condition_variable m_Closed;
    AfterReply m_AfterReply = AfterReply::KeepOpen;
    std::string m_Reply;
    std::vector<RawRequest> m_Requests;
    std::map<int, int> m_OpenConnections;  // connection number to socket
    std::vector<std::thread> m_Servers;
    int m_Accepted = 0;
    bool m_Stopped = false;
};

} // namespace testing_support
