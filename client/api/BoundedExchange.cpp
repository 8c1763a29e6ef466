/*
 * Implements the bounded exchange. start arms the deadline timer and follows the action's token.
 * send streams the reply into a size-limited ReplyBuffer and rebuilds it in memory. finish stops
 * the timers and renames failures that a bound caused. The deadline and the action's cancel both
 * go through stopReading, which makes the buffer refuse writes and, after kCloseGrace, cancels the
 * library's token. The atomic flags, shared by timer, callback and reply threads, decide which
 * error is thrown.
 */
#include "BoundedExchange.h"

#include "CutShortReply.h"
#include "ReplyBuffer.h"
#include "TransportFailureText.h"

#include <cpprest/containerstream.h>

#include <string>
#include <system_error>
#include <utility>

namespace orchestrator {
namespace api {

namespace {

std::string durationText(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    // Whole seconds read as seconds: 1000 gives 1 second, 30000 gives 30 seconds, 1500 gives 1500
    // ms.
    if (ms % 1000 == 0)
    {
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    }
    return std::to_string(ms) + " ms";
}

std::string sizeText(size_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
    {
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// The reply with its body held in memory: what the operations read from it
// (status, reason phrase, headers, body text) is as the server sent it. A
// reply that came without Content-Type stays without one.
web::http::http_response inMemory(const web::http::http_response& reply, std::string bytes)
{
    web::http::http_response copy(reply.status_code());
    copy.set_reason_phrase(reply.reason_phrase());
    copy.headers() = reply.headers();
    // Whether the reply had a Content-Type is noted before set_body, which is handed a content
    // type, so that a reply that had none ends without one again below.
    const bool typed = reply.headers().has(web::http::header_names::content_type);
    const utility::string_t contentType = reply.headers().content_type();
    const size_t length = bytes.size();
    copy.set_body(concurrency::streams::bytestream::open_istream(std::move(bytes)), length, contentType);
    if (!typed)
    {
        copy.headers().remove(web::http::header_names::content_type);
    }
    return copy;
}

} // namespace

BoundedExchange::BoundedExchange(std::chrono::milliseconds deadline, const pplx::cancellation_token& action,
                                 size_t maxReplyBytes)
    : m_Deadline(deadline), m_MaxReplyBytes(maxReplyBytes), m_Action(action)
{
}

BoundedExchange::~BoundedExchange()
{
    leaveAction();
}

std::shared_ptr<BoundedExchange> BoundedExchange::start(std::chrono::milliseconds deadline,
                                                        const pplx::cancellation_token& action, size_t maxReplyBytes)
{
    // new is used because the constructor is private. The timer and token callbacks need
    // shared_from_this, so they are set up only once the shared_ptr exists.
    std::shared_ptr<BoundedExchange> exchange(new BoundedExchange(deadline, action, maxReplyBytes));
    exchange->armDeadline();
    exchange->followAction();
    return exchange;
}

void BoundedExchange::armDeadline()
{
    if (m_Deadline.count() <= 0)
    {
        return;
    }
    auto self = shared_from_this();
    // The timer's callback holds the exchange strongly; m_Expired is set before stopReading so
    // that later errors name the deadline.
    m_Timer.start(m_Deadline, [self] {
        self->m_Expired = true;
        self->stopReading();
    });
}

// The action's cancel stops the exchange as a bound does. The registration
// holds the exchange weakly: an exchange that is over goes away with it.
void BoundedExchange::followAction()
{
    // A token that can never be cancelled needs no registration, and m_FollowsAction stays false,
    // so leaveAction does nothing.
    if (!m_Action.is_cancelable())
    {
        return;
    }
    std::weak_ptr<BoundedExchange> weak = shared_from_this();
    m_ActionRegistration = m_Action.register_callback([weak] {
        if (auto exchange = weak.lock())
        {
            exchange->stopReading();
        }
    });
    m_FollowsAction = true;
}

void BoundedExchange::leaveAction()
{
    // exchange(false) lets finish and the destructor both call this while the callback is
    // deregistered once.
    if (m_FollowsAction.exchange(false))
    {
        m_Action.deregister_callback(m_ActionRegistration);
    }
}

void BoundedExchange::stopReading()
{
    // Only the first stop, whichever bound or cancel causes it, refuses the body and arms the
    // close timer.
    if (m_Stopping.exchange(true))
    {
        return;
    }
    {
        // The lock pairs with readInto: a buffer installed at the same moment is either refused
        // here or sees m_Stopping there.
        std::lock_guard<std::mutex> lock(m_BodyLock);
        if (m_Body)
        {
            m_Body->refuse();
        }
    }
    auto self = shared_from_this();
    // The library's token is cancelled only if the exchange has not ended within kCloseGrace;
    // finish stops this timer when it does.
    m_CloseTimer.start(kCloseGrace, [self] { self->m_Cancel.cancel(); });
}

// The buffer that the reply now being read is written to; one of an exchange
// already stopped refuses at once.
void BoundedExchange::readInto(const std::shared_ptr<ReplyBuffer>& body)
{
    std::lock_guard<std::mutex> lock(m_BodyLock);
    m_Body = body;
    if (m_Stopping)
    {
        body->refuse();
    }
}

void BoundedExchange::throwBoundError() const
{
    if (m_Oversized)
    {
        throw web::http::http_exception(static_cast<int>(std::errc::message_size),
                                        "The server's reply is larger than " + sizeText(m_MaxReplyBytes) +
                                            "; it was not read.");
    }
    throw web::http::http_exception(static_cast<int>(std::errc::timed_out),
                                    "The server did not complete its reply within " + durationText(m_Deadline) + ".");
}

void BoundedExchange::throwNamedFailure(const web::http::http_exception& failure) const
{
    if (m_Oversized || m_Expired)
    {
        throwBoundError();
    }
#ifdef _WIN32
    const std::string readable = winHttpFailureText(failure.error_code().value(), failure.what());
    if (!readable.empty())
    {
        throw web::http::http_exception(failure.error_code().value(), readable);
    }
#else
    (void)failure;
#endif
}

pplx::task<web::http::http_response> BoundedExchange::send(web::http::client::http_client& client,
                                                           web::http::http_request request)
{
    auto self = shared_from_this();
    std::weak_ptr<BoundedExchange> weak = self;
    // The overflow callback holds the exchange weakly, so the buffer does not keep it alive; it
    // only marks the exchange oversized.
    auto body = std::make_shared<ReplyBuffer>(m_MaxReplyBytes, [weak] {
        if (auto exchange = weak.lock())
        {
            exchange->m_Oversized = true;
        }
    });
    readInto(body);
    request.set_response_stream(ReplyBuffer::streamOf(body));
    const web::http::method method = request.method();
    return client.request(request, m_Cancel.get_token()).then([self, body, method](web::http::http_response reply) {
        // The library goes on reading the body on another thread; the
        // buffer's refusal ends that reading there.
        if (reply.headers().content_length() > self->m_MaxReplyBytes)
        {
            // A declared length above the limit fails before the body is read, e.g. 5242880
            // against the default 4194304; a reply without the header gives 0 here and is held
            // only by the buffer as it fills.
            self->m_Oversized = true;
            body->refuse();
            self->throwBoundError();
        }
        // Only a failure while the body is read: one before the head arrived
        // (refused, unreachable, unwritten) keeps its own text.
        return reply.content_ready().then([self, body, method](pplx::task<web::http::http_response> read) {
            // The bytes are taken once the body's reading has ended, successfully or not, so they
            // hold all that the buffer accepted.
            return self->wholeReply(read, method, body->bytes());
        });
    });
}

web::http::http_response BoundedExchange::wholeReply(pplx::task<web::http::http_response>& read,
                                                     const web::http::method& method, std::string bytes) const
{
    web::http::http_response reply;
    try
    {
        reply = read.get();
    }
    catch (const web::http::http_exception& failure)
    {
        // Bounds and cancels are named later; a time-out keeps the library's text.
        if (cancelled() || m_Oversized || isLibraryTimeOut(failure))
        {
            // These are rethrown unchanged so that finish can name the bound or the cancel; any
            // other failure while the body is read becomes a lost connection.
            throw;
        }
        throw cutShortError();
    }
    // Even a read that succeeded is checked for a body shorter than announced, which also fails as
    // a lost connection.
    if (endsEarly(reply, method, bytes.size()))
    {
        throw cutShortError();
    }
    return inMemory(reply, std::move(bytes));
}

pplx::task<web::http::http_response> BoundedExchange::finish(const pplx::task<web::http::http_response>& exchange)
{
    auto self = shared_from_this();
    return exchange.then([self](pplx::task<web::http::http_response> done) {
        // The timers stop and the action is left before the outcome is looked at, so no late timer
        // or cancel acts on an exchange that is over.
        self->m_Timer.stop();
        self->m_CloseTimer.stop();
        self->leaveAction();
        try
        {
            return done.get();
        }
        catch (const web::http::http_exception& failure)
        {
            // When nothing names the failure, throwNamedFailure returns and the original exception
            // is rethrown.
            self->throwNamedFailure(failure);
            throw;
        }
        catch (...)
        {
            // A failure that is not an http_exception, such as a cancellation, is replaced by the
            // bound's error when a bound was hit.
            if (self->m_Oversized || self->m_Expired)
            {
                self->throwBoundError();
            }
            throw;
        }
    });
}

} // namespace api
} // namespace orchestrator
