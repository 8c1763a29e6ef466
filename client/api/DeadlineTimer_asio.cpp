#include "DeadlineTimer.h"

#include <boost/asio/steady_timer.hpp>
#include <pplx/threadpool.h>

namespace orchestrator {
namespace api {

// The timer runs on the HTTP library's I/O threads, which serve the requests
// it bounds anyway.
struct DeadlineTimer::State
{
    State() : timer(crossplat::threadpool::shared_instance().service()) {}
    boost::asio::steady_timer timer;
};

DeadlineTimer::DeadlineTimer() : m_State(std::make_shared<State>()) {}

DeadlineTimer::~DeadlineTimer()
{
    stop();
}

void DeadlineTimer::start(std::chrono::milliseconds after, std::function<void()> expired)
{
    m_State->timer.expires_after(after);
    // A stopped wait calls its handler with an error, which releases it.
    m_State->timer.async_wait([expired = std::move(expired)](const boost::system::error_code& error) {
        if (!error)
        {
            expired();
        }
    });
}

void DeadlineTimer::stop()
{
    m_State->timer.cancel();
}

} // namespace api
} // namespace orchestrator
