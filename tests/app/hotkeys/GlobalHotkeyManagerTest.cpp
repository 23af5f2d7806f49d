/*
 * Drives the hotkey manager with a fake keyboard, a fake clock and a selection set by the test,
 * and reads the outcome from the `calls` list that the manager's callbacks fill. Most key events
 * go straight into processKeyEvent through the fixture's key(); tests about the tap itself deliver
 * events through a fake tap. A matched press leaves its work to the event loop, so the helpers
 * process events after each step, and wait() moves the fake clock before doing so. The function
 * key monitor also has two tests of its own, one feeding it reports by hand and one through named
 * pipes.
 */
#include "app/hotkeys/GlobalHotkeyManager.h"

#include "app/hotkeys/LogitechFunctionKeyMonitor.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeKeyboard.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

using namespace corvane;
using corvane::test::FakeClock;
using corvane::test::FakeKeyboardSystem;
using corvane::test::FakeKeyboardTap;
using corvane::test::runTask;
using Mode = DictationHotkeyMode;
using Type = KeyboardTapEvent::Type;

namespace {

// A hotkey made of a modifier alone. The capture test below gets exactly this value, hold mode
// included, from pressing and releasing right Alt by itself.
constexpr HotkeyConfig kRightOption { 61, HotkeyConfig::option, Mode::hold };

// The three places a selection can come from, each set by the test. A null `focused` stands for a
// focused element that gives no answer, which differs from one that answers with blank text.
class FakeSelection final : public SelectionSource {
public:
    std::optional<QString> focused;
    QString primary;
    QString clipboard;
    // Atomic, so the manager may ask for the selection on another thread while the test reads the
    // value.
    std::atomic<int> lastTimeoutMs { 0 };

    std::optional<QString> focusedElementSelectedText(int timeoutMs) override
    {
        lastTimeoutMs = timeoutMs;
        return focused;
    }
    QString primarySelection() override { return primary; }
    QString clipboardText() override { return clipboard; }
};

class GlobalHotkeyManagerTest : public ::testing::Test {
public:
    GlobalHotkeyManagerTest()
    {
        UserDefaults::resetForTesting();
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);
    }

    // Builds a new manager over the fixture's fakes. A second call while a manager is alive would
    // construct the new one before the old one is destroyed, so loops reset `manager` before they
    // come round. With `listen` false a test can connect signals or try validation before the
    // first grab.
    GlobalHotkeyManager& make(std::optional<HotkeyConfig> hotkey = std::nullopt, bool listen = true)
    {
        // Stored before the manager exists, because the manager takes its hotkey from the
        // defaults. Without an argument nothing is written and whatever the defaults hold stays in
        // force.
        if (hotkey)
            hotkey->store(defaults, QString::fromLatin1(HotkeyConfig::dictationKey));
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = &keyboard;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        d.selection = &selection;
        // No test creates this folder, so a keyboard plugged into the machine running the tests
        // cannot send function key changes into them.
        d.hidrawClassFolder = home.path() + QStringLiteral("/no-hidraw");
        d.deviceFolder = home.path();
        manager = std::make_unique<GlobalHotkeyManager>(d);
        // Each callback appends one word, so comparing `calls` checks the order and the number of
        // callbacks as well as which ones ran.
        manager->onRecordingStart = [this] { calls << QStringLiteral("start"); };
        manager->onRecordingStop = [this] { calls << QStringLiteral("stop"); };
        manager->onRecordingCancel = [this] { calls << QStringLiteral("cancel"); };
        manager->readText = [this](const QString& text) { calls << QStringLiteral("read:") + text; };
        manager->onWatchdogRecovery = [this](const QString& id, const QString& outcome) {
            EXPECT_FALSE(id.isEmpty());
            calls << QStringLiteral("watchdog:") + outcome;
        };
        if (listen)
            manager->ensureListening(QStringLiteral("test"));
        return *manager;
    }

    // One event through the matcher; its tasks run before it returns. The
    // keyboard's state follows, as the watchdog reads it.
    bool key(Type type, unsigned long keysym, unsigned mask = 0, bool repeat = false)
    {
        // The fake keyboard changes before the matcher sees the event. A press that left
        // `keysDown` without its key would look to the watchdog like a release that was missed.
        // The mask of a keyDown does not touch `held`: that follows modifier events, or is set by
        // the test.
        if (type == Type::modifierChanged)
            keyboard.held = mask;
        else if (type == Type::keyDown && !keyboard.keysDown.contains(keysym))
            keyboard.keysDown.append(keysym);
        else if (type == Type::keyUp)
            keyboard.keysDown.removeAll(keysym);
        // The answer says whether the event is kept from applications. It is given at once, before
        // settle() runs the work that the event queued.
        const bool swallowed = manager->processKeyEvent(HotkeyKeyEvent::fromTap({ type, keysym, mask, repeat }));
        settle();
        return swallowed;
    }
    bool down(unsigned long keysym, unsigned mask = 0, bool repeat = false)
    {
        return key(Type::keyDown, keysym, mask, repeat);
    }
    bool up(unsigned long keysym, unsigned mask = 0) { return key(Type::keyUp, keysym, mask); }
    // The mask is the state after the change, unlike the state field of an X11 key event, which
    // holds the state just before it. Pressing Alt passes Mod1Mask and letting it go passes 0.
    bool modifiers(unsigned long keysym, unsigned maskAfter) { return key(Type::modifierChanged, keysym, maskAfter); }
    // Option+Space pressed and released `holdMs` later.
    void tapHotkey(qint64 holdMs)
    {
        modifiers(XK_Alt_L, Mod1Mask);
        down(XK_space, Mod1Mask);
        wait(holdMs);
        up(XK_space, Mod1Mask);
        modifiers(XK_Alt_L, 0);
    }

    // Several passes, so that work posted while one pass runs still gets its turn before the
    // helper returns.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // No real time passes: the clock jumps by `ms` in one step, and then the work that came due is
    // run. An hour costs no more than a millisecond.
    void wait(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }
    // Ask for the tap again at each use instead of keeping the pointer, because a restart replaces
    // it. The cast holds because the manager's taps come from the fake keyboard.
    FakeKeyboardTap* tap() const { return static_cast<FakeKeyboardTap*>(manager->eventTapForTesting()); }

    // Log entries whose message starts with `prefix`, so a test can leave out the part of a
    // message that varies. Settling first lets lines that are still queued reach the logger.
    QList<RemoteLogger::LogEntry> entries(const QString& prefix)
    {
        settle();
        QList<RemoteLogger::LogEntry> found;
        for (const auto& e : runTask(logger->recentEntries())) {
            if (e.message.startsWith(prefix))
                found.append(e);
        }
        return found;
    }

    // The order of these members matters. `defaults` takes its path from `home`, and the manager
    // holds plain pointers to the defaults, clock, keyboard, session, selection and logger, so
    // they are declared before it and outlive it.
    corvane::test::TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    FakeClock clock;
    FakeKeyboardSystem keyboard;
    SessionEvents session;
    FakeSelection selection;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<GlobalHotkeyManager> manager;
    QStringList calls;
};

} // namespace

TEST_F(GlobalHotkeyManagerTest, StartsFromStoredHotkeysAndGrabsBoth)
{
    const HotkeyConfig controlK { 40, HotkeyConfig::control, Mode::tapOrHold };
    auto& m = make(controlK);
    EXPECT_EQ(m.currentHotkey(), controlK);
    EXPECT_EQ(m.ttsHotkey(), HotkeyConfig::defaultReadAloud());
    EXPECT_EQ(m.currentHotkeyDisplayString(), QStringLiteral("Ctrl+K"));
    EXPECT_TRUE(m.isListening());
    EXPECT_TRUE(m.isTapHealthy());
    // Key code 40 with Control becomes a grab of K with ControlMask, and Option becomes Mod1Mask
    // for the read-aloud hotkey. The list is compared in order, dictation first.
    EXPECT_EQ(tap()->grabs(), (QList<KeyboardGrab> { { XK_k, ControlMask }, { XK_r, Mod1Mask } }));

    // A modifier-only hotkey is never grabbed.
    m.setCurrentHotkey(kRightOption);
    EXPECT_EQ(tap()->grabs(), (QList<KeyboardGrab> { { XK_r, Mod1Mask } }));
    // A hotkey that is set is also saved, so the next manager built over the same defaults starts
    // with it.
    EXPECT_EQ(HotkeyConfig::load(defaults, QString::fromLatin1(HotkeyConfig::dictationKey), {}), kRightOption);
}

TEST_F(GlobalHotkeyManagerTest, TapOrHoldTogglesOnAQuickTapAndStopsOnALongPress)
{
    make();
    // 300 ms still counts as a tap: the press starts the dictation and the release leaves it
    // running. The 1000 ms press at the end of this test counts as a hold, so there the release
    // stops it.
    tapHotkey(300);
    EXPECT_EQ(calls, QStringList({ "start" }));
    EXPECT_TRUE(manager->isToggledOn());
    wait(1000);
    modifiers(XK_Alt_L, Mod1Mask);
    down(XK_space, Mod1Mask);
    EXPECT_EQ(calls, QStringList({ "start", "stop" })); // toggle off on the press
    up(XK_space, Mod1Mask);
    modifiers(XK_Alt_L, 0);
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
    EXPECT_FALSE(manager->isHotkeyHeld());

    // Within half a second of the toggle-off a press is ignored, release too.
    wait(400);
    // Counted from the toggle-off, this press comes at 400 ms and its release at 500 ms. Neither
    // adds a call.
    tapHotkey(100);
    EXPECT_EQ(calls.size(), 2);
    // Later, push to talk: a long press stops on release.
    wait(600);
    // The press comes 1100 ms after the toggle-off, well past the half second, so it starts a new
    // dictation.
    tapHotkey(1000);
    EXPECT_EQ(calls, QStringList({ "start", "stop", "start", "stop" }));
}

// A quick tap whose press and release both reach the tap before the main
// thread gets to the press (busy starting the dictation): the dictation is
// on hands-free, and the next tap still stops it.
TEST_F(GlobalHotkeyManagerTest, AQuickTapHandledLateStillLetsTheNextTapStop)
{
    make();
    modifiers(XK_Alt_L, Mod1Mask);
    // Events are built by hand because down() and up() settle after each one. Here both must be
    // matched before the task of the press has run.
    const auto event = [](Type type) { return HotkeyKeyEvent::fromTap({ type, XK_space, Mod1Mask, false }); };
    EXPECT_TRUE(manager->processKeyEvent(event(Type::keyDown)));
    // The clock is moved directly, since wait() would also process events and so run the press
    // before its release arrives.
    clock.advance(100);
    EXPECT_TRUE(manager->processKeyEvent(event(Type::keyUp)));
    settle();
    modifiers(XK_Alt_L, 0);
    EXPECT_EQ(calls, QStringList({ "start" }));
    EXPECT_TRUE(manager->isToggledOn());
    EXPECT_FALSE(manager->isHotkeyHeld());

    wait(1000);
    tapHotkey(100);
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
    EXPECT_FALSE(manager->isToggledOn());
}

TEST_F(GlobalHotkeyManagerTest, EveryPressIsPairedWithItsReleaseWithAndWithoutGrabs)
{
    // Option let go before Space: the release of Space carries no modifier.
    for (const bool grabbed : { true, false }) {
        SCOPED_TRACE(grabbed ? "grab" : "no grab");
        calls.clear();
        // Must be set before make(), which does the grabbing. When the grabs are refused the
        // manager listens through the fallback tap, and the same presses have to give the same
        // calls.
        keyboard.grabsRefused = !grabbed;
        make();
        // Sends an event down the route under test. The fallback route does not pass through
        // key(), so the keyboard's state is kept up to date here for the watchdog.
        auto send = [&](Type type, unsigned long keysym, unsigned mask) {
            if (grabbed) {
                key(type, keysym, mask);
                return;
            }
            if (type == Type::modifierChanged)
                keyboard.held = mask;
            else if (type == Type::keyDown)
                keyboard.keysDown.append(keysym);
            else
                keyboard.keysDown.removeAll(keysym);
            // A failed ASSERT in a lambda leaves the lambda alone; the test itself goes on with
            // its next line.
            ASSERT_NE(keyboard.fallbackTap(), nullptr);
            keyboard.fallbackTap()->deliver({ type, keysym, mask, false });
            settle();
        };
        auto press = [&](qint64 holdMs) {
            send(Type::modifierChanged, XK_Alt_L, Mod1Mask);
            send(Type::keyDown, XK_space, Mod1Mask);
            wait(holdMs);
            // Option goes first, so Space is released with mask 0. A match on key and mask
            // together would miss that release and leave the hotkey held.
            send(Type::modifierChanged, XK_Alt_L, 0);
            send(Type::keyUp, XK_space, 0);
        };
        press(100); // toggle on
        EXPECT_EQ(calls, QStringList({ "start" }));
        wait(1000);
        press(100); // toggle off
        EXPECT_EQ(calls, QStringList({ "start", "stop" }));
        wait(1000);
        // Push to talk: held, then let go.
        send(Type::modifierChanged, XK_Alt_L, Mod1Mask);
        send(Type::keyDown, XK_space, Mod1Mask);
        wait(1000);
        send(Type::keyUp, XK_space, Mod1Mask);
        send(Type::modifierChanged, XK_Alt_L, 0);
        EXPECT_EQ(calls, QStringList({ "start", "stop", "start", "stop" }));
        EXPECT_FALSE(manager->isHotkeyHeld());
        EXPECT_FALSE(manager->isToggledOn());
        // The next round needs a manager that does its first grab under the other setting, with
        // this one gone before it is built.
        manager.reset();
    }
}

TEST_F(GlobalHotkeyManagerTest, HoldModeEscapeCancelsAndItsReleaseDoesNothing)
{
    make(HotkeyConfig { 49, HotkeyConfig::option, Mode::hold });
    modifiers(XK_Alt_L, Mod1Mask);
    down(XK_space, Mod1Mask);
    EXPECT_EQ(calls, QStringList({ "start" }));
    // Escape is grabbed when a hold-mode press starts and given back once the press is cancelled,
    // so between dictations applications receive it.
    EXPECT_TRUE(tap()->grabs().contains(KeyboardGrab { XK_Escape, 0 }));
    EXPECT_TRUE(down(XK_Escape, Mod1Mask));
    EXPECT_EQ(calls, QStringList({ "start", "cancel" }));
    EXPECT_FALSE(tap()->grabs().contains(KeyboardGrab { XK_Escape, 0 }));
    // The release belongs to the cancelled press, so it gives no call, but it is still needed:
    // after it the machine is idle again and the next press can start a dictation.
    up(XK_space, Mod1Mask);
    EXPECT_EQ(calls, QStringList({ "start", "cancel" }));
    down(XK_space, Mod1Mask);
    EXPECT_EQ(calls, QStringList({ "start", "cancel", "start" }));
    // Released without Option still ends it.
    modifiers(XK_Alt_L, 0);
    up(XK_space, 0);
    EXPECT_EQ(calls, QStringList({ "start", "cancel", "start", "stop" }));
    // Escape when nothing is held is the application's.
    EXPECT_FALSE(down(XK_Escape));
}

TEST_F(GlobalHotkeyManagerTest, ModifierOnlyHotkeyWaitsAndGivesWayToChords)
{
    make(kRightOption);
    // Too short a hold starts nothing.
    modifiers(XK_Alt_R, Mod1Mask);
    // 100 ms is short of the 0.2 s a lone modifier must be held. The further 300 ms after the
    // release carry the clock past the moment the start was due, which shows that the release
    // dropped it.
    wait(100);
    modifiers(XK_Alt_R, 0);
    wait(300);
    EXPECT_TRUE(calls.isEmpty());

    // Held past 0.2 s it starts; released it stops.
    modifiers(XK_Alt_R, Mod1Mask);
    wait(300);
    EXPECT_EQ(calls, QStringList({ "start" }));
    modifiers(XK_Alt_R, 0);
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));

    // Option+E typed quickly: E reaches the application and nothing starts
    // until Option has been released.
    calls.clear();
    modifiers(XK_Alt_R, Mod1Mask);
    // The other key turns the hold into a chord: it goes through to the application and the
    // waiting start is dropped. Option stays down for another 1000 ms without bringing the start
    // back.
    EXPECT_FALSE(down(XK_e, Mod1Mask));
    up(XK_e, Mod1Mask);
    wait(1000);
    EXPECT_TRUE(calls.isEmpty());
    modifiers(XK_Alt_R, 0);

    // Command joining after the start cancels.
    modifiers(XK_Alt_R, Mod1Mask);
    wait(300);
    // The mask names both modifiers because Option is still down. A dictation that has already
    // started is cancelled here, not stopped as it would be on a release.
    modifiers(XK_Super_L, Mod1Mask | Mod4Mask);
    EXPECT_EQ(calls, QStringList({ "start", "cancel" }));
}

TEST_F(GlobalHotkeyManagerTest, FnFromALogitechKeyboardStartsAtOnce)
{
    make(HotkeyConfig { 63, HotkeyConfig::function, Mode::hold });
    // There is neither a wait nor a settle() between these lines: the callback runs inside the
    // call, without the 0.2 s delay that right Option has.
    manager->handleLogitechFunctionChange(true);
    EXPECT_EQ(calls, QStringList({ "start" }));
    manager->handleLogitechFunctionChange(false);
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
}

TEST_F(GlobalHotkeyManagerTest, ResetAndHotkeyChangesEndPressesCleanly)
{
    make(HotkeyConfig { 49, HotkeyConfig::option, Mode::hold });
    down(XK_space, Mod1Mask);
    // With true, the reset leaves the press waiting for its release, which then does nothing. The
    // reset calls neither stop nor cancel, as the list after the release shows.
    manager->resetHoldState(true);
    up(XK_space, Mod1Mask);
    EXPECT_EQ(calls, QStringList({ "start" })); // the cancelled press's release stops nothing
    down(XK_space, Mod1Mask);
    // With false, the machine is idle at once and no release is needed before the next press.
    manager->resetHoldState(false);
    EXPECT_EQ(manager->holdState(), DictationHoldStateMachine::State::idle);
    calls.clear();
    down(XK_space, Mod1Mask);
    // Changing the hotkey during a press stops the dictation instead of cancelling it. The release
    // of the old hotkey can no longer end it, so the machine has to be idle when this returns.
    manager->setCurrentHotkey(kRightOption);
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
    EXPECT_EQ(manager->holdState(), DictationHoldStateMachine::State::idle);
}

TEST_F(GlobalHotkeyManagerTest, WatchdogStopsAMissedReleaseOnce)
{
    make();
    // down() passes a mask with the event but leaves `held` alone, so the modifier is set by hand.
    // The watchdog then finds both keys really down and lets the 900 ms hold go on.
    keyboard.held = Mod1Mask;
    keyboard.keysDown = { XK_space };
    down(XK_space, Mod1Mask);
    wait(900);
    EXPECT_EQ(calls, QStringList({ "start" }));
    EXPECT_TRUE(manager->hasHeldKeyWatchdog());
    // The release never reaches the tap.
    keyboard.keysDown.clear();
    // Space is now up in the keyboard's state, though no keyUp came. The watchdog notices within
    // these 300 ms, reports the recovery first and then stops the dictation as the release would
    // have done.
    wait(300);
    EXPECT_EQ(calls, QStringList({ "start", "watchdog:stop_requested", "stop" }));
    EXPECT_FALSE(manager->hasHeldKeyWatchdog());
    EXPECT_EQ(entries(QStringLiteral("Hotkey: watchdog detected missed keyUp")).size(), 1);
    // The watchdog ended with its recovery, so three more seconds bring no second report and no
    // second stop.
    wait(3000);
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(GlobalHotkeyManagerTest, WatchdogAfterAToggleOffStopsNothing)
{
    make();
    tapHotkey(100);
    ASSERT_TRUE(manager->isToggledOn());
    wait(1000);
    // The toggle-off press is matched; the watchdog ticks before its task runs.
    manager->processKeyEvent(HotkeyKeyEvent::fromTap({ Type::keyDown, XK_space, Mod1Mask, false }));
    // The press went straight to processKeyEvent, so the fake keyboard still shows Space as up and
    // the tick takes it for a missed release. The toggle's own stop comes first in the list, and
    // the recovery reports that instead of stopping again.
    manager->heldKeyWatchdogTick();
    settle();
    EXPECT_EQ(calls, QStringList({ "start", "stop", "watchdog:already_stopped_by_toggle" }));
}

TEST_F(GlobalHotkeyManagerTest, WhatIsSwallowed)
{
    struct Case {
        const char* name;
        HotkeyConfig hotkey;
        // Brings the manager into the state the row needs, such as a hotkey already held. Empty
        // when the row starts from idle.
        std::function<void(GlobalHotkeyManagerTest&)> before;
        Type type;
        unsigned long keysym;
        unsigned mask;
        bool repeat;
        bool swallowed;
    };
    const HotkeyConfig tapOrHold = HotkeyConfig::defaultDictation();
    const HotkeyConfig hold { 49, HotkeyConfig::option, Mode::hold };
    const auto pressHotkey = [](GlobalHotkeyManagerTest& t) { t.down(XK_space, Mod1Mask); };
    // Swallowed means kept from applications. The release of the dictation hotkey is swallowed
    // when its press was, even with Option gone, while a Space release without such a press goes
    // through. Read-aloud takes its press and repeats but lets the release pass. Escape is taken
    // during a hold-mode press and left alone during a tap-or-hold one.
    const Case cases[] = {
        { "hotkey down", tapOrHold, {}, Type::keyDown, XK_space, Mod1Mask, false, true },
        { "plain Space", tapOrHold, {}, Type::keyDown, XK_space, 0, false, false },
        { "Option+Shift+Space", tapOrHold, {}, Type::keyDown, XK_space, Mod1Mask | ShiftMask, false, false },
        { "repeat while held", tapOrHold, pressHotkey, Type::keyDown, XK_space, Mod1Mask, true, true },
        { "hotkey up", tapOrHold, pressHotkey, Type::keyUp, XK_space, Mod1Mask, false, true },
        { "Space up after Option", tapOrHold, pressHotkey, Type::keyUp, XK_space, 0, false, true },
        { "stray Space up", tapOrHold, {}, Type::keyUp, XK_space, 0, false, false },
        { "read-aloud down", tapOrHold, {}, Type::keyDown, XK_r, Mod1Mask, false, true },
        { "read-aloud repeat", tapOrHold, {}, Type::keyDown, XK_r, Mod1Mask, true, true },
        { "read-aloud up", tapOrHold, {}, Type::keyUp, XK_r, Mod1Mask, false, false },
        { "Option alone", tapOrHold, {}, Type::modifierChanged, XK_Alt_L, Mod1Mask, false, false },
        { "Escape idle", tapOrHold, {}, Type::keyDown, XK_Escape, 0, false, false },
        { "Escape held tap-or-hold", tapOrHold, pressHotkey, Type::keyDown, XK_Escape, Mod1Mask, false, false },
        { "Escape held hold-mode", hold, pressHotkey, Type::keyDown, XK_Escape, Mod1Mask, false, true },
        { "hold-mode up without Option", hold, pressHotkey, Type::keyUp, XK_space, 0, false, true },
        { "other key", tapOrHold, {}, Type::keyDown, XK_a, Mod1Mask, false, false },
        { "modifier-only flags", kRightOption, {}, Type::modifierChanged, XK_Alt_R, Mod1Mask, false, false },
        { "key while modifier held", kRightOption, [](GlobalHotkeyManagerTest& t) { t.modifiers(XK_Alt_R, Mod1Mask); },
            Type::keyDown, XK_e, Mod1Mask, false, false },
    };
    for (const Case& c : cases) {
        make(c.hotkey);
        // Calling an empty std::function throws, so rows without a setup step are passed over.
        if (c.before)
            c.before(*this);
        EXPECT_EQ(key(c.type, c.keysym, c.mask, c.repeat), c.swallowed) << c.name;
        // Some rows end with the hotkey still held. A fresh manager for each row keeps that press
        // from deciding the next one.
        manager.reset();
        calls.clear();
    }
}

TEST_F(GlobalHotkeyManagerTest, CapturingANewHotkey)
{
    // `expected` is the hotkey in force afterwards, which stays the starting one when the capture
    // ends or refuses without a result. `beeps` counts the refusals the user hears.
    struct Case {
        const char* name;
        std::function<bool(GlobalHotkeyManagerTest&)> act; // true: swallowed
        bool swallowed;
        HotkeyConfig expected;
        bool stillCapturing;
        int beeps;
    };
    const HotkeyConfig start = HotkeyConfig::defaultDictation();
    // A key without a modifier is no hotkey and passes through, with the capture still open. A
    // chord that clashes with read-aloud beeps on both routes, but ends the capture only when it
    // comes through the tap. A new chord is taken as tap-or-hold and a lone modifier as hold.
    const Case cases[] = {
        { "plain A passes", [](auto& t) { return t.down(XK_a); }, false, start, true, 0 },
        { "Ctrl+A is taken", [](auto& t) { return t.down(XK_a, ControlMask); }, true,
            { 0, HotkeyConfig::control, Mode::tapOrHold }, false, 0 },
        { "Option+R clashes (tap)", [](auto& t) { return t.down(XK_r, Mod1Mask); }, true, start, false, 1 },
        { "Option+R clashes (fallback)",
            [](auto& t) {
                // Key code 15 with Option is the read-aloud hotkey. This route has no swallowed
                // result to pass on, hence the plain false.
                t.manager->handleFallbackKeyDown({ HotkeyKeyEvent::keyDown, 15, HotkeyConfig::option, false });
                return false;
            },
            false, start, true, 1 },
        { "Escape ends it", [](auto& t) { return t.down(XK_Escape); }, true, start, false, 0 },
        { "right Option alone",
            [](auto& t) {
                // A lone modifier is settled by its release, since until then another key may
                // still join it. The result checked is that of the release.
                t.modifiers(XK_Alt_R, Mod1Mask);
                return t.modifiers(XK_Alt_R, 0);
            },
            false, kRightOption, false, 0 },
        { "right Option then Command",
            [](auto& t) {
                // Command joining in rules out right Option as a lone hotkey. Letting both go
                // takes nothing and the capture stays open.
                t.modifiers(XK_Alt_R, Mod1Mask);
                t.modifiers(XK_Super_L, Mod1Mask | Mod4Mask);
                t.modifiers(XK_Super_L, Mod1Mask);
                return t.modifiers(XK_Alt_R, 0);
            },
            false, start, true, 0 },
    };
    for (const Case& c : cases) {
        keyboard.beeps = 0;
        // An earlier row may have changed the saved hotkey, so the starting one is stored again
        // each time.
        make(start);
        manager->beginHotkeyRecording();
        // Escape is grabbed without modifiers for as long as a hotkey is being captured, so that
        // it can end the capture.
        EXPECT_TRUE(tap()->grabs().contains(KeyboardGrab { XK_Escape, 0 })) << c.name;
        EXPECT_EQ(c.act(*this), c.swallowed) << c.name;
        EXPECT_EQ(manager->currentHotkey(), c.expected) << c.name;
        EXPECT_EQ(manager->isRecordingHotkey(), c.stillCapturing) << c.name;
        EXPECT_EQ(keyboard.beeps, c.beeps) << c.name;
        manager.reset();
    }
}

TEST_F(GlobalHotkeyManagerTest, ReadAloudCaptureRefusesTheDictationHotkey)
{
    make();
    manager->setIsRecordingTtsHotkey(true);
    // Plain T has no modifier: it goes to the application and the capture stays open for the next
    // key.
    EXPECT_FALSE(down(XK_t));
    // Option+Space is already the dictation hotkey. It is swallowed, refused with a beep, and ends
    // the capture, which is why the flag has to be set again before the next chord.
    EXPECT_TRUE(down(XK_space, Mod1Mask));
    EXPECT_EQ(manager->ttsHotkey(), HotkeyConfig::defaultReadAloud());
    EXPECT_FALSE(manager->isRecordingTtsHotkey());
    EXPECT_EQ(keyboard.beeps, 1);
    manager->setIsRecordingTtsHotkey(true);
    EXPECT_TRUE(down(XK_t, ControlMask | ShiftMask));
    EXPECT_EQ(
        manager->ttsHotkey(), (HotkeyConfig { 17, HotkeyConfig::control | HotkeyConfig::shift, Mode::tapOrHold }));
}

TEST_F(GlobalHotkeyManagerTest, RefusedGrabFallsBackAndClimbsTheRetryLadder)
{
    keyboard.grabsRefused = true;
    int conflicts = 0;
    // Built without listening, so the signal is connected before the first refusal can be
    // reported.
    make({}, false);
    QObject::connect(manager.get(), &HotkeyManaging::hotkeyGrabRefused, [&] { ++conflicts; });
    manager->ensureListening(QStringLiteral("test"));
    // Hearing keys through the fallback counts as listening. Health is about the grabbing tap
    // alone, so the two answers differ here.
    EXPECT_TRUE(manager->isListening());
    EXPECT_FALSE(manager->isTapHealthy());
    // Told once, as a conflict: the keys are someone else's.
    EXPECT_EQ(conflicts, 1);
    EXPECT_TRUE(manager->hasFallbackMonitors());
    EXPECT_TRUE(manager->needsPermissionReset());
    EXPECT_EQ(entries(QStringLiteral("Hotkey: CGEvent tap creation failed")).size(), 1);

    // The fallback hears the hotkey but keeps nothing from other applications.
    ASSERT_NE(keyboard.fallbackTap(), nullptr);
    keyboard.fallbackTap()->deliver({ Type::keyDown, XK_space, Mod1Mask, false });
    settle();
    EXPECT_EQ(calls, QStringList({ "start" }));

    // Seconds from the first refusal to each retry. The gaps are 10, 30, 60 and 120 s, then 300 s
    // four times.
    const qint64 attempts[] = { 10, 40, 100, 220, 520, 820, 1120, 1420 };
    qint64 elapsed = 0;
    for (int n = 1; n <= 8; ++n) {
        // Stops 1 ms before the retry is due. For the second one that is 40000 - 10000 - 1 = 29999
        // ms with the count still at 1; the next millisecond brings it to 2.
        wait(attempts[n - 1] * 1000 - elapsed - 1);
        EXPECT_EQ(manager->tapRetryAttempt(), n - 1) << n;
        wait(1);
        EXPECT_EQ(manager->tapRetryAttempt(), n) << n;
        elapsed = attempts[n - 1] * 1000;
    }
    EXPECT_FALSE(manager->hasTapRetryTimer());
    // A whole hour after the eighth attempt there is no ninth. The fallback stays in place, so the
    // hotkey is still heard.
    wait(3600 * 1000);
    EXPECT_EQ(manager->tapRetryAttempt(), 8);
    EXPECT_EQ(conflicts, 1); // not again at every retry
    const auto gaveUp = entries(QStringLiteral("Hotkey: tap retry gave up"));
    ASSERT_EQ(gaveUp.size(), 1);
    EXPECT_EQ(gaveUp[0].metadata.value(QStringLiteral("attempts")), QStringLiteral("8"));
    EXPECT_TRUE(manager->hasFallbackMonitors());
}

TEST_F(GlobalHotkeyManagerTest, ARetryThatFindsTheGrabFreeRecovers)
{
    keyboard.grabsRefused = true;
    make();
    // The first retry comes due at 10 s and is refused as well. The second, 30 s later, finds the
    // grab free, hence the 2 in the log line.
    wait(10'000);
    keyboard.grabsRefused = false;
    wait(30'000);
    EXPECT_TRUE(manager->isTapHealthy());
    EXPECT_FALSE(manager->needsPermissionReset());
    EXPECT_FALSE(manager->hasFallbackMonitors());
    EXPECT_FALSE(manager->hasTapRetryTimer());
    EXPECT_EQ(entries(QStringLiteral("Hotkey: tap recovered after 2 retry attempts")).size(), 1);
}

TEST_F(GlobalHotkeyManagerTest, WithoutRawEventsItPollsAndRestartsWhenTheyCome)
{
    // Without raw events there is no permission to listen, so the manager polls for it on a timer
    // instead of reporting a refused grab.
    keyboard.rawEvents = false;
    make();
    EXPECT_FALSE(manager->hasAccessibilityPermission());
    EXPECT_TRUE(manager->hotkeyNeedsInputMonitoring());
    EXPECT_TRUE(manager->hasPermissionTimer());
    EXPECT_TRUE(manager->validateCurrentHotkey()); // nothing to test without the grant
    wait(3000);
    keyboard.rawEvents = true;
    // By the end of this second the poll has seen the raw events, started the tap and ended its
    // own timer.
    wait(1000);
    EXPECT_TRUE(manager->isTapHealthy());
    EXPECT_FALSE(manager->hotkeyNeedsInputMonitoring());
    EXPECT_FALSE(manager->hasPermissionTimer());
}

TEST_F(GlobalHotkeyManagerTest, ValidationTriesTheGrabs)
{
    // The manager is not listening, so validation has to create a tap of its own to try the grabs,
    // and it takes that tap down again.
    make({}, false);
    EXPECT_TRUE(manager->validateCurrentHotkey());
    keyboard.grabsRefused = true;
    EXPECT_FALSE(manager->validateCurrentHotkey());
    EXPECT_EQ(keyboard.eventTap(), nullptr); // the test tap is gone again
}

TEST_F(GlobalHotkeyManagerTest, SilentTapIsRestartedOnlyWhileTheKeyboardIsUsed)
{
    struct Case {
        const char* name;
        // Seconds since the keyboard was last used, or null when the desktop cannot tell. It
        // separates a dead tap from a user who is simply not typing.
        std::optional<double> idle;
        bool restarted;
    };
    const Case cases[]
        = { { "idle 150 s", 150.0, false }, { "no idle time", std::nullopt, false }, { "key 10 s ago", 10.0, true } };
    for (const Case& c : cases) {
        keyboard.idle = c.idle;
        make();
        // One event gives the tap a time at which it was last heard. The silence is counted from
        // here.
        tap()->deliver({ Type::keyDown, XK_a, 0, false });
        const int taps = keyboard.tapsCreated;
        // After 185 s of silence, a key used 10 s ago means the tap is missing events, so it is
        // replaced. With 150 s of idle time, or none known, the silence proves nothing and the tap
        // stays.
        wait(185'000);
        EXPECT_EQ(keyboard.tapsCreated > taps, c.restarted) << c.name;
        // A restart lengthens the interval between checks from 5 s to 60 s, so a tap that stays
        // silent is not rebuilt every few seconds.
        EXPECT_EQ(manager->healthIntervalMsForTesting(), c.restarted ? 60'000 : 5000) << c.name;
        manager.reset();
    }
}

TEST_F(GlobalHotkeyManagerTest, TheSixthZombieDetectionBacksOff)
{
    keyboard.idle = 10.0;
    make();
    tap()->deliver({ Type::keyDown, XK_a, 0, false });
    // Any check that hears the tap within 120 s clears the count, so five
    // earlier restarts are set here rather than lived through.
    wait(125'000);
    // 125 s is past the 120 s within which a check would clear the count, yet too early for the
    // silence to count as a zombie.
    manager->setZombieRestartCountForTesting(5);
    const int taps = keyboard.tapsCreated;
    // Brings the silence to 185 s, so the sixth detection falls in this wait. Instead of a restart
    // it sets the count back to 0 and puts the next check five minutes off.
    wait(60'000);
    EXPECT_EQ(keyboard.tapsCreated, taps);
    EXPECT_EQ(manager->zombieRestartCount(), 0);
    EXPECT_EQ(manager->healthIntervalMsForTesting(), 300'000);
    EXPECT_EQ(entries(QStringLiteral("Hotkey: zombie restart limit reached (6 attempts)")).size(), 1);
    EXPECT_TRUE(entries(QStringLiteral("Hotkey: zombie tap detected")).isEmpty());
}

TEST_F(GlobalHotkeyManagerTest, AfterAnUnlockASilentTapIsOnlyReported)
{
    keyboard.idle = 10.0;
    make();
    tap()->deliver({ Type::keyDown, XK_a, 0, false });
    // Checks come every 5 s, so 184 s ends just before the one at 185 s that would restart the
    // tap. The check is then made by hand, after the unlock.
    wait(184'000);
    const int taps = keyboard.tapsCreated;
    Q_EMIT session.screenUnlocked();
    manager->checkTapHealth();
    // Shortly after an unlock, silence is expected, so the check logs it and leaves the tap alone.
    // Without the unlock the same silence would lead to a restart.
    EXPECT_EQ(keyboard.tapsCreated, taps);
    EXPECT_EQ(entries(QStringLiteral("Hotkey: [diag] tap silent 184s within post-wake grace")).size(), 1);
    // The unlock's own restart follows a second later.
    wait(1000);
    EXPECT_EQ(keyboard.tapsCreated, taps + 1);
    EXPECT_EQ(entries(QStringLiteral("Hotkey: session resumed (screen unlocked)")).size(), 1);
}

TEST_F(GlobalHotkeyManagerTest, DisabledTapIsReEnabledThenRecreated)
{
    make(HotkeyConfig { 49, HotkeyConfig::option, Mode::hold });
    down(XK_space, Mod1Mask);
    // Disabled under a held hold-style hotkey: the capture ends as on a release.
    tap()->deliver({ Type::disabledByTimeout, 0, 0, false });
    settle();
    // A disabled tap may have lost the release, so the dictation is stopped instead of being left
    // running with nothing to end it.
    EXPECT_EQ(calls, QStringList({ "start", "stop" }));
    EXPECT_TRUE(tap()->isEnabled());
    EXPECT_EQ(entries(QStringLiteral("Hotkey: tap disabled by timeout — re-enabling")).size(), 1);

    const int taps = keyboard.tapsCreated;
    for (int check = 1; check <= 2; ++check) {
        // 5000 ms is one check interval. A tap found disabled is first switched on again, and the
        // unchanged count shows that it is still the same tap.
        tap()->setEnabled(false);
        wait(5000);
        EXPECT_TRUE(tap()->isEnabled()) << check;
        EXPECT_EQ(keyboard.tapsCreated, taps) << check;
    }
    tap()->setEnabled(false);
    wait(5000);
    tap()->setEnabled(false);
    wait(5000);
    // Two more checks have found the tap disabled, and by now it has been replaced exactly once.
    // As after a silent tap, the next check is 60 s away.
    EXPECT_EQ(keyboard.tapsCreated, taps + 1);
    EXPECT_EQ(manager->healthIntervalMsForTesting(), 60'000);
}

TEST_F(GlobalHotkeyManagerTest, SleepStopsTheListenerAndWakeRestartsAndVerifiesIt)
{
    make();
    Q_EMIT session.aboutToSleep();
    EXPECT_FALSE(manager->isListening());
    Q_EMIT session.woke();
    // The restart comes one second after the wake: at 999 ms nothing listens yet, and the last
    // millisecond below brings it.
    wait(999);
    EXPECT_FALSE(manager->isListening());
    keyboard.grabsRefused = true; // the window manager took the combination meanwhile
    wait(1);
    // The restart ran into the refused grab, so the manager listens through the fallback and the
    // tap counts as unhealthy.
    EXPECT_TRUE(manager->isListening());
    EXPECT_FALSE(manager->isTapHealthy());
    const int taps = keyboard.tapsCreated;
    // The retry ladder has its first step 10 s after a refusal, so a new tap within 5 s comes from
    // the check that follows a wake.
    wait(5000);
    EXPECT_GT(keyboard.tapsCreated, taps); // verified and tried again
    EXPECT_EQ(entries(QStringLiteral("Hotkey: system wake — restarting CGEvent tap")).size(), 1);
}

TEST_F(GlobalHotkeyManagerTest, BuildIdStandsForTheCodeSignature)
{
    GlobalHotkeyManager::Dependencies d;
    d.keyboard = &keyboard;
    d.clock = &clock;
    d.remoteLogger = logger.get();
    d.defaults = &defaults;
    d.session = &session;
    // Each call stands for one start of the program. The manager is a temporary, so what one
    // launch knows of the last comes from the defaults. It does not listen, which is why the
    // selection and the device folders are left unset.
    const auto launch = [&](const QString& executable) {
        d.executablePath = executable;
        return GlobalHotkeyManager(d).checkCodeSignatureChange();
    };
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_FALSE(launch(self)); // first launch
    EXPECT_FALSE(launch(self));
    // Any readable program other than the test itself would do. The first launch with it reports a
    // change and stores the new id, so the second one is quiet.
    EXPECT_TRUE(launch(QStringLiteral("/bin/sh"))); // another build
    EXPECT_FALSE(launch(QStringLiteral("/bin/sh")));
    EXPECT_FALSE(launch(home.path() + QStringLiteral("/missing"))); // unreadable: nothing stored
    EXPECT_EQ(entries(QStringLiteral("Hotkey: code signature changed since last launch")).size(), 1);
}

TEST(LogitechFunctionKeyMonitor, ParsesPressAndReleaseReports)
{
    using Kind = LogitechFunctionKeyMonitor::Report::Kind;
    struct Case {
        const char* name;
        QByteArray bytes;
        // Second byte of the press now in progress, or null when nothing is pressed.
        std::optional<std::uint8_t> pressed;
        Kind kind;
    };
    // A release counts only for the press it belongs to: with 05 remembered, a release carrying 05
    // is taken and one carrying 06 is not. The length must fit too, so neither a cut report nor
    // one with a further non-zero byte is read as a press or release.
    const Case cases[] = {
        { "press", QByteArray::fromHex("ff05000034"), std::nullopt, Kind::press },
        { "press while pressed", QByteArray::fromHex("ff06000034"), 5, Kind::press },
        { "release", QByteArray::fromHex("ff05000000"), 5, Kind::release },
        { "release of another feature", QByteArray::fromHex("ff06000000"), 5, Kind::irrelevant },
        { "release while nothing pressed", QByteArray::fromHex("ff05000000"), std::nullopt, Kind::irrelevant },
        { "non-zero trailing byte", QByteArray::fromHex("ff0500000001"), 5, Kind::irrelevant },
        { "four bytes", QByteArray::fromHex("ff050000"), std::nullopt, Kind::irrelevant },
        { "other report", QByteArray::fromHex("1105000034"), std::nullopt, Kind::irrelevant },
        { "byte 2 set", QByteArray::fromHex("ff05010034"), std::nullopt, Kind::irrelevant },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogitechFunctionKeyMonitor::parseReport(c.bytes, c.pressed).kind, c.kind) << c.name;

    LogitechFunctionKeyMonitor monitor(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"));
    QList<bool> told;
    monitor.onChange = [&](bool pressed) { told << pressed; };
    monitor.handleReport(QByteArray::fromHex("ff05000034"));
    // A second press while the first is down is not told again. The release with 05 still counts
    // after it, so the first press is the one remembered.
    monitor.handleReport(QByteArray::fromHex("ff07000034"));
    monitor.handleReport(QByteArray::fromHex("ff05000000"));
    EXPECT_EQ(told, QList<bool>({ true, false }));
    monitor.start(); // no devices: stays off
    EXPECT_FALSE(monitor.isStarted());
}

TEST_F(GlobalHotkeyManagerTest, ReadAloudTakesTheSelectionWithoutTouchingTheClipboard)
{
    struct Case {
        const char* name;
        std::optional<QString> focused;
        QString primary;
        QString clipboard;
        QString read; // empty: nothing read, a beep
    };
    // The sources are asked in the order focused element, X selection, clipboard. Text that is
    // blank once trimmed counts as nothing and the next source is tried; what is read is trimmed,
    // so "  from the field \n" becomes "from the field".
    const Case cases[] = {
        { "accessibility", QStringLiteral("  from the field \n"), QStringLiteral("primary"), {}, "from the field" },
        { "blank field, X selection", QStringLiteral(" \n"), QStringLiteral("highlighted"), QStringLiteral("old"),
            "highlighted" },
        { "clipboard as it is", std::nullopt, {}, QStringLiteral("copied earlier"), "copied earlier" },
        { "nothing anywhere", std::nullopt, QStringLiteral("  "), {}, {} },
    };
    make();
    for (const Case& c : cases) {
        calls.clear();
        keyboard.beeps = 0;
        selection.focused = c.focused;
        selection.primary = c.primary;
        selection.clipboard = c.clipboard;
        // The press is swallowed whether or not there is any text to read, since that is not known
        // yet when the event is answered.
        EXPECT_TRUE(down(XK_r, Mod1Mask)) << c.name;
        up(XK_r, Mod1Mask);
        if (c.read.isEmpty()) {
            // The selection may arrive after the helpers have settled, so this waits in real time
            // for the one outcome the row expects.
            EXPECT_TRUE(corvane::test::waitUntil([&] { return keyboard.beeps == 1; }, 2000)) << c.name;
            EXPECT_TRUE(calls.isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(corvane::test::waitUntil([&] { return !calls.isEmpty(); }, 2000)) << c.name;
            EXPECT_EQ(calls, QStringList({ QStringLiteral("read:") + c.read })) << c.name;
        }
        EXPECT_EQ(selection.lastTimeoutMs.load(), GlobalHotkeyManager::selectionTimeoutMs) << c.name;
    }
}

TEST(LogitechFunctionKeyMonitor, ReadsTheVendorReportsOfALogitechKeyboard)
{
    corvane::test::TestHome home;
    const QDir root(home.path());
    // Keyboard usage, the vendor page and numbered reports; and a device of another vendor.
    const QByteArray descriptor = QByteArray::fromHex("05010906a101850105078501c00643ff0901a1018511c0");
    // Lays out a device as the kernel shows it: its identity and report descriptor under class/,
    // and a node of the same name under dev/. Both files are closed when the lambda returns, so
    // their content is on disk before the monitor looks.
    const auto addDevice = [&](const QString& name, const QByteArray& hidId) {
        root.mkpath(QStringLiteral("class/%1/device").arg(name));
        QFile uevent(root.filePath(QStringLiteral("class/%1/device/uevent").arg(name)));
        uevent.open(QIODevice::WriteOnly);
        uevent.write("DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=Keyboard\n");
        QFile report(root.filePath(QStringLiteral("class/%1/device/report_descriptor").arg(name)));
        report.open(QIODevice::WriteOnly);
        report.write(descriptor);
        root.mkpath(QStringLiteral("dev"));
        // A named pipe takes the place of the device node: the monitor reads from it what the test
        // writes. mkfifo returns 0 on success.
        return mkfifo(QFile::encodeName(root.filePath(QStringLiteral("dev/") + name)).constData(), 0600) == 0;
    };
    // The two devices share one descriptor and differ in HID_ID, whose middle field is the vendor.
    ASSERT_TRUE(addDevice(QStringLiteral("hidraw0"), "0003:0000046D:0000C52B"));
    ASSERT_TRUE(addDevice(QStringLiteral("hidraw1"), "0003:0000045E:000007A5"));

    LogitechFunctionKeyMonitor monitor(root.filePath(QStringLiteral("class")), root.filePath(QStringLiteral("dev")));
    QList<bool> told;
    monitor.onChange = [&](bool pressed) { told << pressed; };
    monitor.start();
    ASSERT_TRUE(monitor.isStarted());
    QFile logitech(root.filePath(QStringLiteral("dev/hidraw0")));
    // Opening a pipe for writing blocks until somebody has it open for reading, so this must come
    // after start(). Unbuffered, so the report leaves with the write and does not wait in the
    // QFile.
    ASSERT_TRUE(logitech.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // After the leading id come the same five bytes that the parsing test above takes as a press.
    logitech.write(QByteArray::fromHex("11ff05000034")); // report id 0x11 first
    EXPECT_TRUE(corvane::test::waitUntil([&] { return told.size() == 1; }, 2000));
    // Stopping while the key is down reports its release.
    monitor.stop();
    // No release was written to the pipe, so the false comes from stop() itself. Without it a
    // dictation started by the key would be left waiting for a release that cannot arrive.
    EXPECT_EQ(told, QList<bool>({ true, false }));
    EXPECT_FALSE(monitor.isStarted());
}
