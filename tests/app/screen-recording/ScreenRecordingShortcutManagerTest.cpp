/*
 * Checks how the global shortcut that toggles area recording is loaded, registered, captured,
 * reset and reported. Plain tests build the manager without a usable display and look at stored
 * values and log records. The fixture tests run it against a private X server, where chords sent
 * through XTest must travel through a real grab to reach a counting coordinator. Captures take
 * another path: Qt key events are sent straight to a widget, and the result is read back from the
 * manager, the defaults and the dictation hotkey manager. The manager borrows its collaborators as
 * raw pointers, so they have to outlive it.
 */
#include "app/screen-recording/ScreenRecordingShortcutManager.h"

#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "platform/x11/X11HotKeys.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeKeyboard.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"
#include "tests/support/XvfbDisplay.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
// Qt's event types of the same names are meant below.
#undef KeyPress

using namespace corvane;
using corvane::test::waitUntil;

namespace {

using Shortcuts = ScreenRecordingShortcutManager;

// Replaces the real toggle with a counter and does not call the base, so a delivered shortcut is
// visible as a number and starts no recording.
class ShortcutTestCoordinator : public ScreenAreaRecordingCoordinator {
public:
    void toggle() override { ++toggles; }
    int toggles = 0;
};

// One call of the manager's log callback, kept whole so that tests can check the level and the
// metadata after the call has returned.
struct ShortcutLogRecord {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Category category;
    RemoteLogger::Metadata metadata;
};

// Fixes the mode to tapOrHold, the mode a captured shortcut is stored with, so expected values
// differ only in key and modifiers.
HotkeyConfig shortcutOf(std::uint16_t keyCode, std::uint64_t modifiers)
{
    return { keyCode, modifiers, DictationHotkeyMode::tapOrHold };
}

// Equals 786432, the number in the stored JSON of the "valid" row: 262144 for control plus 524288
// for option.
constexpr std::uint64_t kCtrlAlt = HotkeyConfig::control | HotkeyConfig::option;

// The manager on a private X server: its grabs are real, presses come from
// XTest, and the dictation hotkeys are the real manager over a fake keyboard.
class ShortcutOnX11 : public ::testing::Test {
protected:
    // Builds the collaborators in dependency order: the logger first, because the dictation
    // manager takes its pointer, then the X11 hot keys on the private server. The shortcut manager
    // is left to make(), so a test can prepare a competing grab first.
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the pointers below stay null. The test body is then
        // not run, but TearDown still is, and resetting null pointers there does nothing.
        if (!x.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(x.skipReason());
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = &keyboard;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        // Points the hidraw lookup at the test's own folder, so devices of the machine running the
        // tests do not come into play.
        d.hidrawClassFolder = home.path();
        hotkeys = std::make_unique<GlobalHotkeyManager>(d);
        hotKeys = std::make_unique<X11HotKeys>(x.name());
    }

    // The manager goes first because it holds raw pointers to the other two. Resetting it here,
    // before member destruction begins, also matters for its log callback: records is declared
    // after manager and would otherwise be destroyed before it.
    void TearDown() override
    {
        manager.reset();
        hotKeys.reset();
        hotkeys.reset();
    }

    // Creates the manager but does not start it; the caller decides when start() runs. The
    // reference stays valid until TearDown or another make() replaces the object.
    Shortcuts& make()
    {
        Shortcuts::Dependencies d;
        d.hotkeys = hotkeys.get();
        d.defaults = &defaults;
        d.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                        const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, level, category, metadata });
        };
        d.coordinator = &coordinator;
        d.hotKeys = hotKeys.get();
        // Left at its default, this would make start() do nothing inside a test program.
        // Screenshot mode is switched off as well because it suppresses the log records that the
        // tests count.
        d.hostedByTestRunner = false;
        d.screenshotMode = false;
        manager = std::make_unique<Shortcuts>(std::move(d));
        return *manager;
    }

    // A key press as the focused window would get it.
    void type(int key, Qt::KeyboardModifiers modifiers, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
        // sendEvent delivers synchronously, so the outcome can be checked on the next line. The
        // event never passes through the X server, which means a grab held by any client cannot
        // swallow it. The manager is not told about this window, so it has to notice the press at
        // application level.
        QCoreApplication::sendEvent(&window, &press);
    }

    // The default shortcut through XTest; true once it toggled `expected` times.
    bool pressDefault(int expected)
    {
        // The count is a running total for the whole test, not the number of new toggles: the
        // second successful press in a test is checked with 2. The wait is needed because the
        // press comes back through the X server.
        x.chord({ XK_Control_L, XK_Shift_L, XK_Super_L, XK_r });
        return waitUntil([&] { return coordinator.toggles == expected; }, 3000);
    }

    // Event names in the order they were logged; a record without that key contributes its default
    // value, so the list keeps one entry per record.
    QStringList events() const
    {
        QStringList out;
        for (const ShortcutLogRecord& r : records)
            out << r.metadata.value(QStringLiteral("event"));
        return out;
    }

    corvane::test::XvfbDisplay x;
    // Has to stay above defaults, whose initializer asks it for the path; members are initialized
    // in declaration order.
    corvane::test::TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    corvane::test::FakeClock clock;
    corvane::test::FakeKeyboardSystem keyboard;
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    // Differs from the next member only by one capital letter: this one manages the dictation and
    // read-aloud hotkeys, while hotKeys makes the X11 grabs.
    std::unique_ptr<GlobalHotkeyManager> hotkeys;
    std::unique_ptr<X11HotKeys> hotKeys;
    ShortcutTestCoordinator coordinator;
    std::unique_ptr<Shortcuts> manager;
    std::vector<ShortcutLogRecord> records;
    // Only a target for type(); no test shows it.
    QWidget window;
};

} // namespace

TEST(ScreenRecordingShortcutStored, RefusedOrUnreadableValuesGiveTheDefaultAndStay)
{
    corvane::test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    const QString key = QString::fromLatin1(Shortcuts::defaultsKey);
    struct Row {
        const char* name;
        std::optional<QByteArray> stored;
        HotkeyConfig expected;
    };
    const HotkeyConfig fallback = Shortcuts::defaultShortcut();
    // Shift alone is not enough of a modifier, and a modifier key or Escape is refused even with a
    // modifier bit set. Caps Lock (57) together with control is accepted, so it counts as an
    // ordinary key here. Text that does not parse is treated like a refused value.
    const Row rows[] = {
        { "nothing stored", std::nullopt, fallback },
        { "valid", QByteArray(R"({"keyCode":40,"modifiers":786432,"mode":"hold"})"),
            { 40, kCtrlAlt, DictationHotkeyMode::hold } },
        { "Shift+R", QByteArray(R"({"keyCode":15,"modifiers":131072,"mode":"tapOrHold"})"), fallback },
        { "a bare modifier", QByteArray(R"({"keyCode":55,"modifiers":1048576,"mode":"tapOrHold"})"), fallback },
        { "Escape", QByteArray(R"({"keyCode":53,"modifiers":262144,"mode":"tapOrHold"})"), fallback },
        { "Caps Lock is a key", QByteArray(R"({"keyCode":57,"modifiers":262144,"mode":"tapOrHold"})"),
            shortcutOf(57, HotkeyConfig::control) },
        { "not JSON", QByteArray("not json"), fallback },
    };
    for (const Row& row : rows) {
        // Each row sets or removes the value before building its own manager, so nothing carries
        // over from the row before.
        if (row.stored)
            defaults.setData(key, *row.stored);
        else
            defaults.remove(key);
        Shortcuts::Dependencies d;
        d.defaults = &defaults;
        d.displayName = ":9999";
        Shortcuts manager(std::move(d));
        EXPECT_EQ(manager.shortcut(), row.expected) << row.name;
        // A refused value is neither erased nor overwritten with the default: the stored bytes
        // must be the same after loading.
        EXPECT_EQ(defaults.data(key), row.stored) << row.name;
        EXPECT_FALSE(manager.isCapturingShortcut());
        // start() was not called, so no registration was tried and the unusable display name
        // cannot have produced an error.
        EXPECT_FALSE(manager.registrationError());
        EXPECT_FALSE(manager.usageRunID().isEmpty());
    }
    // 0x160000 is 0x100000 + 0x40000 + 0x20000, shown as Super, Ctrl and Shift; 15 is the key code
    // shown as R.
    EXPECT_EQ(fallback, shortcutOf(15, 0x160000));
    EXPECT_EQ(fallback.displayString(), QStringLiteral("Ctrl+Shift+Super+R"));
}

TEST(ScreenRecordingShortcutStart, InsideATestProgramNothingStarts)
{
    corvane::test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    int logged = 0;
    Shortcuts::Dependencies d;
    d.defaults = &defaults;
    // The generic lambda accepts whatever arguments the callback is given, since only the number
    // of calls matters.
    d.log.log = [&](auto&&...) { ++logged; };
    Shortcuts manager(std::move(d)); // this is a test program
    manager.start();
    EXPECT_FALSE(manager.isStarted());
    EXPECT_FALSE(manager.registrationError());
    EXPECT_EQ(logged, 0);
}

TEST(ScreenRecordingShortcutStart, WithoutADisplayTheHandlerCannotBeInstalled)
{
    corvane::test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    std::vector<ShortcutLogRecord> records;
    Shortcuts::Dependencies d;
    d.defaults = &defaults;
    d.displayName = ":9999";
    d.hostedByTestRunner = false;
    d.screenshotMode = false;
    d.log.log = [&](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                    const RemoteLogger::Metadata& metadata) {
        records.push_back({ message, level, category, metadata });
    };
    Shortcuts manager(std::move(d));
    manager.start();
    // Without a display the manager does not even count as started. This differs from a refused
    // grab, where isStarted() is true and only isRegistered() is false.
    EXPECT_FALSE(manager.isStarted());
    EXPECT_EQ(manager.registrationError(), Shortcuts::unavailableMessage());
    // Stops the test on an empty vector, because front() below would be undefined behavior.
    ASSERT_EQ(records.size(), 1u);
    const ShortcutLogRecord& r = records.front();
    EXPECT_EQ(r.message, QStringLiteral("Feature usage"));
    EXPECT_EQ(r.level, RemoteLogger::Level::warning);
    EXPECT_EQ(r.category, RemoteLogger::Category::general);
    EXPECT_EQ(r.metadata.value("event"), QStringLiteral("screen_recording.shortcut_registration_failed"));
    EXPECT_EQ(r.metadata.value("result"), QStringLiteral("blocked"));
    // The reason tells the failure paths apart: event_handler when there is no display to listen
    // on, register_hotkey when the grab is refused, binding_conflict when a dictation hotkey uses
    // the same combination.
    EXPECT_EQ(r.metadata.value("reason"), QStringLiteral("event_handler"));
    EXPECT_EQ(r.metadata.value("error_domain"), QStringLiteral("X11"));
    EXPECT_EQ(r.metadata.value("usage_run_id"), manager.usageRunID());

    // Screenshot mode reports nothing.
    Shortcuts::Dependencies quiet;
    quiet.defaults = &defaults;
    quiet.displayName = ":9999";
    quiet.hostedByTestRunner = false;
    quiet.screenshotMode = true;
    int logged = 0;
    quiet.log.log = [&](auto&&...) { ++logged; };
    Shortcuts screenshots(std::move(quiet));
    screenshots.start();
    // The error is still kept for the user interface to read; only the logging is silent.
    EXPECT_EQ(screenshots.registrationError(), Shortcuts::unavailableMessage());
    EXPECT_EQ(logged, 0);
}

TEST_F(ShortcutOnX11, OursTogglesOnceAndOtherPressesNever)
{
    Shortcuts& shortcuts = make();
    shortcuts.start();
    shortcuts.start(); // once
    ASSERT_TRUE(shortcuts.isRegistered());
    EXPECT_FALSE(shortcuts.registrationError());
    // Exactly one record after two start() calls shows that the second neither registered nor
    // reported again.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, QStringLiteral("Feature usage"));
    EXPECT_EQ(records[0].level, RemoteLogger::Level::info);
    EXPECT_EQ(records[0].metadata.value("feature"), QStringLiteral("screen_recording"));
    EXPECT_EQ(records[0].metadata.value("event"), QStringLiteral("screen_recording.shortcut_registered"));
    EXPECT_EQ(records[0].metadata.value("result"), QStringLiteral("success"));
    EXPECT_EQ(records[0].metadata.value("source"), QStringLiteral("global_shortcut"));
    EXPECT_EQ(records[0].metadata.value("stage"), QStringLiteral("shortcut_registration"));
    EXPECT_FALSE(records[0].metadata.contains("reason"));

    ASSERT_TRUE(pressDefault(1));
    // Another hot key of this process, with another identity, is not ours.
    X11HotKeys::Ref other = 0;
    // Registered on the same X11HotKeys object, so its presses arrive alongside the manager's own.
    // The manager has to compare the identity and ignore this one; a return value of 0 means the
    // grab succeeded.
    ASSERT_EQ(hotKeys->registerHotKey(XK_t, ControlMask | Mod1Mask, { X11HotKeys::fourCharCode("CVSR"), 2 }, other), 0);
    x.chord({ XK_Control_L, XK_Alt_L, XK_t });
    // Ungrabbed combinations never reach us either.
    x.chord({ XK_Control_L, XK_Shift_L, XK_Super_L, XK_t });
    // Shares the key with the default shortcut but lacks Shift and Super, so the grab must not
    // match it and the press goes on to the window.
    x.chord({ XK_Control_L, XK_r });
    // The condition never holds, so this spends the full 200 ms and gives a wrong toggle time to
    // arrive before the count is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(coordinator.toggles, 1);
    // Caps Lock held changes nothing.
    x.press(XK_Caps_Lock);
    // Press and release leave the lock switched on. X then adds the lock bit to the state of later
    // key events, and a grab for the exact modifiers alone would miss them, so the next chord
    // passes only if that bit is covered.
    x.release(XK_Caps_Lock);
    EXPECT_TRUE(pressDefault(2));
    // A second tap switches the lock off again.
    x.press(XK_Caps_Lock);
    x.release(XK_Caps_Lock);
    EXPECT_TRUE(x.windowKeyPresses().contains(XK_t));
    // The default chord was pressed twice and contains R too, but grabbed presses do not reach the
    // window, which leaves a count of 1.
    EXPECT_EQ(x.windowKeyPresses().count(XK_r), 1); // Ctrl+R alone
}

TEST_F(ShortcutOnX11, AnotherClientHoldingTheCombinationBlocksIt)
{
    Display* other = x.openOtherClient();
    ASSERT_NE(other, nullptr);
    const KeyCode r = XKeysymToKeycode(other, XK_r);
    XGrabKey(
        other, r, ControlMask | ShiftMask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without the sync the manager, on its own connection, could reach the
    // server first and win the combination.
    XSync(other, False);

    Shortcuts& shortcuts = make();
    shortcuts.start();
    EXPECT_TRUE(shortcuts.isStarted());
    EXPECT_FALSE(shortcuts.isRegistered());
    EXPECT_EQ(shortcuts.registrationError(), Shortcuts::unavailableMessage());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, RemoteLogger::Level::warning);
    EXPECT_EQ(records[0].metadata.value("event"), QStringLiteral("screen_recording.shortcut_registration_failed"));
    EXPECT_EQ(records[0].metadata.value("result"), QStringLiteral("blocked"));
    EXPECT_EQ(records[0].metadata.value("reason"), QStringLiteral("register_hotkey"));
    EXPECT_EQ(records[0].metadata.value("error_domain"), QStringLiteral("X11"));
    // 10 is the X error BadAccess, which the server returns when another client already grabs the
    // same key and modifiers.
    EXPECT_EQ(records[0].metadata.value("error_code"), QStringLiteral("10"));

    // Once the other client lets go, the next registration takes it.
    XUngrabKey(other, r, ControlMask | ShiftMask | Mod4Mask, DefaultRootWindow(other));
    XSync(other, False);
    // Nothing tells the manager that the other client released its grab, so the test asks for the
    // new attempt itself.
    shortcuts.registerHotkey();
    EXPECT_TRUE(shortcuts.isRegistered());
    EXPECT_FALSE(shortcuts.registrationError());
    EXPECT_TRUE(pressDefault(1));
}

TEST_F(ShortcutOnX11, CapturingACombinationAnotherClientHoldsKeepsTheOldOne)
{
    Display* other = x.openOtherClient();
    ASSERT_NE(other, nullptr);
    const KeyCode k = XKeysymToKeycode(other, XK_k);
    XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    Shortcuts& shortcuts = make();
    shortcuts.start();
    ASSERT_TRUE(shortcuts.isRegistered());
    records.clear();
    shortcuts.beginShortcutCapture();
    // Capture gives up the current grab, so pressing the old combination while choosing a new one
    // does not toggle a recording.
    EXPECT_FALSE(shortcuts.isRegistered());
    type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(shortcuts.isCapturingShortcut());
    EXPECT_EQ(shortcuts.shortcut(), Shortcuts::defaultShortcut());
    // Registered and in error at once: the refused combination leaves its message, while the
    // previous shortcut has been grabbed again. Nothing is stored, so the next load gives the
    // default as well.
    EXPECT_TRUE(shortcuts.isRegistered());
    EXPECT_EQ(shortcuts.registrationError(), Shortcuts::unavailableMessage());
    EXPECT_FALSE(defaults.data(QString::fromLatin1(Shortcuts::defaultsKey)));
    EXPECT_TRUE(pressDefault(1));
}

TEST_F(ShortcutOnX11, CaptureTable)
{
    Shortcuts& shortcuts = make();
    shortcuts.start();
    // Started on purpose, so that each row can see capture stop the dictation listener and the end
    // of capture bring it back.
    hotkeys->ensureListening(QStringLiteral("test"));
    ASSERT_TRUE(hotkeys->isListening());
    const QString key = QString::fromLatin1(Shortcuts::defaultsKey);
    const HotkeyConfig old = Shortcuts::defaultShortcut();

    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        bool stillCapturing;
        std::optional<QString> error;
        HotkeyConfig shortcut;
    };
    // The success row has to come last, because the rows before it expect the old shortcut and an
    // empty store. It also carries the keypad flag, which must be dropped: the result is 40 with
    // exactly control and option. The modifier-key row follows an error row and expects no error,
    // so an old message must not linger.
    const Row rows[] = {
        { "a repeat", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, true, true, std::nullopt, old },
        { "Escape", Qt::Key_Escape, Qt::NoModifier, false, false, std::nullopt, old },
        { "no real modifier", Qt::Key_K, Qt::ShiftModifier, false, true, Shortcuts::modifierRequiredMessage(), old },
        { "no modifier", Qt::Key_F5, Qt::NoModifier, false, true, Shortcuts::modifierRequiredMessage(), old },
        // A modifier key only shapes the chord still being pressed.
        { "a modifier key", Qt::Key_Super_L, Qt::ControlModifier | Qt::MetaModifier, false, true, std::nullopt, old },
        { "the dictation hotkey", Qt::Key_Space, Qt::AltModifier, false, true, Shortcuts::conflictMessage(), old },
        { "the read-aloud hotkey", Qt::Key_R, Qt::AltModifier, false, true, Shortcuts::conflictMessage(), old },
        { "success", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, false, false, std::nullopt,
            shortcutOf(40, kCtrlAlt) },
    };
    for (const Row& row : rows) {
        shortcuts.beginShortcutCapture();
        ASSERT_TRUE(shortcuts.isCapturingShortcut()) << row.name;
        EXPECT_FALSE(shortcuts.isRegistered()) << row.name;
        EXPECT_FALSE(hotkeys->isListening()) << row.name;
        type(row.key, row.modifiers, row.repeat);
        EXPECT_EQ(shortcuts.isCapturingShortcut(), row.stillCapturing) << row.name;
        EXPECT_EQ(shortcuts.registrationError(), row.error) << row.name;
        EXPECT_EQ(shortcuts.shortcut(), row.shortcut) << row.name;
        // Refused presses leave capture open for another try, so the row closes it by hand. Escape
        // and success close it themselves, and the checks after this block hold for both ways.
        if (row.stillCapturing) {
            EXPECT_FALSE(hotkeys->isListening()) << row.name;
            EXPECT_FALSE(defaults.data(key)) << row.name;
            shortcuts.endShortcutCapture();
        }
        EXPECT_FALSE(shortcuts.isCapturingShortcut()) << row.name;
        EXPECT_TRUE(shortcuts.isRegistered()) << row.name;
        EXPECT_TRUE(hotkeys->isListening()) << row.name;
    }
    // With nothing stored, the empty array parses to an empty object, and the checks below fail
    // with default values instead of crashing.
    const auto stored = QJsonDocument::fromJson(defaults.data(key).value_or(QByteArray())).object();
    EXPECT_EQ(stored.value("keyCode").toInt(), 40);
    EXPECT_EQ(stored.value("modifiers").toInteger(), qint64(kCtrlAlt));
    EXPECT_EQ(stored.value("mode").toString(), QStringLiteral("tapOrHold"));
    EXPECT_EQ(shortcuts.shortcutDisplayText(), QStringLiteral("Ctrl+Alt+K"));

    // The captured one is the hot key now; the old one is not.
    x.chord({ XK_Control_L, XK_Alt_L, XK_k });
    EXPECT_TRUE(waitUntil([&] { return coordinator.toggles == 1; }, 3000));
    // Pressing the old chord shows that its grab is really gone and not just replaced in the
    // manager's own state.
    x.chord({ XK_Control_L, XK_Shift_L, XK_Super_L, XK_r });
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(coordinator.toggles, 1);

    // While capturing no listener hears the dictation hotkey.
    shortcuts.beginShortcutCapture();
    EXPECT_FALSE(keyboard.eventTap());
    shortcuts.endShortcutCapture();
    EXPECT_TRUE(keyboard.eventTap());
}

TEST_F(ShortcutOnX11, CaptureEndsHotkeyCapturesOfTheDictationSettings)
{
    Shortcuts& shortcuts = make();
    shortcuts.start();
    // Puts the dictation settings into their own capture states, which would compete for the same
    // key presses; beginning a shortcut capture must clear the two flags and the pending modifier.
    hotkeys->setIsRecordingHotkey(true);
    hotkeys->setIsRecordingTtsHotkey(true);
    hotkeys->setPendingModifierHotkey(shortcutOf(58, HotkeyConfig::option));
    shortcuts.beginShortcutCapture();
    EXPECT_FALSE(hotkeys->isRecordingHotkey());
    EXPECT_FALSE(hotkeys->isRecordingTtsHotkey());
    EXPECT_FALSE(hotkeys->pendingModifierHotkey());
    // The listener did not run before: capture leaves it off.
    shortcuts.endShortcutCapture();
    // Ending capture restores the earlier listening state and does not simply switch the listener
    // on.
    EXPECT_FALSE(hotkeys->isListening());
}

TEST_F(ShortcutOnX11, TheDictationHotkeyTakingTheCombinationUnregistersOurs)
{
    Shortcuts& shortcuts = make();
    shortcuts.start();
    ASSERT_TRUE(shortcuts.isRegistered());
    // Drops the record of the successful start, so the exact comparison of events() below sees
    // only what the conflict caused.
    records.clear();

    hotkeys->setCurrentHotkey(Shortcuts::defaultShortcut());
    // Polled because the manager may react to the changed hotkey after the setter has returned.
    ASSERT_TRUE(waitUntil([&] { return !shortcuts.isRegistered(); }, 2000));
    EXPECT_EQ(shortcuts.registrationError(), Shortcuts::conflictMessage());
    ASSERT_EQ(events(), QStringList { "screen_recording.shortcut_registration_failed" });
    EXPECT_EQ(records[0].metadata.value("reason"), QStringLiteral("binding_conflict"));
    EXPECT_EQ(records[0].metadata.value("result"), QStringLiteral("blocked"));

    hotkeys->setCurrentHotkey(HotkeyConfig::defaultDictation());
    // Here the manager registers again by itself once the conflict is gone, unlike a grab released
    // by another client, which needs a call to registerHotkey().
    ASSERT_TRUE(waitUntil([&] { return shortcuts.isRegistered(); }, 2000));
    EXPECT_FALSE(shortcuts.registrationError());
    EXPECT_EQ(events().last(), QStringLiteral("screen_recording.shortcut_registered"));

    // The read-aloud hotkey likewise.
    hotkeys->setTtsHotkey(Shortcuts::defaultShortcut());
    ASSERT_TRUE(waitUntil([&] { return !shortcuts.isRegistered(); }, 2000));
    EXPECT_EQ(shortcuts.registrationError(), Shortcuts::conflictMessage());
}

TEST_F(ShortcutOnX11, LeavingTheApplicationOrResettingEndsCapture)
{
    Shortcuts& shortcuts = make();
    shortcuts.start();
    shortcuts.beginShortcutCapture();
    // Emitting the signal directly imitates the loss of focus without depending on a window
    // manager; capture must end with the old shortcut registered again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(shortcuts.isCapturingShortcut());
    EXPECT_TRUE(shortcuts.isRegistered());
    EXPECT_EQ(shortcuts.shortcut(), Shortcuts::defaultShortcut());

    // A captured shortcut, then reset while capturing again.
    shortcuts.beginShortcutCapture();
    type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(shortcuts.shortcut(), shortcutOf(40, kCtrlAlt));
    const QString key = QString::fromLatin1(Shortcuts::defaultsKey);
    ASSERT_TRUE(defaults.data(key));
    shortcuts.beginShortcutCapture();
    // Reset has three effects to check: it ends the open capture, removes the stored value instead
    // of writing the default over it, and grabs the default combination again, which the real key
    // press below confirms.
    shortcuts.resetShortcut();
    EXPECT_FALSE(shortcuts.isCapturingShortcut());
    EXPECT_EQ(shortcuts.shortcut(), Shortcuts::defaultShortcut());
    EXPECT_FALSE(defaults.data(key));
    EXPECT_TRUE(shortcuts.isRegistered());
    EXPECT_TRUE(pressDefault(1));
    // Keys typed after capture reach the window as usual.
    type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shortcuts.shortcut(), Shortcuts::defaultShortcut());
}
