/*
 * Two sleeping racers run against each other on a hand-moved clock, and the tests check which one
 * decides the result and that both have ended by the time the race is over. Each racer writes its
 * name to a shared list as its coroutine frame unwinds. The clock is moved by the test, while
 * resumptions are delivered by waiting on the event loop.
 */
#include "core/async/Race.h"

#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using test::runTask;

// Sleeps `ms` on the clock, then gives `value` or throws; notes how it ended.
Racer<int> sleeper(test::FakeClock& clock, qint64 ms, int value, bool fail, QStringList& ended)
{
    // The captures live in the closure, not in the coroutine, so the closure must outlive the task
    // it returns.
    return [&clock, ms, value, fail, &ended](CancellationToken token) -> QCoro::Task<int> {
        // The destructor notes the end on every way out: a value, a failure or a cancellation.
        struct Note {
            QStringList& ended;
            QString name;
            ~Note() { ended << name; }
        } note { ended, QString::number(value) };
        co_await cancellableSleep(clock, ms, token);
        if (fail)
            throw std::runtime_error("failed");
        co_return value;
    };
}

TEST(Race, TheFirstToEndDecidesAndTheOtherIsCancelledAndAwaited)
{
    struct Case {
        qint64 firstMs, secondMs;
        bool firstFails;
        std::optional<int> value;
    };
    const Case cases[] = {
        { 10, 20, false, 1 },
        { 30, 20, false, 2 },
        { 10, 20, true, std::nullopt },
    };
    for (const Case& c : cases) {
        test::FakeClock clock;
        QStringList ended;
        bool finished = false;
        std::optional<int> value;
        bool failed = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                value = co_await race(
                    sleeper(clock, c.firstMs, 1, c.firstFails, ended), sleeper(clock, c.secondMs, 2, false, ended));
            } catch (const std::runtime_error&) {
                failed = true;
            }
            finished = true;
        };
        auto task = run();
        // Moves only to the earlier end: with 30 and 20 the clock stops at 20, so the first racer
        // can end only by being cancelled.
        clock.advance(std::min(c.firstMs, c.secondMs));
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(failed, !c.value);
        // Both ended before the race returned; no timer is left behind.
        EXPECT_EQ(ended.size(), 2);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST(Race, CancellingTheCallerCancelsBoth)
{
    test::FakeClock clock;
    QStringList ended;
    CancellationToken caller;
    bool cancelled = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await race(sleeper(clock, 100, 1, false, ended), sleeper(clock, 200, 2, false, ended), caller);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto task = run();
    caller.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    EXPECT_EQ(ended.size(), 2);
}

} // namespace
} // namespace corvane
