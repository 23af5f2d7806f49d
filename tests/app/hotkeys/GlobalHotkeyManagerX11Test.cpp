/*
 * Drives a GlobalHotkeyManager with real key events on a private X server and checks which
 * recording callbacks fire and which keys still reach an ordinary window. Two clocks are at work:
 * X events arrive in real time, so the tests poll for them with waitUntil, while tap lengths and
 * retry delays follow the fake clock and move when a test advances it. The three callbacks append
 * to one list, so a test compares their order as well as their number. Two tests let a second
 * client grab Option+Space first, which leaves the manager listening without grabs.
 */
#include "app/hotkeys/GlobalHotkeyManager.h"

#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "platform/x11/X11Keyboard.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"
#include "tests/support/XvfbDisplay.h"

#include <QDir>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace corvane;
using corvane::test::waitUntil;

namespace {

// The manager on a private X server, keys typed through XTest.
class GlobalHotkeyManagerOnX11 : public ::testing::Test {
protected:
    // The manager gets plain pointers to members of the fixture, so these must exist before it is
    // built and must outlive it.
    void SetUp() override
    {
        // Without a usable X server the test is skipped here, before the display name is needed.
        // TearDown still runs after a skip and then resets an empty pointer.
        if (!x.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(x.skipReason());
        UserDefaults::resetForTesting();
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        keyboard = std::make_unique<X11KeyboardSystem>(x.name());
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = keyboard.get();
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        // Points at the test's own home, so the lookup does not depend on the hardware of the test
        // machine.
        d.hidrawClassFolder = home.path();
        manager = std::make_unique<GlobalHotkeyManager>(d);
        manager->onRecordingStart = [this] { calls << QStringLiteral("start"); };
        manager->onRecordingStop = [this] { calls << QStringLiteral("stop"); };
        manager->onRecordingCancel = [this] { calls << QStringLiteral("cancel"); };
    }

    // The manager must go before the list its callbacks write to. Members are destroyed in reverse
    // order, so without this reset calls would be gone before the manager's destructor ran.
    void TearDown() override { manager.reset(); }

    corvane::test::XvfbDisplay x;
    corvane::test::TestHome home;
    // Built from home.path(), so home has to stay declared above it.
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    corvane::test::FakeClock clock;
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<X11KeyboardSystem> keyboard;
    std::unique_ptr<GlobalHotkeyManager> manager;
    QStringList calls;
};

} // namespace

TEST_F(GlobalHotkeyManagerOnX11, OptionSpaceReachesTheManagerAndSpaceTheWindow)
{
    manager->ensureListening(QStringLiteral("test"));
    ASSERT_TRUE(manager->isTapHealthy());
    EXPECT_TRUE(manager->hasAccessibilityPermission());

    x.chord({ XK_Alt_L, XK_space });
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 3000));
    EXPECT_EQ(calls, QStringList({ "start" }));
    EXPECT_EQ(x.windowKeyPresses(), (QList<unsigned long> { XK_Alt_L })); // Option passes, Space does not

    x.chord({ XK_space });
    x.chord({ XK_a });
    // Three presses in total: the Option from the chord above, then Space and A. Space arrives
    // this time because the grab covers it only together with Option.
    EXPECT_TRUE(waitUntil([&] { return x.windowKeyPresses().size() == 3; }, 3000));
    EXPECT_EQ(x.windowKeyPresses(), (QList<unsigned long> { XK_Alt_L, XK_space, XK_a }));
    EXPECT_EQ(calls, QStringList({ "start" }));
    // The quick tap left it on; the next Option+Space stops it.
    clock.advance(1000);
    x.chord({ XK_Alt_L, XK_space });
    EXPECT_TRUE(waitUntil([&] { return calls.size() == 2; }, 3000));
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
}

TEST_F(GlobalHotkeyManagerOnX11, HoldModeEndsOnTheReleaseHeardThroughTheGrab)
{
    manager->setCurrentHotkey({ 49, HotkeyConfig::option, DictationHotkeyMode::hold });
    manager->ensureListening(QStringLiteral("test"));
    ASSERT_TRUE(manager->isTapHealthy());
    // The grabs are placed from the tap's own connection; on a loaded machine
    // the first synthesised keys could otherwise overtake them.
    waitUntil([] { return false; }, 300);
    for (int round = 0; round < 3; ++round) {
        x.press(XK_Alt_L);
        x.press(XK_space);
        // The counts run on over the rounds: round 0 waits for 1 and then 2 calls, round 2 for 5
        // and then 6.
        ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 * round + 1; }, 3000)) << round;
        // Space goes up while Option is still held: the grab carries the release.
        x.release(XK_space);
        ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 * round + 2; }, 3000)) << round;
        x.release(XK_Alt_L);
    }
    EXPECT_EQ(calls, QStringList({ "start", "stop", "start", "stop", "start", "stop" }));

    // Escape while held cancels and never reaches the window.
    calls.clear();
    x.press(XK_Alt_L);
    x.press(XK_space);
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }, 3000));
    waitUntil([] { return false; }, 300); // Escape is grabbed only once recording has started
    x.chord({ XK_Escape });
    EXPECT_TRUE(waitUntil([&] { return calls.size() == 2; }, 3000));
    x.release(XK_space);
    x.release(XK_Alt_L);
    // Gives the releases time to arrive, so that a stop sent after the cancel would show in the
    // list.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(calls, QStringList({ "start", "cancel" }));
    EXPECT_FALSE(x.windowKeyPresses().contains(XK_Escape));
    // The window's record covers the whole test, so this speaks for the three rounds above too.
    EXPECT_FALSE(x.windowKeyPresses().contains(XK_space));
}

TEST_F(GlobalHotkeyManagerOnX11, AnotherClientsGrabMeansListeningWithoutGrabsAndRetrying)
{
    Display* other = x.openOtherClient();
    ASSERT_NE(other, nullptr);
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. The sync makes sure the server holds this grab before the manager
    // asks for the same combination and is refused.
    XSync(other, False);

    EXPECT_FALSE(manager->validateCurrentHotkey());
    manager->ensureListening(QStringLiteral("test"));
    EXPECT_TRUE(manager->isListening());
    EXPECT_FALSE(manager->isTapHealthy());
    EXPECT_TRUE(manager->hasFallbackMonitors());
    EXPECT_TRUE(manager->needsPermissionReset());
    EXPECT_TRUE(manager->hasTapRetryTimer());

    // Listening without grabs still hears the hotkey.
    x.chord({ XK_Alt_L, XK_space });
    EXPECT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 5000));
    EXPECT_EQ(calls, QStringList({ "start" }));

    // The first retry still meets the grab; once it is gone the next one
    // takes the combination.
    clock.advance(10'000);
    EXPECT_EQ(manager->tapRetryAttempt(), 1);
    EXPECT_FALSE(manager->isTapHealthy());
    XUngrabKey(other, space, Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    // The second retry falls due within these 30 seconds of fake time, so the test does not really
    // wait for it.
    clock.advance(30'000);
    EXPECT_TRUE(manager->isTapHealthy());
    EXPECT_FALSE(manager->needsPermissionReset());
    EXPECT_FALSE(manager->hasFallbackMonitors());
}

TEST_F(GlobalHotkeyManagerOnX11, WithoutGrabsEveryPressIsPairedWithItsRelease)
{
    // A window manager that binds Option+Space, as many do.
    Display* other = x.openOtherClient();
    ASSERT_NE(other, nullptr);
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    int conflicts = 0;
    QObject::connect(manager.get(), &HotkeyManaging::hotkeyGrabRefused, [&] { ++conflicts; });
    manager->ensureListening(QStringLiteral("test"));
    ASSERT_FALSE(manager->isTapHealthy());
    ASSERT_TRUE(manager->hasFallbackMonitors());
    // There is no wait here: the refusal is reported before ensureListening returns.
    EXPECT_EQ(conflicts, 1);

    // Returns with both keys still down, so the caller decides the order and the moment of the
    // releases.
    auto pressBoth = [&](int expectedCalls) {
        x.press(XK_Alt_L);
        x.press(XK_space);
        return waitUntil([&] { return calls.size() == expectedCalls; }, 3000);
    };
    // Toggle on, then off, letting Option go first each time.
    ASSERT_TRUE(pressBoth(1));
    x.release(XK_Alt_L);
    x.release(XK_space);
    // The releases have to be read before the clock moves. Seen a second later on that clock, a
    // quick tap would count as a hold and stop the recording.
    waitUntil([] { return false; }, 200);
    clock.advance(1000);
    ASSERT_TRUE(pressBoth(2));
    x.release(XK_Alt_L);
    x.release(XK_space);
    waitUntil([] { return false; }, 200);
    clock.advance(1000);
    // Push to talk: the recording stops on the release.
    ASSERT_TRUE(pressBoth(3));
    clock.advance(1000);
    x.release(XK_space);
    EXPECT_TRUE(waitUntil([&] { return calls.size() == 4; }, 3000));
    x.release(XK_Alt_L);
    EXPECT_EQ(calls, QStringList({ "start", "stop", "start", "stop" }));
    XUngrabKey(other, space, Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
}

TEST_F(GlobalHotkeyManagerOnX11, NoDisplayIsAFailedTapWithoutEvents)
{
    // Relies on no X server running as display 999.
    X11KeyboardTap tap(QByteArrayLiteral(":999"));
    EXPECT_FALSE(tap.start({}, [](const KeyboardTapEvent&) {}));
    EXPECT_EQ(tap.failure(), QStringLiteral("no display"));
    EXPECT_FALSE(tap.isValid());
    X11KeyboardSystem nowhere(QByteArrayLiteral(":999"));
    EXPECT_FALSE(nowhere.canListenToAllKeys());
    EXPECT_EQ(nowhere.idleSeconds(), std::nullopt);
    // The private server has the screen saver's idle time.
    EXPECT_TRUE(keyboard->idleSeconds().has_value());
}
