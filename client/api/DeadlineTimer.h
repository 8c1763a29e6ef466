#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace orchestrator {
namespace api {

// A one-shot timer that calls a function on another thread once its time has
// passed, unless it was stopped before. The function is released when it has
// run or soon after the timer is stopped, so that what it holds does not
// outlive the timer's purpose. Each platform has its implementation: the HTTP library's
// own I/O service where it has one (DeadlineTimer_asio.cpp), a waiting thread
// where it has none (DeadlineTimer_thread.cpp).
class DeadlineTimer
{
public:
    DeadlineTimer();
    ~DeadlineTimer(); // stops it
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Starts the timer once; `expired` runs on another thread.
    void start(std::chrono::milliseconds after, std::function<void()> expired);
    // After this returns `expired` is not called, unless it has begun already.
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_State;
};

} // namespace api
} // namespace orchestrator
