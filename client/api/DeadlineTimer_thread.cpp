#include "DeadlineTimer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orchestrator {
namespace api {

// Where the HTTP library brings no I/O service of its own (the Windows
// build's back end), a thread of its own waits for the time. The thread
// shares this state with the timer and ends when the time has passed or the
// timer was stopped, whichever is first.
struct DeadlineTimer::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    std::function<void()> expired;
};

DeadlineTimer::DeadlineTimer() : m_State(std::make_shared<State>()) {}

DeadlineTimer::~DeadlineTimer()
{
    stop();
}

void DeadlineTimer::start(std::chrono::milliseconds after, std::function<void()> expired)
{
    {
        std::lock_guard<std::mutex> hold(m_State->lock);
        m_State->expired = std::move(expired);
    }
    const auto due = std::chrono::steady_clock::now() + after;
    std::thread([state = m_State, due] {
        std::function<void()> run;
        {
            std::unique_lock<std::mutex> hold(state->lock);
            if (!state->changed.wait_until(hold, due, [&] { return state->stopped; }))
            {
                run = std::move(state->expired);
                state->expired = nullptr;
            }
        }
        if (run)
        {
            run();
        }
    }).detach();
}

void DeadlineTimer::stop()
{
    std::function<void()> released;
    {
        std::lock_guard<std::mutex> hold(m_State->lock);
        m_State->stopped = true;
        released = std::move(m_State->expired);
        m_State->expired = nullptr;
    }
    m_State->changed.notify_all();
    // `released` goes here, outside the lock: what it holds may own this
    // timer, whose destructor stops it again.
}

} // namespace api
} // namespace orchestrator
