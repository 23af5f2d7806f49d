/*
 * Timers are checked on a clock the test moves by hand: their order, cancellation and tie to a
 * context object, with one short real sleep on the system clock at the end.
 */
#include "core/async/Clock.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using corvane::Clock;
using corvane::test::FakeClock;

TEST(FakeClock, FiresTimersInDueOrderAtTheirOwnTimes)
{
    FakeClock clock;
    QObject context;
    std::vector<std::pair<int, qint64>> fired;
    clock.schedule(300, &context, [&] { fired.push_back({3, clock.monotonicMs()}); });
    // Due at 100, this timer adds another for 50 later, so 150. A single advance to 250 must also
    // run timers added on its way.
    clock.schedule(100, &context, [&] {
        fired.push_back({1, clock.monotonicMs()});
        clock.schedule(50, &context, [&] { fired.push_back({2, clock.monotonicMs()}); });
    });
    const auto cancelled = clock.schedule(200, &context, [&] { fired.push_back({9, 0}); });
    clock.cancel(cancelled);
    clock.advance(250);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, qint64(100)));
    EXPECT_EQ(fired[1], std::make_pair(2, qint64(150)));
    clock.advance(50);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].first, 3);
}

TEST(FakeClock, DestroyedContextSilencesItsTimer)
{
    FakeClock clock;
    bool fired = false;
    {
        QObject context;
        clock.schedule(10, &context, [&] { fired = true; });
    }
    clock.advance(20);
    EXPECT_FALSE(fired);
}

TEST(Clock, SleepOnTheSystemClockResumes)
{
    const qint64 before = Clock::system().monotonicMs();
    corvane::test::runTask(Clock::system().sleep(20));
    // The bound is 5 ms under the 20 asked for, so a slightly early wake-up still passes.
    EXPECT_GE(Clock::system().monotonicMs() - before, 15);
}
