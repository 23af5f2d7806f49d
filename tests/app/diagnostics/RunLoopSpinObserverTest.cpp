#include "app/diagnostics/RunLoopSpinObserver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <glib.h>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(SpinStreakCounter, CountsPassesUntilTheLoopSleeps)
{
    // 'p' a pass, 's' the loop going to sleep, 'd' a drain (its result checked).
    struct Case {
        const char* steps;
        int current;
        int max;
        std::vector<int> drained;
    };
    const Case cases[] = {
        { "pspsps", 0, 1, {} },
        { "ppppps", 0, 5, {} }, // five passes, the last of which sleeps
        { "pppdp", 1, 1, { 3 } }, // a drain mid-streak restarts it
        { "ppspppppspp", 2, 5, {} },
        { "ppsdpd", 0, 0, { 2, 1 } },
    };
    for (const Case& c : cases) {
        SpinStreakCounter counter;
        std::vector<int> drained;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'p')
                counter.pass();
            else if (*s == 's')
                counter.sleep();
            else if (*s == 'd')
                drained.push_back(counter.drain());
        }
        EXPECT_EQ(counter.currentStreak, c.current) << c.steps;
        EXPECT_EQ(counter.maxStreak, c.max) << c.steps;
        EXPECT_EQ(drained, c.drained) << c.steps;
    }
}

TEST(RunLoopSpinObserver, WrapsThePollOfTheMainLoop)
{
    RunLoopSpinObserver& observer = RunLoopSpinObserver::shared();
    if (!observer.isInstalled()) {
        std::thread([&] { observer.install(); }).join();
        EXPECT_FALSE(observer.isInstalled());
    }
    observer.install();
    observer.install();
    ASSERT_TRUE(observer.isInstalled());
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    ASSERT_TRUE(dispatcher->inherits("QEventDispatcherGlib")) << dispatcher->metaObject()->className();

    // The wrapped poll is the one glib's main loop calls: four polls that
    // return at once and one that may wait make a streak of five.
    GMainContext* context = g_main_context_default();
    GPollFunc poll = g_main_context_get_poll_func(context);
    observer.takeMaxStreak();
    for (int i = 0; i < 4; ++i)
        poll(nullptr, 0, 0);
    EXPECT_FALSE(RunLoopSpinObserver::isWaitingInPoll());
    poll(nullptr, 0, 1);
    EXPECT_FALSE(RunLoopSpinObserver::isWaitingInPoll());
    EXPECT_EQ(observer.counter().currentStreak, 0);
    EXPECT_EQ(observer.takeMaxStreak(), 5);

    // Another thread iterating the default context is not the main loop.
    std::thread([&] { poll(nullptr, 0, 0); }).join();
    EXPECT_EQ(observer.takeMaxStreak(), 0);

    // Qt's own event processing goes through it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(observer.takeMaxStreak(), 1);
}

} // namespace
} // namespace corvane::test
