#include "core/async/CancellableSleep.h"

#include "core/async/CancellationError.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace corvane {
namespace {

using test::FakeClock;
using test::runTask;

// How a sleep ended, written by the sleeping task itself.
struct SleepEnd {
    bool done = false;
    bool cancelled = false;
};

// A sleep's end comes through queued calls: let them all run.
void sleepTestDrain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QCoro::Task<> sleepAndNote(Clock& clock, qint64 ms, CancellationToken token, std::shared_ptr<SleepEnd> end)
{
    try {
        co_await cancellableSleep(clock, ms, std::move(token));
    } catch (const CancellationError&) {
        end->cancelled = true;
    }
    end->done = true;
}

TEST(CancellableSleep, ResumesWhenItsTimeComesAndNotBefore)
{
    FakeClock clock;
    const auto end = std::make_shared<SleepEnd>();
    auto task = sleepAndNote(clock, 100, CancellationToken(), end);
    clock.advance(99);
    sleepTestDrain();
    EXPECT_FALSE(end->done);
    clock.advance(1);
    sleepTestDrain();
    EXPECT_TRUE(end->done);
    EXPECT_FALSE(end->cancelled);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// An owner cancels its sleeps as it is destroyed and its clock goes with it;
// the sleep's end is delivered later and must not reach for that clock.
TEST(CancellableSleep, CancelledOnItsThreadLetsGoOfTheTimerAtOnce)
{
    auto clock = std::make_unique<FakeClock>();
    const auto end = std::make_shared<SleepEnd>();
    const CancellationToken token;
    auto task = sleepAndNote(*clock, 60'000, token, end);
    ASSERT_EQ(clock->pendingTimers(), 1);

    token.cancel();
    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_FALSE(end->done);
    clock.reset();

    sleepTestDrain();
    EXPECT_TRUE(end->done);
    EXPECT_TRUE(end->cancelled);
}

TEST(CancellableSleep, CancelledFromAnotherThreadEndsOnItsOwn)
{
    FakeClock clock;
    const auto end = std::make_shared<SleepEnd>();
    const CancellationToken token;
    auto task = sleepAndNote(clock, 60'000, token, end);
    std::thread([token] { token.cancel(); }).join();

    sleepTestDrain();
    EXPECT_TRUE(end->done);
    EXPECT_TRUE(end->cancelled);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(CancellableSleep, AnAlreadyCancelledTokenEndsWithoutATimer)
{
    FakeClock clock;
    const CancellationToken token;
    token.cancel();
    EXPECT_THROW(runTask(cancellableSleep(clock, 1000, token)), CancellationError);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace
} // namespace corvane
