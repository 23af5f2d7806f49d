/*
 * Holds work back behind a window that has not been painted and checks the two things that let it
 * go: the first paint of the watched window, or the fallback delay given to the constructor. Both
 * tests pump the Qt event loop, because paints and the delay reach the deferral through it.
 */
#include "app/entry/FirstPaintDeferral.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

TEST(FirstPaintDeferralTest, WorkWaitsForTheWindowsFirstPaintThenRunsAtOnce)
{
    QWidget window;
    window.resize(200, 100);
    // A 60000 ms fallback lies far beyond the 5000 ms wait below, so a release seen in this test
    // comes from the paint and not from the delay.
    FirstPaintDeferral deferral(60000);
    deferral.watch(&window);
    QStringList ran;
    deferral.run([&ran] { ran << QStringLiteral("first"); });
    deferral.run([&ran] { ran << QStringLiteral("second"); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());

    // A paint of another window releases nothing.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());

    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&ran] { return !ran.isEmpty(); }, 5000));
    EXPECT_EQ(ran, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_TRUE(deferral.isReleased());

    deferral.run([&ran] { ran << QStringLiteral("later"); });
    EXPECT_EQ(ran.last(), QStringLiteral("later"));
    // Released work never runs twice.
    window.repaint();
    QCoreApplication::processEvents();
    // Three entries in all: first, second and later, with the repaint adding none.
    EXPECT_EQ(ran.size(), 3);
}

// A window that never shows (or no window at all) holds the work only
// until the fallback delay.
TEST(FirstPaintDeferralTest, FallbackReleasesWorkForAWindowNeverPainted)
{
    for (const bool withWindow : { true, false }) {
        SCOPED_TRACE(withWindow ? "hidden window" : "no window");
        QWidget window;
        FirstPaintDeferral deferral(50);
        if (withWindow)
            deferral.watch(&window);
        bool ran = false;
        deferral.run([&ran] { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 5000));
    }
}

} // namespace

} // namespace corvane::test
