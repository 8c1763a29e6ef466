#include "DeadlineTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using orchestrator::api::DeadlineTimer;
using namespace std::chrono_literals;

namespace {

// A flag that a timer's function raises on its thread.
struct Signal
{
    std::mutex lock;
    std::condition_variable raised;
    bool value = false;

    void raise()
    {
        std::lock_guard<std::mutex> hold(lock);
        value = true;
        raised.notify_all();
    }
    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> hold(lock);
        return raised.wait_for(hold, time, [this] { return value; });
    }
};

} // namespace

TEST(DeadlineTimer, RunsItsFunctionOnceTheTimeHasPassed)
{
    auto fired = std::make_shared<Signal>();
    DeadlineTimer timer;
    timer.start(20ms, [fired] { fired->raise(); });
    EXPECT_TRUE(fired->waitFor(10s));
}

TEST(DeadlineTimer, AStoppedTimerReleasesItsFunctionWithoutRunningIt)
{
    auto fired = std::make_shared<Signal>();
    DeadlineTimer timer;
    timer.start(30s, [fired] { fired->raise(); });
    timer.stop();
    // What the function held is released long before the deadline (the I/O
    // service form releases it on its own thread, soon after the stop).
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (fired.use_count() > 1 && std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(fired.use_count(), 1);
    EXPECT_FALSE(fired->value);
}

TEST(DeadlineTimer, ADestroyedTimerNeverRunsItsFunction)
{
    auto fired = std::make_shared<Signal>();
    {
        DeadlineTimer timer;
        timer.start(100ms, [fired] { fired->raise(); });
    }
    EXPECT_FALSE(fired->waitFor(500ms));
}

// The exchange that owns a timer is often kept alive by the timer's own
// function only: when that function has run, the exchange and its timer go on
// the timer's thread, which must not wait for itself.
TEST(DeadlineTimer, AnOwnerReleasedByItsOwnTimerFunctionEndsCleanly)
{
    struct Owner
    {
        DeadlineTimer timer;
        std::shared_ptr<Signal> ended;
        ~Owner() { ended->raise(); }
    };
    auto ended = std::make_shared<Signal>();
    {
        auto owner = std::make_shared<Owner>();
        owner->ended = ended;
        owner->timer.start(20ms, [owner] {});
    }
    EXPECT_TRUE(ended->waitFor(10s));
}
