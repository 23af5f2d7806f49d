/*
 * Checks how a quit is held back while a screen recording is under way, and that finishing launch
 * starts the recording shortcut. The fixture feeds the delegate from two sides, quit events sent
 * to the application and signals emitted on the shared TerminationSignals object. Two counters
 * watch the outcome: the catcher counts quit events that get past the delegate, and the quit hook
 * counts quits the delegate makes itself. The tests of a held quit set the phase, request the
 * quit, look at the held state, and then end the coordinator's wind-down.
 */
#include "app/screen-recording/ScreenRecordingTerminationDelegate.h"

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/lifecycle/TerminationSignals.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using corvane::test::waitUntil;

namespace {

using Phase = ScreenAreaRecordingCoordinator::Phase;
using Reply = ScreenRecordingTerminationDelegate::TerminateReply;

// A coordinator whose wind-down lasts until the test lets it end.
class TerminationTestCoordinator : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;

    // Counts the call before the first suspension, so preparations shows that a wind-down has
    // begun even while it is still waiting. The flag is looked at again about every millisecond,
    // which needs a running event loop.
    QCoro::Task<> prepareForTermination() override
    {
        ++preparations;
        // Polled: awaiting QTimer::timeout binds its private tag to null.
        while (!windDownEnded)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    // Started by the test: the wind-down ends soon after.
    void endWindDown() { windDownEnded = true; }
    int preparations = 0;
    bool windDownEnded = false;
};

// Counts the quit events that got past the delegate and keeps them from the
// test program itself.
class TerminationQuitCatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a quit aimed at the application object counts. Returning true swallows it,
        // otherwise the test program's own event loop would be told to end.
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        ++passed;
        return true;
    }
    int passed = 0;
};

class TerminationGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed first, so it sees only what the delegate lets through.
        QCoreApplication::instance()->installEventFilter(&catcher);
        // Qt runs the event filter installed last first, so attach() must come after the catcher's
        // installation for the delegate to see a quit before the catcher does.
        ScreenRecordingTerminationDelegate::Dependencies d;
        d.coordinator = &coordinator;
        d.signals = &TerminationSignals::shared();
        d.quit = [this] { ++quits; };
        delegate = std::make_unique<ScreenRecordingTerminationDelegate>(std::move(d));
        delegate->attach();
    }
    void TearDown() override
    {
        // The delegate goes first, while the coordinator and the counter used by its hook still
        // exist and the catcher still guards the application.
        delegate.reset();
        QCoreApplication::instance()->removeEventFilter(&catcher);
    }

    // A quit from a menu or the tray.
    void quitFromMenu()
    {
        // sendEvent delivers before it returns, so the catcher's count is settled as soon as this
        // method ends.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }
    // Emits the notification directly; no signal is raised in the process.
    void terminationSignal(int number) { Q_EMIT TerminationSignals::shared().terminationRequested(number); }

    TerminationQuitCatcher catcher;
    TerminationTestCoordinator coordinator;
    std::unique_ptr<ScreenRecordingTerminationDelegate> delegate;
    int quits = 0;
};

} // namespace

TEST_F(TerminationGuard, QuitTable)
{
    struct Row {
        Phase phase;
        bool saving;
        Reply reply;
    };
    // Idle, copied and failed quit at once, but only while no last recording is being saved.
    // Saving turns the same three phases into a held quit.
    const Row rows[] = {
        { Phase::idle, false, Reply::now },
        { Phase::copied, false, Reply::now },
        { Phase::failed, false, Reply::now },
        { Phase::selecting, false, Reply::later },
        { Phase::preparing, false, Reply::later },
        { Phase::recording, false, Reply::later },
        { Phase::finishing, false, Reply::later },
        { Phase::reviewing, false, Reply::later },
        { Phase::idle, true, Reply::later },
        { Phase::copied, true, Reply::later },
        { Phase::failed, true, Reply::later },
        { Phase::recording, true, Reply::later },
    };
    for (const Row& row : rows) {
        const QString name = QStringLiteral("%1 saving=%2").arg(int(row.phase)).arg(row.saving);
        // The rows share one fixture, so every counter and the wind-down flag must start afresh or
        // a row would inherit the previous row's result.
        coordinator.preparations = 0;
        coordinator.windDownEnded = false;
        catcher.passed = 0;
        quits = 0;
        coordinator.setPhase(row.phase);
        coordinator.setSavingLastRecording(row.saving);

        quitFromMenu();
        if (row.reply == Reply::now) {
            EXPECT_EQ(catcher.passed, 1) << qPrintable(name);
            EXPECT_FALSE(delegate->isFinishingRecording()) << qPrintable(name);
            // A termination signal quits at once too.
            terminationSignal(SIGTERM);
            EXPECT_EQ(quits, 1) << qPrintable(name);
            // Gives work queued by the two requests a chance to run, so that a wind-down started
            // late would show up in the count below.
            QCoreApplication::processEvents();
            EXPECT_EQ(coordinator.preparations, 0) << qPrintable(name);
            continue;
        }
        EXPECT_EQ(catcher.passed, 0) << qPrintable(name);
        EXPECT_TRUE(delegate->isFinishingRecording()) << qPrintable(name);
        // More requests while held join the one wind-down.
        quitFromMenu();
        terminationSignal(SIGTERM);
        terminationSignal(SIGHUP);
        EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later) << qPrintable(name);
        // The wind-down may start after the request has returned, so its start is waited for
        // rather than expected at once.
        ASSERT_TRUE(waitUntil([&] { return coordinator.preparations == 1; }, 2000)) << qPrintable(name);
        // The condition never holds, so this just runs the event loop for 20 ms, time in which an
        // early quit or a second wind-down would show.
        waitUntil([] { return false; }, 20);
        EXPECT_EQ(quits, 0) << qPrintable(name);
        EXPECT_EQ(catcher.passed, 0) << qPrintable(name);

        coordinator.endWindDown();
        // The held quit is finished through the hook, which here only counts, so catcher.passed
        // stays at 0 for these rows.
        ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 2000)) << qPrintable(name);
        waitUntil([] { return false; }, 20);
        EXPECT_EQ(quits, 1) << qPrintable(name);
        EXPECT_EQ(coordinator.preparations, 1) << qPrintable(name);
        EXPECT_FALSE(delegate->isFinishingRecording()) << qPrintable(name);
    }
}

TEST_F(TerminationGuard, ATerminationSignalWhileRecordingIsHeldToo)
{
    coordinator.setPhase(Phase::recording);
    terminationSignal(SIGINT);
    EXPECT_TRUE(delegate->isFinishingRecording());
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(waitUntil([&] { return coordinator.preparations == 1; }, 2000));
    quitFromMenu();
    EXPECT_EQ(catcher.passed, 0);
    coordinator.endWindDown();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 2000));
    EXPECT_EQ(coordinator.preparations, 1);
}

TEST_F(TerminationGuard, TheApprovedQuitPassesWithoutAskingAgain)
{
    // The application's own quit sends a quit event from inside the hook.
    ScreenRecordingTerminationDelegate::Dependencies d;
    d.coordinator = &coordinator;
    int asked = 0;
    ScreenRecordingTerminationDelegate* raw = nullptr;
    // By the time the hook runs the delegate must have left its finishing state, or the quit event
    // sent here would be held again and the application could never end.
    d.quit = [&] {
        ++asked;
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        EXPECT_TRUE(raw && !raw->isFinishingRecording());
    };
    // The new delegate is built before the fixture's old one is destroyed, and attached only
    // afterwards, so a single delegate filters the quit. It is given no signals, as this test uses
    // quit events alone.
    delegate = std::make_unique<ScreenRecordingTerminationDelegate>(std::move(d));
    raw = delegate.get();
    delegate->attach();
    coordinator.setPhase(Phase::reviewing);
    quitFromMenu();
    ASSERT_TRUE(waitUntil([&] { return coordinator.preparations == 1; }, 2000));
    // Still reviewing when the wind-down ends: the quit goes through anyway.
    coordinator.endWindDown();
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }, 2000));
    // Two quit events were sent: the menu's was held, and the one from the hook is the one counted
    // here.
    EXPECT_EQ(catcher.passed, 1);
    EXPECT_EQ(coordinator.preparations, 1);
}

TEST(TerminationDelegateLaunch, FinishingLaunchStartsTheShortcut)
{
    corvane::test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    ScreenRecordingShortcutManager::Dependencies s;
    s.defaults = &defaults;
    s.displayName = ":9999"; // no display: starting shows as the handler's failure
    s.hostedByTestRunner = false;
    s.screenshotMode = true;
    ScreenRecordingShortcutManager shortcuts(std::move(s));
    ScreenRecordingTerminationDelegate::Dependencies d;
    d.shortcuts = &shortcuts;
    ScreenRecordingTerminationDelegate delegate(std::move(d));
    // No error beforehand shows that building the manager does not start the shortcut; the message
    // afterwards can then only come from the launch call.
    EXPECT_FALSE(shortcuts.registrationError());
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(shortcuts.registrationError(), ScreenRecordingShortcutManager::unavailableMessage());
}
