#pragma once

#include "DeadlineTimer.h"

#include <cpprest/http_client.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace orchestrator {
namespace api {

class ReplyBuffer;

// One request's exchange with the server, held to two bounds that the HTTP
// library does not keep by itself:
// - an overall deadline from the first connection attempt to the reply's
//   last byte (the library's own time-out starts again with every chunk that
//   arrives, so a server that trickles its reply would hold a request for
//   ever);
// - a limit on the size of the reply's body, checked against its
//   Content-Length and while it arrives (the library reads a body whole into
//   memory).
// When a bound is hit, or the action is cancelled, the reading of the reply
// stops: the buffer that the body is written to refuses the next write, so
// that the library ends the exchange and closes its connection itself, on the
// thread that reads it. Only an exchange that is still not over a moment
// later (its server sends nothing) is cancelled, which closes the connection
// from another thread. (That close, while the body streams in, can meet the
// TLS layer's next read of the same socket, which the library does not guard,
// and crash the program.) The exchange then fails with an http_exception that
// says which bound it was.
// On Windows, the HTTP library's transport and certificate failures come out
// with a text for the user (TransportFailureText.h) and WinHTTP's number. A
// reply whose connection ends in the middle of its body fails as a lost
// connection on every platform (CutShortReply.h).
// A request sent again (ApiClient resends one whose writing failed) belongs
// to the same exchange and so to the same deadline.
class BoundedExchange : public std::enable_shared_from_this<BoundedExchange>
{
public:
    // A few MiB: more than any reply of the server's API needs.
    static constexpr size_t kDefaultMaxReplyBytes = 4 * 1024 * 1024;

    // Starts the deadline; `deadline` of zero or less means none. A cancel of
    // `action` (the running action's token) cancels the exchange too.
    static std::shared_ptr<BoundedExchange> start(std::chrono::milliseconds deadline,
                                                  const pplx::cancellation_token& action = pplx::cancellation_token::none(),
                                                  size_t maxReplyBytes = kDefaultMaxReplyBytes);

    // Sends the request over the client within the bounds. The task completes
    // once the reply's whole body has arrived, with a reply that holds it in
    // memory (headers, status and body as received).
    pplx::task<web::http::http_response> send(web::http::client::http_client& client,
                                              web::http::http_request request);

    // The outcome of the whole exchange: stops the deadline, and turns a
    // failure that a bound caused into the error that names the bound.
    pplx::task<web::http::http_response> finish(const pplx::task<web::http::http_response>& exchange);

    // True once the exchange was stopped, by the deadline or by the action.
    bool cancelled() const { return m_Stopping; }

    // How long a stopped exchange may take to end by itself before its
    // connection is closed.
    static constexpr std::chrono::milliseconds kCloseGrace{500};

    ~BoundedExchange();

private:
    BoundedExchange(std::chrono::milliseconds deadline, const pplx::cancellation_token& action, size_t maxReplyBytes);

    void armDeadline();
    void followAction();
    void leaveAction();
    void stopReading();
    void readInto(const std::shared_ptr<ReplyBuffer>& body);
    // The reply once its body has been read (`read`), holding `bytes`; a
    // body that ended before its announced length fails as a lost
    // connection, however the HTTP library reported it.
    web::http::http_response wholeReply(pplx::task<web::http::http_response>& read, const web::http::method& method,
                                        std::string bytes) const;
    [[noreturn]] void throwBoundError() const;
    // Throws the error that names what made the exchange fail, when that is
    // known: the bound that cut it short, or on Windows the HTTP library's
    // WinHTTP failure in words. Returns otherwise.
    void throwNamedFailure(const web::http::http_exception& failure) const;

    const std::chrono::milliseconds m_Deadline;
    const size_t m_MaxReplyBytes;
    const pplx::cancellation_token m_Action;
    pplx::cancellation_token_registration m_ActionRegistration;
    std::atomic<bool> m_FollowsAction{false};
    pplx::cancellation_token_source m_Cancel;
    DeadlineTimer m_Timer;
    DeadlineTimer m_CloseTimer;
    std::mutex m_BodyLock;
    std::shared_ptr<ReplyBuffer> m_Body;
    std::atomic<bool> m_Stopping{false};
    std::atomic<bool> m_Expired{false};
    std::atomic<bool> m_Oversized{false};
};

} // namespace api
} // namespace orchestrator
