/*
 * Drives MainWindowOpening with real Qt widgets and a fake clock, checking which of three routes
 * it takes: reactivate a listed window, call the registered opener, or fall back to unhide. The
 * fixture's calls list records the opener, unhide and follow-ups in the order they ran, and
 * captured log lines show the route chosen. Follow-ups run only when a test advances the clock, so
 * their delays are checked to the millisecond.
 */
#include "app/ui/menubar/MainWindowOpening.h"

#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Windows tried in the order they are listed, the opener's and unhide's
// calls and the follow-ups, all on the test clock.
class MainWindowOpeningTest : public ::testing::Test {
protected:
    MainWindowOpeningTest()
    {
        main.setWindowTitle(QStringLiteral("Corvane"));
        main.resize(900, 600);
        opening.setUnhide([this] { calls << QStringLiteral("unhide"); });
    }

    std::function<void()> followUp()
    {
        // The time is read when the follow-up runs, not when it is made, so the text shows the
        // actual delay.
        return [this] { calls << QStringLiteral("follow-up at %1").arg(clock.monotonicMs()); };
    }

    FakeClock clock;
    QMainWindow main;
    QWidgetList windows;
    QStringList calls;
    // The window list is read through the lambda at call time, so a test can fill it after
    // construction. The clock, list and calls are declared earlier and so outlive the opener that
    // uses them.
    MainWindowOpening opening { { &clock, [this] { return windows; } } };
};

TEST_F(MainWindowOpeningTest, AMinimisedMainWindowIsRestoredAndTheFollowUpComesLater)
{
    main.show();
    main.showMinimized();
    windows = { &main };
    LogCapture lines(".App");
    opening.openMainWindow(followUp());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(calls.isEmpty());
    // Stopping at 149 and then adding 1 pins the delay to exactly 150 ms.
    clock.advance(149);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(1);
    EXPECT_EQ(calls, QStringList({ "follow-up at 150" }));
    EXPECT_EQ(lines.lines(),
        QStringList({ QStringLiteral("🪟 openMainWindow called, windows count: 1"),
            QStringLiteral("🪟 Found existing window: Corvane, reactivating") }));
}

TEST_F(MainWindowOpeningTest, PopupsToolWindowsOverlaysAndNarrowWindowsAreNeverTaken)
{
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(400, 300);
    QWidget tool(nullptr, Qt::Tool);
    tool.resize(400, 300);
    QWidget overlay(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    overlay.resize(400, 300);
    QWidget narrow;
    narrow.resize(200, 300);
    // Large enough to qualify by size, but never shown, so only its visibility can rule it out.
    QWidget hidden;
    hidden.resize(800, 600);
    for (QWidget* w : { &popup, &tool, &overlay, &narrow })
        w->show();
    main.show();
    for (QWidget* w : { &popup, &tool, &overlay, &narrow, &hidden })
        EXPECT_FALSE(MainWindowOpening::isMainWindowCandidate(w));
    EXPECT_TRUE(MainWindowOpening::isMainWindowCandidate(&main));

    // The real main window comes last, so the search has to pass over all five others to reach it.
    windows = { &popup, &tool, &overlay, &narrow, &hidden, &main };
    LogCapture lines(".App");
    opening.openMainWindow();
    EXPECT_EQ(lines.lines().value(1), QStringLiteral("🪟 Found existing window: Corvane, reactivating"));
}

TEST_F(MainWindowOpeningTest, AClosedWindowComesBackThroughTheOpenerElseUnhideWithALaterFollowUp)
{
    main.show();
    main.close();
    // Closing only hides this window, so it is still listed but must not count as an existing one.
    windows = { &main };
    {
        LogCapture lines(".App");
        opening.openMainWindow(followUp());
        EXPECT_EQ(calls, QStringList({ "unhide" }));
        EXPECT_EQ(
            lines.lines().value(1), QStringLiteral("🪟 No window found and no opener registered, calling unhide"));
        // The unhide route waits 200 ms, longer than the 150 ms of the other two.
        clock.advance(199);
        EXPECT_EQ(calls, QStringList({ "unhide" }));
        clock.advance(1);
        EXPECT_EQ(calls, QStringList({ "unhide", "follow-up at 200" }));
    }

    calls.clear();
    EXPECT_FALSE(opening.mainWindowOpener());
    opening.setMainWindowOpener([this] {
        calls << QStringLiteral("opener");
        main.show();
    });
    LogCapture lines(".App");
    opening.openMainWindow(followUp());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(lines.lines().value(1), QStringLiteral("🪟 No existing window, creating via openWindow"));
    clock.advance(150);
    // The clock already stood at 200 from the first half, so a 150 ms delay ends at 350.
    EXPECT_EQ(calls, QStringList({ "opener", "follow-up at 350" }));
}

} // namespace
} // namespace corvane::test
