// The Keyboard Shortcuts pane over the real hotkey manager (a fake keyboard
// tap feeds it), the real screen-recording shortcut manager, the voice list
// from a fake server, and a recording read-aloud and preview player.

#include "app/ui/settings/hotkeys/HotkeySettingsView.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/look/Theme.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsEnvironment.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsPaneHost.h"
#include "app/ui/settings/SettingsPanes.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/hotkeys/HotkeyChip.h"
#include "app/ui/settings/hotkeys/ScreenRecordingShortcutSettings.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "platform/session/GnomeShortcuts.h"
#include "platform/x11/X11HotKeys.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeKeyboard.h"
#include "tests/support/GnomeSchemas.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"
#include "tests/support/XvfbDisplay.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress

namespace corvane::test {
namespace {

using Mode = DictationHotkeyMode;
using TapType = KeyboardTapEvent::Type;
using VM = HotkeySettingsViewModel;

// The pane's selection and the fake read-aloud both use the key the read-aloud coordinator
// declares, so a test that checks or clears this entry touches the very value the pane stores.
const QString kPaneVoiceKey = QString::fromLatin1(TTSCoordinator::voiceIdKey);
// One voice for each way a preview can go: nova has no recording, onyx an https one, sage a file
// address and echo a text that is no address. The order counts too, since the voice list test
// compares the ids in this order.
constexpr auto kPaneVoices = R"([{"id": "nova", "name": "Nova"},
    {"id": "onyx", "name": "Onyx", "previewUrl": "https://cdn.example.com/onyx.wav"},
    {"id": "sage", "name": "Sage", "previewUrl": "file:///etc/passwd"},
    {"id": "echo", "name": "Echo", "previewUrl": "not a url"}])";

// What the pane asked of read-aloud, with the voice stored at that moment.
class PaneReadAloud final : public VM::ReadAloud {
public:
    explicit PaneReadAloud(UserDefaults& defaults)
        : m_defaults(defaults)
    {
    }
    void readText(const QString& text) override
    {
        // The stored voice is read at the moment of the call, so an entry also proves the order of
        // steps. With sage stored it begins "read sage: "; had the pane spoken before storing the
        // voice, it would begin "read : ".
        calls << QStringLiteral("read ") + m_defaults.string(kPaneVoiceKey).value_or(QString()) + QStringLiteral(": ")
                + text;
    }
    // Records the call and emits nothing, so a mark that clears after a stop was cleared by the
    // view model itself and not by a signal from here.
    void stop() override { calls << QStringLiteral("stop"); }
    // Lets a test choose the moment at which speech runs out. Nothing else in this class emits the
    // signal, so a spoken preview counts as playing until a test calls this.
    void finish() { Q_EMIT becameIdle(); }
    QStringList calls;

private:
    // Borrowed from the fixture, which declares its defaults ahead of the shared pointer to this
    // object and so destroys them later.
    UserDefaults& m_defaults;
};

// Plays no sound. The players of one test write to one list, so the calls of successive previews
// can be compared as a single sequence.
class PanePlayer final : public VM::PreviewPlayer {
public:
    explicit PanePlayer(QStringList& log)
        : m_log(log)
    {
    }
    void play(const QUrl& url) override { m_log << QStringLiteral("play ") + url.toString(); }
    void stop() override { m_log << QStringLiteral("player stop"); }
    // Stands for a recording that reached its end. stop() does not emit this, so the two ways a
    // preview finishes stay apart in the tests.
    void end() { Q_EMIT finished(); }

private:
    // The list belongs to the fixture and not to the player, so the entries are still there once
    // the view model has let the player go.
    QStringList& m_log;
};

// Builds the pane from the bottom up: the hotkey manager over the fake keyboard, the
// screen-recording shortcut manager over that, then the view over both. Tests act through the
// view, its model or key(), and compare what the managers, the defaults and the fakes hold
// afterwards.
class HotkeyPaneTest : public APITest {
protected:
    HotkeyPaneTest()
    {
        RemoteLogger::Options o;
        o.clock = &clock;
        // With no thread of its own and a provider that has no token to give, the logger stays a
        // passive dependency of the manager.
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
    }
    ~HotkeyPaneTest() override
    {
        // Taken down from the user's end: the view's services hold plain pointers to both
        // managers, and the shortcut manager holds one to the hotkey manager. Keep this order if a
        // member is added to the chain.
        view.reset();
        shortcuts.reset();
        manager.reset();
    }

    // Replaces any manager made before. The new one reads the hotkeys stored in the defaults and
    // the state of the fake keyboard as they are now, so a test sets both before it calls this.
    GlobalHotkeyManager& makeManager()
    {
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = &keyboard;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        // The fixture creates no such folder, so no keyboard that reports Fn is found, whatever is
        // plugged into the machine running the tests. SingleKeysAndTheModePicker relies on that.
        d.hidrawClassFolder = home.path() + QStringLiteral("/no-hidraw");
        d.deviceFolder = home.path();
        manager = std::make_unique<GlobalHotkeyManager>(d);
        // Asks for the tap at once. Whether one is granted depends on keyboard.rawEvents at this
        // moment: set to false, it leaves the manager without its permission, which is how the
        // warning test begins.
        manager->ensureListening(QStringLiteral("test"));
        return *manager;
    }

    SettingsUI::HotkeySettingsView& makeView(
        X11HotKeys* hotKeys = nullptr, std::shared_ptr<DesktopHotkeys> desktop = nullptr)
    {
        // A manager that is already there is kept, with its hotkeys and the state of its tap.
        // Tests use this to rebuild the pane over the same manager; the shortcut manager and the
        // read-aloud fake are new on each call.
        if (!manager)
            makeManager();
        ScreenRecordingShortcutManager::Dependencies d;
        d.hotkeys = manager.get();
        d.defaults = &defaults;
        d.log.log = [](auto&&...) {};
        d.coordinator = &coordinator;
        d.hotKeys = hotKeys;
        // Without real X11 hotkeys the shortcut manager is told that a test runner hosts it. The
        // X11 test passes a real object and clears the flag, because it needs an actual
        // registration to be refused.
        d.hostedByTestRunner = hotKeys == nullptr;
        d.screenshotMode = false;
        shortcuts = std::make_unique<ScreenRecordingShortcutManager>(std::move(d));
        // Starts from the standard services and replaces what makes sound or keeps state. The
        // voice request is left as it is, so the list comes over HTTP from whichever fake server
        // the API points at.
        VM::Services s = VM::Services::standard(manager.get(), shortcuts.get(), nullptr);
        readAloud = std::make_shared<PaneReadAloud>(defaults);
        s.readAloud = readAloud;
        // The model gets ownership of each player while the fixture notes its address, so a test
        // can end a recording by hand. The number of entries also tells how many recordings were
        // started.
        s.makePlayer = [this] {
            auto player = std::make_unique<PanePlayer>(log);
            players << player.get();
            return player;
        };
        s.defaults = &defaults;
        // Counts the beeps the view model asks for, such as a refused reset. Beeps for a
        // combination refused during a capture go through the manager and are counted in
        // keyboard.beeps instead.
        s.beep = [this] { ++beeps; };
        // Given no desktop, the one from the standard services stays. The shared pointer lets a
        // test hand the same desktop to several views in turn.
        if (desktop)
            s.desktop = std::move(desktop);
        view = std::make_unique<SettingsUI::HotkeySettingsView>(std::move(s));
        return *view;
    }

    VM& model() { return view->model(); }

    // One event through the manager's key callback, its tasks run.
    void key(TapType type, unsigned long keysym, unsigned mask)
    {
        // The fake's own idea of the held modifiers is brought up to date before the event is
        // delivered, so the two agree while the manager handles it. Ordinary keys leave it alone.
        if (type == TapType::modifierChanged)
            keyboard.held = mask;
        manager->processKeyEvent(HotkeyKeyEvent::fromTap({ type, keysym, mask, false }));
        // Several passes, because work handled in one pass may post more work that waits for the
        // next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A whole press and release of Alt+Shift+K. A modifier event carries the mask as it is after
    // the change: pressing Alt gives Mod1Mask and releasing it gives 0. It ends with nothing held,
    // so it can be repeated from a clean state.
    void altShiftK()
    {
        key(TapType::modifierChanged, XK_Alt_L, Mod1Mask);
        key(TapType::modifierChanged, XK_Shift_L, Mod1Mask | ShiftMask);
        key(TapType::keyDown, XK_k, Mod1Mask | ShiftMask);
        key(TapType::keyUp, XK_k, Mod1Mask | ShiftMask);
        key(TapType::modifierChanged, XK_Shift_L, Mod1Mask);
        key(TapType::modifierChanged, XK_Alt_L, 0);
    }

    // A file in the test's own home folder. It is declared ahead of the objects that keep a
    // pointer or reference to it, and so is destroyed after them.
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    FakeClock clock;
    FakeKeyboardSystem keyboard;
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<GlobalHotkeyManager> manager;
    ScreenAreaRecordingCoordinator coordinator;
    std::unique_ptr<ScreenRecordingShortcutManager> shortcuts;
    std::shared_ptr<PaneReadAloud> readAloud;
    QStringList log;
    // Not owned. An address is good only while the view model still holds that player; after that
    // only the size of the list may be used.
    QList<PanePlayer*> players;
    int beeps = 0;
    // Declared last and so destroyed first among the members, since it reaches into nearly
    // everything above it.
    std::unique_ptr<SettingsUI::HotkeySettingsView> view;
};

// What the manager is expected to make of altShiftK(). A combination with an ordinary key is
// captured in tap-or-hold mode, unlike a modifier alone, which becomes a hold hotkey.
const HotkeyConfig kAltShiftK { 40, HotkeyConfig::option | HotkeyConfig::shift, Mode::tapOrHold };

// Puts the pane into one capture, or none, then starts a capture on a hotkey row. Just the new row
// may show as capturing, and the combination typed next must change that row's hotkey and leave
// the other at its default.
TEST_F(HotkeyPaneTest, EachChangeEndsTheOtherCapturesAndTheCallbackFollows)
{
    enum class Running { none, dictation, tts, shortcut };
    enum class Row { dictation, tts };
    struct Case {
        const char* name;
        Running running;
        Row row;
    };
    const Case cases[] = {
        { "dictation, nothing running", Running::none, Row::dictation },
        { "dictation over read-aloud", Running::tts, Row::dictation },
        { "dictation over the shortcut", Running::shortcut, Row::dictation },
        { "dictation again", Running::dictation, Row::dictation },
        { "read-aloud, nothing running", Running::none, Row::tts },
        { "read-aloud over dictation", Running::dictation, Row::tts },
        { "read-aloud over the shortcut", Running::shortcut, Row::tts },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before stored Alt+Shift+K for one of the rows. Both entries go, and the manager
        // is made anew below, so each case starts from the two default hotkeys.
        defaults.remove(QString::fromLatin1(HotkeyConfig::dictationKey));
        defaults.remove(QString::fromLatin1(HotkeyConfig::readAloudKey));
        view.reset();
        manager.reset();
        makeView();
        switch (c.running) {
        case Running::none:
            break;
        case Running::dictation:
            model().changeDictationHotkey();
            break;
        case Running::tts:
            model().changeTtsHotkey();
            break;
        case Running::shortcut:
            model().toggleShortcutCapture();
            // Without this check the shortcut cases could pass with no capture to end.
            ASSERT_TRUE(model().isCapturingShortcut());
            break;
        }
        if (c.row == Row::dictation)
            model().changeDictationHotkey();
        else
            model().changeTtsHotkey();
        EXPECT_FALSE(model().isCapturingShortcut());
        // The model's flags, the chip's outline, the hint and the button's text are compared
        // separately, since a widget that missed an update would disagree with a model that is
        // right.
        EXPECT_EQ(model().isRecordingHotkey(), c.row == Row::dictation);
        EXPECT_EQ(model().isRecordingTtsHotkey(), c.row == Row::tts);
        EXPECT_EQ(view->dictationChip()->isOutlined(), c.row == Row::dictation);
        EXPECT_EQ(view->ttsChip()->isOutlined(), c.row == Row::tts);
        EXPECT_EQ(view->dictationCaptureHint()->isVisibleTo(view.get()), c.row == Row::dictation);
        EXPECT_EQ(view->ttsCaptureHint()->isVisibleTo(view.get()), c.row == Row::tts);
        EXPECT_EQ(
            (c.row == Row::dictation ? view->dictationChange() : view->ttsChange())->text(), QStringLiteral("Cancel"));

        // The key callback reads its copies of the flags: the combination goes
        // to the row that captures, and only to it.
        altShiftK();
        if (c.row == Row::dictation) {
            EXPECT_EQ(manager->currentHotkey(), kAltShiftK);
            EXPECT_EQ(manager->ttsHotkey(), HotkeyConfig::defaultReadAloud());
        } else {
            EXPECT_EQ(manager->currentHotkey(), HotkeyConfig::defaultDictation());
            EXPECT_EQ(manager->ttsHotkey(), kAltShiftK);
        }
        // A complete combination ends the capture by itself; no cancel is called here, and the
        // button reads Change again.
        EXPECT_FALSE(model().isRecordingHotkey());
        EXPECT_FALSE(model().isRecordingTtsHotkey());
        EXPECT_EQ(view->dictationChange()->text(), QStringLiteral("Change"));
    }
}

// The pane's three Change buttons look the same; a screen reader tells
// them apart by what each one changes, and hears Cancel while it captures.
TEST_F(HotkeyPaneTest, EachChangeButtonIsNamedByTheShortcutItChanges)
{
    makeView();
    SettingsUI::ScreenRecordingShortcutSettings* group = view->shortcutGroup();
    // The buttons differ in their accessible names and not in their text, so both are checked in
    // both states.
    const struct {
        QAbstractButton* button;
        const char* idle;
        const char* capturing;
    } rows[] = {
        { view->dictationChange(), "Change Dictation Shortcut", "Cancel Changing Dictation Shortcut" },
        { view->ttsChange(), "Change Read Aloud Shortcut", "Cancel Changing Read Aloud Shortcut" },
        { group->changeButton(), "Change Screen Recording Shortcut", "Cancel Changing Screen Recording Shortcut" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.idle);
        EXPECT_EQ(row.button->text(), QStringLiteral("Change"));
        EXPECT_EQ(row.button->accessibleName(), QString::fromUtf8(row.idle));
        row.button->click();
        EXPECT_EQ(row.button->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(row.button->accessibleName(), QString::fromUtf8(row.capturing));
        // The second click cancels. The idle name must come back, and the next row starts with no
        // capture running.
        row.button->click();
        EXPECT_EQ(row.button->accessibleName(), QString::fromUtf8(row.idle));
    }
}

TEST_F(HotkeyPaneTest, CancelLeavesBothHotkeysAndTheCallbackStopsCapturing)
{
    makeView();
    model().changeDictationHotkey();
    // Alt alone is undecided at this point: another key could still make it a combination, while
    // letting it go would make it a hotkey of its own.
    key(TapType::modifierChanged, XK_Alt_L, Mod1Mask); // a lone Alt, pending
    // Cancelling has to drop the pending Alt as well. If it stayed, the release below would
    // complete it and store key 58 with the option modifier in hold mode as the dictation hotkey.
    model().cancelDictationCapture();
    EXPECT_FALSE(manager->pendingModifierHotkey());
    key(TapType::modifierChanged, XK_Alt_L, 0);
    model().changeTtsHotkey();
    model().cancelTtsCapture();
    // Neither row captures any more, so a full combination must leave both hotkeys at their
    // defaults.
    altShiftK();
    EXPECT_EQ(manager->currentHotkey(), HotkeyConfig::defaultDictation());
    EXPECT_EQ(manager->ttsHotkey(), HotkeyConfig::defaultReadAloud());
    EXPECT_FALSE(view->dictationCaptureHint()->isVisibleTo(view.get()));
}

TEST_F(HotkeyPaneTest, CapturedKeysThroughTheManager)
{
    makeView();
    // Escape ends the capture unchanged.
    model().changeDictationHotkey();
    // Escape on its own is taken as a cancel and not as a hotkey, so the default is still in place
    // afterwards.
    key(TapType::keyDown, XK_Escape, 0);
    EXPECT_FALSE(model().isRecordingHotkey());
    EXPECT_EQ(model().currentHotkey(), HotkeyConfig::defaultDictation());

    // The read-aloud combination is refused with a beep.
    model().changeDictationHotkey();
    key(TapType::modifierChanged, XK_Alt_L, Mod1Mask);
    key(TapType::keyDown, XK_r, Mod1Mask);
    key(TapType::keyUp, XK_r, Mod1Mask);
    key(TapType::modifierChanged, XK_Alt_L, 0);
    // This beep is the manager's: it compares the captured Alt+R with the read-aloud hotkey, here
    // still the default, and keeps the old dictation hotkey.
    EXPECT_EQ(keyboard.beeps, 1);
    EXPECT_EQ(model().currentHotkey(), HotkeyConfig::defaultDictation());

    // A lone Alt pressed and released becomes a hold hotkey.
    model().changeDictationHotkey();
    key(TapType::modifierChanged, XK_Alt_L, Mod1Mask);
    // The release decides. The press was only pending, and since no other key came in between, Alt
    // itself becomes the hotkey: key 58, option, hold.
    key(TapType::modifierChanged, XK_Alt_L, 0);
    EXPECT_FALSE(model().isRecordingHotkey());
    EXPECT_EQ(model().currentHotkey(), (HotkeyConfig { 58, HotkeyConfig::option, Mode::hold }));
    EXPECT_EQ(view->dictationChip()->text(), model().currentHotkey().displayString());
    EXPECT_EQ(view->dictationSubtitle()->text(), model().dictationSubtitle());
    // A modifier held alone has no tap-or-hold form, so the picker is locked and shows hold.
    EXPECT_FALSE(view->modePicker()->isEnabled());
    EXPECT_EQ(view->modePicker()->currentValue().toInt(), int(Mode::hold));
}

// Reset is offered when the key, the modifiers or the mode differ from the default, and it must
// refuse to give one row the combination the other row already has.
TEST_F(HotkeyPaneTest, ResetIsOfferedAwayFromTheDefaultAndRefusesTheOtherHotkey)
{
    makeView();
    struct Case {
        const char* name;
        HotkeyConfig hotkey;
        bool enabled;
    };
    // Each row after the first differs from the default of key 49, option and tap-or-hold in just
    // one field, so a comparison that skipped a field would fail under that row's name.
    const Case dictation[] = {
        { "default", HotkeyConfig::defaultDictation(), false },
        { "another key", { 50, HotkeyConfig::option, Mode::tapOrHold }, true },
        { "other modifiers", { 49, HotkeyConfig::control, Mode::tapOrHold }, true },
        { "other mode", { 49, HotkeyConfig::option, Mode::hold }, true },
    };
    for (const Case& c : dictation) {
        SCOPED_TRACE(c.name);
        manager->setCurrentHotkey(c.hotkey);
        EXPECT_EQ(model().canResetDictationHotkey(), c.enabled);
        EXPECT_EQ(view->dictationReset()->isEnabled(), c.enabled);
        // Called for the default as well, where it has to leave the hotkey unchanged.
        model().resetDictationHotkey();
        EXPECT_EQ(model().currentHotkey(), HotkeyConfig::defaultDictation());
        EXPECT_FALSE(view->dictationReset()->isEnabled());
    }
    const Case tts[] = {
        { "default", HotkeyConfig::defaultReadAloud(), false },
        { "another key", { 16, HotkeyConfig::option, Mode::tapOrHold }, true },
        { "other modifiers", { 15, HotkeyConfig::command, Mode::tapOrHold }, true },
        { "other mode", { 15, HotkeyConfig::option, Mode::hold }, true },
    };
    for (const Case& c : tts) {
        SCOPED_TRACE(c.name);
        manager->setTtsHotkey(c.hotkey);
        EXPECT_EQ(view->ttsReset()->isEnabled(), c.enabled);
        model().resetTtsHotkey();
        EXPECT_EQ(model().ttsHotkey(), HotkeyConfig::defaultReadAloud());
    }
    // No reset so far could collide, as the other hotkey stood at its own default or had just been
    // put back to it, so none may have beeped.
    EXPECT_EQ(beeps, 0);

    // The read-aloud hotkey on Alt+Space: the dictation reset would collide.
    const HotkeyConfig ctrlJ { 38, HotkeyConfig::control, Mode::tapOrHold };
    // Dictation leaves Alt+Space before read-aloud takes it, so the two never share a combination
    // while the case is set up.
    manager->setCurrentHotkey(ctrlJ);
    manager->setTtsHotkey({ 49, HotkeyConfig::option, Mode::tapOrHold });
    model().resetDictationHotkey();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(model().currentHotkey(), ctrlJ);
    // The stored value is checked along with the live one, so a reset that was refused in memory
    // but still written to the defaults would be noticed.
    EXPECT_EQ(HotkeyConfig::load(defaults, QString::fromLatin1(HotkeyConfig::dictationKey), {}), ctrlJ);
    // And the other way round.
    manager->setTtsHotkey({ 16, HotkeyConfig::option, Mode::tapOrHold });
    // Dictation holds Alt+R in hold mode while the read-aloud default is Alt+R in tap-or-hold. The
    // reset must still be refused: a collision is a matter of key and modifiers, and the mode does
    // not excuse it.
    manager->setCurrentHotkey({ 15, HotkeyConfig::option, Mode::hold });
    model().resetTtsHotkey();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(model().ttsHotkey(), (HotkeyConfig { 16, HotkeyConfig::option, Mode::tapOrHold }));
}

TEST_F(HotkeyPaneTest, SingleKeysAndTheModePicker)
{
    makeView();
    // No Logitech keyboard here: Fn cannot be read.
    EXPECT_FALSE(model().isFunctionKeyAvailable());
    EXPECT_FALSE(view->functionKeyAction()->isEnabled());
    EXPECT_FALSE(view->functionKeyAction()->toolTip().isEmpty());

    // The model accepts Fn although the menu action is disabled. The disabled action is what keeps
    // the user from choosing it here.
    model().useSingleKey(VM::SingleKey::function);
    const HotkeyConfig fn { 63, HotkeyConfig::function, Mode::hold };
    EXPECT_EQ(model().currentHotkey(), fn);
    EXPECT_EQ(HotkeyConfig::load(defaults, QString::fromLatin1(HotkeyConfig::dictationKey), {}), fn);
    EXPECT_EQ(view->dictationChip()->text(), QStringLiteral("Fn"));
    EXPECT_EQ(view->dictationSubtitle()->text(), localized("hotkey.mode_hold", "Hold to record, release to stop"));
    EXPECT_FALSE(view->modePicker()->isEnabled());
    EXPECT_EQ(model().recordingMode(), Mode::hold);

    // A stored modifier-only hotkey in tap-or-hold mode still reads hold.
    manager->setCurrentHotkey({ 59, HotkeyConfig::control, Mode::tapOrHold });
    // The effective mode is derived from the hotkey and not just read from it: for a modifier
    // alone it is hold, even when the stored field says otherwise.
    EXPECT_EQ(model().recordingMode(), Mode::hold);
    EXPECT_EQ(view->dictationSubtitle()->text(), localized("hotkey.mode_hold", "Hold to record, release to stop"));

    model().useSingleKey(VM::SingleKey::option);
    EXPECT_EQ(model().currentHotkey(), (HotkeyConfig { 58, HotkeyConfig::option, Mode::hold }));
    model().useSingleKey(VM::SingleKey::control);
    EXPECT_EQ(model().currentHotkey(), (HotkeyConfig { 59, HotkeyConfig::control, Mode::hold }));

    // An ordinary hotkey: the picker writes the mode, keys unchanged.
    manager->setCurrentHotkey(HotkeyConfig::defaultDictation());
    EXPECT_TRUE(view->modePicker()->isEnabled());
    // Goes from key 49, option, tap-or-hold to key 49, option, hold. The mode is part of the
    // comparison with the default, so Reset becomes available although the keys are the same.
    view->modePicker()->choose(int(Mode::hold));
    EXPECT_EQ(model().currentHotkey(), (HotkeyConfig { 49, HotkeyConfig::option, Mode::hold }));
    EXPECT_EQ(view->dictationSubtitle()->text(), localized("hotkey.mode_hold", "Hold to record, release to stop"));
    EXPECT_TRUE(view->dictationReset()->isEnabled());
    EXPECT_EQ(view->youTubeChip()->text(), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(view->dictationChip()->accessibleName(), QStringLiteral("Current hotkey: Alt+Space"));
    EXPECT_EQ(view->ttsChip()->accessibleName(), QStringLiteral("Current TTS hotkey: Alt+R"));
}

TEST_F(HotkeyPaneTest, WarningsFollowTheGrantAndTheTap)
{
    // Set before the manager is made, because the manager asks for its tap as soon as it exists.
    keyboard.rawEvents = false;
    makeManager();
    makeView();
    EXPECT_TRUE(view->permissionWarning()->isVisibleTo(view.get()));
    // One warning at a time: with the permission missing, the tap is not reported as a second
    // problem.
    EXPECT_FALSE(view->backgroundWarning()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->guidance()->isVisibleTo(view.get()));
    // The button is looked up by its object name, so renaming it in the view breaks this test. The
    // click opens the guidance, and the manager's permission timer must be running.
    view->findChild<QAbstractButton*>(QStringLiteral("settings.hotkeys.openSettings"))->click();
    EXPECT_TRUE(view->guidance()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->guidance()->text().isEmpty());
    EXPECT_TRUE(manager->hasPermissionTimer());

    // The view goes before the manager it points at is replaced; the new manager then finds the
    // grant in place.
    view.reset();
    keyboard.rawEvents = true;
    makeManager();
    makeView();
    EXPECT_FALSE(view->permissionWarning()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->backgroundWarning()->isVisibleTo(view.get()));
    // The tap is looked at each time the pane is drawn.
    static_cast<FakeKeyboardTap*>(manager->eventTapForTesting())->invalidate();
    // makeView() keeps the manager and with it the broken tap, so the new pane is drawn over a
    // manager that has its permission but no working tap.
    view.reset();
    makeView();
    EXPECT_TRUE(view->backgroundWarning()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->permissionWarning()->isVisibleTo(view.get()));
    // Retry has to mend the tap and also refresh this same pane: the warning goes away without the
    // view being built again.
    view->findChild<QAbstractButton*>(QStringLiteral("settings.hotkeys.retry"))->click();
    EXPECT_TRUE(manager->isTapHealthy());
    EXPECT_FALSE(view->backgroundWarning()->isVisibleTo(view.get()));
}

// Runs the pane's real voice request against scripted answers and follows the selection: a listed
// voice stays, an unlisted one gives way to the first in the list, an empty list empties it, and a
// failed request leaves it alone.
TEST_F(HotkeyPaneTest, TheVoiceListKeepsReplacesOrEmptiesTheSelection)
{
    using R = FakeHttpServer::Response;
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::vector<R> answers;
        QStringList ids;
        QString selected;
        // What the defaults hold at the end. No value means the key is absent, while an empty
        // string means the pane stored an empty selection; the default and the empty-list cases
        // depend on the difference.
        std::optional<QString> written;
    };
    const QStringList all { "nova", "onyx", "sage", "echo" };
    // For example, alloy is stored but the server lists just onyx, so onyx is selected and
    // written. With nothing stored the selection is nova, and as nova is listed the key stays
    // absent.
    const Case cases[] = {
        { "stored id listed", QStringLiteral("sage"), { R::json(200, kPaneVoices) }, all, "sage", "sage" },
        { "default listed, nothing written", std::nullopt, { R::json(200, kPaneVoices) }, all, "nova", std::nullopt },
        { "not listed: the first", QStringLiteral("alloy"), { R::json(200, R"([{"id":"onyx","name":"Onyx"}])") },
            { "onyx" }, "onyx", "onyx" },
        { "empty", QStringLiteral("onyx"), { R::json(200, "[]") }, {}, "", QString() },
        { "server error", QStringLiteral("onyx"), { R::json(500, "{}") }, {}, "onyx", "onyx" },
        { "401, refreshed once", QStringLiteral("onyx"), { R::json(401, "{}"), R::json(200, kPaneVoices) }, all, "onyx",
            "onyx" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        if (c.stored)
            defaults.setString(kPaneVoiceKey, *c.stored);
        else
            defaults.remove(kPaneVoiceKey);
        // A server for each case, so the count of requests below starts from zero.
        FakeHttpServer fake;
        API::setBaseURLResolver([&fake](APIEnvironment) { return fake.baseUrl(); });
        API::setClient(nullptr);
        fake.onSequence("GET", "/tts/voices", c.answers);
        // The 401 comes from the scripted answers and not from a look at this token; the refresh
        // handler lets the request be sent again.
        AuthDelegate::shared().accessToken = QStringLiteral("stale");
        AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) {
            AuthDelegate::shared().accessToken = QStringLiteral("fresh");
            // The completion is posted and not called in place, so the refresh finishes in a later
            // turn of the event loop, as one over the network would.
            QTimer::singleShot(0, [completion] { completion(true); });
        };
        int writes = 0;
        // Counts the changes to the voice key alone. The handler refers to a variable of this loop
        // turn, so it is disconnected before the turn ends.
        auto watching = QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) {
            if (key == kPaneVoiceKey)
                ++writes;
        });
        makeView();
        // Before the list arrives the selection is the stored id, or nova if there is none,
        // whether or not the server knows it.
        EXPECT_EQ(model().selectedVoiceId(), c.stored.value_or(QStringLiteral("nova")));
        // Showing the pane is what starts the request; building it does not.
        view->show();
        // Must hold before the wait, or the wait would end at once and the checks would run on a
        // list that was never asked for.
        ASSERT_TRUE(model().isLoadingVoices());
        ASSERT_TRUE(waitUntil([&] { return !model().isLoadingVoices(); }));
        QStringList ids;
        for (const APIVoiceDto& voice : model().availableVoices())
            ids << voice.id;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(model().selectedVoiceId(), c.selected);
        EXPECT_EQ(defaults.string(kPaneVoiceKey), c.written);
        // One write when the selection changed and none when it did not: alloy to onyx gives 1,
        // onyx to empty gives 1, and nova by default gives 0.
        EXPECT_EQ(writes, c.selected != c.stored.value_or(QStringLiteral("nova")) ? 1 : 0);
        // Each scripted answer is used exactly once, so the 401 case makes two requests and the
        // server error is not tried again.
        EXPECT_EQ(fake.requests().size(), c.answers.size());
        EXPECT_EQ(view->voicePicker()->choices().size(), c.ids.size());
        // With no choices there is no current value to compare. This covers the empty list and the
        // server error, where the selection remains onyx although the picker has nothing to show
        // for it.
        if (!c.ids.isEmpty()) {
            EXPECT_EQ(view->voicePicker()->currentValue().toString(), c.selected);
        }
        // The picker names what it picks, then the chosen voice if any.
        QString chosen;
        for (const SettingsUI::SettingsChoiceMenu::Choice& choice : view->voicePicker()->choices())
            if (choice.value.toString() == c.selected)
                chosen = choice.text;
        EXPECT_EQ(view->voicePicker()->accessibleName(),
            chosen.isEmpty() ? QStringLiteral("Voice") : QStringLiteral("Voice, ") + chosen);
        QObject::disconnect(watching);
        view->hide();
        view.reset();
        // Connections kept open lead to this case's server, which is about to go. Dropping them
        // makes the next case connect afresh.
        API::network().clearConnectionCache();
    }
}

TEST_F(HotkeyPaneTest, PreviewPlaysOnlyWebRecordingsAndElseSpeaksTheSample)
{
    server.on("GET", "/tts/voices", [](const auto&) { return FakeHttpServer::Response::json(200, kPaneVoices); });
    defaults.setString(kPaneVoiceKey, QStringLiteral("onyx"));
    makeView();
    view->show();
    // The picker and the preview work on the loaded list, so the clicks wait until the four voices
    // are there.
    ASSERT_TRUE(waitUntil([&] { return model().availableVoices().size() == 4; }));

    // An https recording plays; its end clears the mark.
    view->previewButton()->click();
    EXPECT_EQ(log, QStringList { "play https://cdn.example.com/onyx.wav" });
    EXPECT_EQ(view->previewButton()->symbol(), QStringLiteral("stop.fill"));
    // Another choice while it plays does not stop it.
    view->voicePicker()->choose(QStringLiteral("nova"));
    EXPECT_TRUE(model().isPreviewPlaying());
    // The fixture must have noted exactly one player before the first is used. The preview is
    // still running here, so the model still holds it.
    ASSERT_EQ(players.size(), 1);
    players.front()->end();
    EXPECT_FALSE(model().isPreviewPlaying());
    EXPECT_EQ(view->previewButton()->symbol(), QStringLiteral("play.fill"));

    // Stop during playback stops the player and read-aloud.
    view->voicePicker()->choose(QStringLiteral("onyx"));
    view->previewButton()->click();
    // The same button starts and stops: the second click finds the preview playing and ends it.
    view->previewButton()->click();
    EXPECT_FALSE(model().isPreviewPlaying());
    // The first entry belongs to the preview above and is skipped. Stopping reaches the player and
    // read-aloud alike, without asking which of them was making the sound.
    EXPECT_EQ(log.mid(1), (QStringList { "play https://cdn.example.com/onyx.wav", "player stop" }));
    EXPECT_EQ(readAloud->calls, QStringList { "stop" });
    readAloud->calls.clear();

    // A file address, one that does not parse, and none: the sample is read
    // with the voice stored first.
    struct Case {
        const char* id;
        const char* name;
    };
    for (const Case& c : { Case { "sage", "Sage" }, Case { "echo", "Echo" }, Case { "nova", "Nova" } }) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        view->voicePicker()->choose(id);
        // Choosing the voice has already stored it. Removing it again makes the text recorded
        // below depend on the preview storing it before it speaks.
        defaults.remove(kPaneVoiceKey); // the preview stores it again
        view->previewButton()->click();
        EXPECT_EQ(readAloud->calls,
            QStringList { QStringLiteral("read %1: Hey, I'm %2. I can read your notes aloud.")
                              .arg(id, QString::fromLatin1(c.name)) });
        EXPECT_TRUE(model().isPreviewPlaying());
        // For a spoken sample the mark follows read-aloud: it stays until read-aloud reports that
        // it is idle.
        readAloud->finish();
        EXPECT_FALSE(model().isPreviewPlaying());
        readAloud->calls.clear();
    }
    // Still the two players of the onyx previews. None of the three voices without a web recording
    // had one made for it.
    EXPECT_EQ(players.size(), 2);

    // A selection the list lacks does nothing.
    model().setSelectedVoiceId(QStringLiteral("gone"));
    // The selected id has no entry in the list, hence neither a recording nor a name for the
    // sample sentence, so the click must not set the mark.
    view->previewButton()->click();
    EXPECT_FALSE(model().isPreviewPlaying());
    EXPECT_TRUE(readAloud->calls.isEmpty());
}

TEST_F(HotkeyPaneTest, TheShortcutGroupFollowsItsManager)
{
    makeView();
    SettingsUI::ScreenRecordingShortcutSettings* group = view->shortcutGroup();
    EXPECT_EQ(group->chip()->text(), ScreenRecordingShortcutManager::defaultShortcut().displayString());
    EXPECT_FALSE(group->resetButton()->isEnabled());
    EXPECT_FALSE(group->captureHint()->isVisibleTo(view.get()));
    group->changeButton()->click();
    EXPECT_TRUE(shortcuts->isCapturingShortcut());
    // Reset is available during a capture even though the shortcut is still the default, because
    // there it also serves to end the capture.
    EXPECT_TRUE(group->resetButton()->isEnabled());
    EXPECT_TRUE(group->chip()->isOutlined());
    EXPECT_TRUE(group->captureHint()->isVisibleTo(view.get()));
    EXPECT_EQ(group->changeButton()->text(), QStringLiteral("Cancel"));
    // Reset during the capture ends it and keeps the default.
    group->resetButton()->click();
    EXPECT_FALSE(shortcuts->isCapturingShortcut());
    EXPECT_FALSE(group->resetButton()->isEnabled());
    EXPECT_EQ(group->changeButton()->text(), QStringLiteral("Change"));

    // Starting the shortcut capture ends a hotkey capture (the manager's rule).
    model().changeDictationHotkey();
    // The rule works in both directions: the case table at the top has a hotkey capture end this
    // one, and here this one ends a hotkey capture.
    group->changeButton()->click();
    EXPECT_FALSE(model().isRecordingHotkey());
    EXPECT_FALSE(view->dictationCaptureHint()->isVisibleTo(view.get()));
    group->changeButton()->click();
    EXPECT_FALSE(shortcuts->isCapturingShortcut());
}

TEST_F(HotkeyPaneTest, ASectionSwitchEndsTheShortcutCapture)
{
    makeManager();
    ScreenRecordingShortcutManager::Dependencies d;
    d.hotkeys = manager.get();
    d.defaults = &defaults;
    d.log.log = [](auto&&...) {};
    d.coordinator = &coordinator;
    d.hostedByTestRunner = true;
    // Built by hand and not through makeView(), since the pane is to be made by the settings host
    // from its own factories.
    shortcuts = std::make_unique<ScreenRecordingShortcutManager>(std::move(d));
    // The host's factories are not handed the shortcut manager, so it is published as the shared
    // one before the pane is created.
    ScreenRecordingShortcutManager::setShared(shortcuts.get());
    SettingsEnvironment environment;
    environment.hotkeys = manager.get();
    SettingsPaneHost host(environment, SettingsPanes::factories());
    // The host has its own show() that takes a section and hides the one it inherits, so the plain
    // window call has to name QWidget.
    host.QWidget::show();
    host.show(SettingsSection::hotkeys);
    auto* pane = qobject_cast<SettingsUI::HotkeySettingsView*>(host.pane());
    ASSERT_NE(pane, nullptr);
    pane->shortcutGroup()->changeButton()->click();
    EXPECT_TRUE(shortcuts->isCapturingShortcut());
    // The capture must end with the pane's section, or the manager would go on capturing with no
    // Cancel button in sight.
    host.show(SettingsSection::about);
    EXPECT_FALSE(shortcuts->isCapturingShortcut());

    // Closing the window ends it too.
    host.show(SettingsSection::hotkeys);
    // The host is asked for its pane again, as the pointer from the first visit is not known to
    // outlast the section switch.
    qobject_cast<SettingsUI::HotkeySettingsView*>(host.pane())->shortcutGroup()->changeButton()->click();
    EXPECT_TRUE(shortcuts->isCapturingShortcut());
    host.hide();
    EXPECT_FALSE(shortcuts->isCapturingShortcut());
    // The shared pointer does not own the manager. It is cleared before the fixture destroys it,
    // so no later test in this process finds a dead one.
    ScreenRecordingShortcutManager::setShared(nullptr);
}

// A real player under a private sound server: the recording is fetched,
// played, and its end clears the mark.
TEST_F(HotkeyPaneTest, ARealPlayerPlaysAWebPreviewToItsEnd)
{
    // Where the sound server cannot be started the test is skipped, with the reason, and does not
    // fail.
    PulseDaemon pulse;
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(pulse.skipReason());
    const QString wav = QDir(home.path()).filePath(QStringLiteral("preview.wav"));
    writeToneWav(wav, 16000, 1, 0.3, 440);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray audio = file.readAll();
    // The bytes are captured by value, so the handler can answer at any later time without the
    // file.
    server.on("GET", "/preview.wav", [audio](const auto&) {
        FakeHttpServer::Response r;
        r.body = audio;
        r.contentType = "audio/wav";
        return r;
    });
    const QString address = server.baseUrl().toString() + QStringLiteral("/preview.wav");
    makeManager();
    // makePlayer is left as the standard services set it, which is the point of this test. It
    // needs no shortcut manager, as just the preview is used.
    VM::Services s = VM::Services::standard(manager.get(), nullptr, nullptr);
    s.defaults = &defaults;
    // A ready-made list of one voice whose recording lies on the fake server. The voice request is
    // bypassed and the recording alone goes over HTTP.
    s.fetchVoices = [address](CancellationToken) -> QCoro::Task<QList<APIVoiceDto>> {
        co_return QList<APIVoiceDto> { { QStringLiteral("onyx"), QStringLiteral("Onyx"), address, std::nullopt } };
    };
    defaults.setString(kPaneVoiceKey, QStringLiteral("onyx"));
    HotkeySettingsViewModel preview(std::move(s));
    // No view exists here, so the test itself makes the call that loads the voices.
    preview.readAloudGroupAppeared();
    ASSERT_TRUE(waitUntil([&] { return preview.availableVoices().size() == 1; }));
    preview.togglePreview();
    // Tells a recording from a spoken sample: isPreviewPlaying() is true for either, so on its own
    // it would also accept a fallback to read-aloud.
    EXPECT_TRUE(preview.isPlayingRecording());
    // A longer limit, because the fetch, the start of the sound and the whole recording all happen
    // in real time.
    ASSERT_TRUE(waitUntil([&] { return !preview.isPreviewPlaying(); }, 15000));
    EXPECT_FALSE(preview.isPlayingRecording());
    EXPECT_GE(server.requestCount(), 1u);
}

// A combination another X client holds: the registration fails, the old
// shortcut stays, and the manager's message shows under the row.
class HotkeyPaneOnX11 : public HotkeyPaneTest {
protected:
    // Belongs to the derived class, so it is gone before the base destructor runs. Whatever uses
    // the display has to be released inside the test.
    XvfbDisplay x;
};

TEST_F(HotkeyPaneOnX11, ARefusedGrabShowsTheUnavailableText)
{
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(x.skipReason());
    // A second connection is essential: X refuses a key combination on a window when another
    // client has grabbed it, but lets the same client grab it again.
    Display* other = x.openOtherClient();
    ASSERT_NE(other, nullptr);
    const KeyCode k = XKeysymToKeycode(other, XK_k);
    XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without this round trip the server might see the registration made
    // below first, and nothing would be refused.
    XSync(other, False);
    X11HotKeys hotKeys(x.name());
    makeView(&hotKeys);
    // Registers the default shortcut, which nobody else holds, so no error may show before the
    // change is tried.
    shortcuts->start();
    SettingsUI::ScreenRecordingShortcutSettings* group = view->shortcutGroup();
    EXPECT_FALSE(group->errorText()->isVisibleTo(view.get()));
    group->changeButton()->click();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // Sent straight to the view and not through the X server: in this capture the pane takes the
    // combination from Qt's key events.
    QCoreApplication::sendEvent(view.get(), &press);
    // A refusal ends the capture as well. The chip goes back to the shortcut that still works, and
    // the message tells why.
    EXPECT_FALSE(shortcuts->isCapturingShortcut());
    EXPECT_EQ(group->chip()->text(), ScreenRecordingShortcutManager::defaultShortcut().displayString());
    EXPECT_TRUE(group->errorText()->isVisibleTo(view.get()));
    EXPECT_EQ(group->errorText()->text(), ScreenRecordingShortcutManager::unavailableMessage());

    // For review: the error, then a capture of the dictation hotkey, in
    // both schemes, with voices listed.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    // Creates the folder with its parents and does no harm if it exists. Pictures from an earlier
    // run are overwritten, as the names are fixed, for example hotkeys-capture-dark.png.
    QDir().mkpath(folder);
    server.on("GET", "/tts/voices", [](const auto&) { return FakeHttpServer::Response::json(200, kPaneVoices); });
    view->resize(720, 1100);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return model().availableVoices().size() == 4; }));
    for (const AppTheme theme : { AppTheme::light, AppTheme::dark }) {
        Theme::shared().setPreference(theme);
        // Lets the theme change reach the widgets before they are drawn into the picture.
        QCoreApplication::processEvents();
        const QString suffix = theme == AppTheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        EXPECT_TRUE(view->grab().save(QDir(folder).filePath(QStringLiteral("hotkeys-shortcut-error") + suffix)));
        model().changeDictationHotkey();
        EXPECT_TRUE(view->grab().save(QDir(folder).filePath(QStringLiteral("hotkeys-capture") + suffix)));
        // Ends the capture so that the dark pass begins as the light one did.
        model().cancelDictationCapture();
    }
    // The theme is shared by the whole process, so it is put back for the tests that follow.
    Theme::shared().setPreference(AppTheme::system);
    // Both go here and not in the fixture's destructor: the shortcut manager uses hotKeys, a local
    // that ends with this body.
    view.reset();
    shortcuts.reset();
}

// GNOME on Wayland lets no application grab a key: the pane offers the
// desktop's own shortcuts, written into its real GSettings (a compiled
// schema on the memory backend), and names the desktop's hold on Alt+Space.
TEST_F(HotkeyPaneTest, OnGnomeWaylandThePaneOffersTheDesktopsShortcutsAndNamesATakenChord)
{
    // Set before the first settings object is made, so the shortcuts are written to memory and the
    // desktop settings of whoever runs the tests stay untouched.
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir schemas;
    ASSERT_TRUE(writeShortcutSchemas(schemas.path())) << "glib-compile-schemas is needed";
    const SessionCapabilities gnome(
        SessionFacts { QStringLiteral("wayland"), QStringLiteral("wayland-0"), QStringLiteral(":0"), { 4, 2, 0, 1 } },
        { false, true, false, false });
    const SessionCapabilities x11(SessionFacts { QStringLiteral("x11"), QString(), QStringLiteral(":0"), {} });
    // Read by reference each time the desktop asks, so assigning to it later moves the same
    // desktop object from GNOME to X11. Within this test it hides the fixture's member of the same
    // name.
    SessionCapabilities session = gnome;
    auto desktop = std::make_shared<DesktopHotkeys>(
        [&] { return session; }, std::make_shared<GnomeShortcuts>(schemas.path()), QStringLiteral("corvane"));

    makeView(nullptr, desktop);
    EXPECT_TRUE(view->sessionGroup()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->sessionText()->text().contains(QStringLiteral("press once to start and again to stop")));
    EXPECT_EQ(view->dictationSubtitle()->text(), QStringLiteral("Press to start, press again to stop"));
    ASSERT_TRUE(view->addDesktopShortcutsButton()->isVisibleTo(view.get()));
    // The default Alt+Space is GNOME's window menu.
    EXPECT_TRUE(view->takenWarning()->isVisibleTo(view.get()));
    EXPECT_EQ(view->takenText()->text(),
        QStringLiteral("The desktop's window menu holds Alt+Space and takes it before Corvane hears it. Choose "
                       "another hotkey."));

    view->addDesktopShortcutsButton()->click();
    // A second reader over the same schemas. It finds what the pane wrote because the memory
    // backend is shared within the process, and it looks the entries up by the command they run.
    GnomeShortcuts written(schemas.path());
    const auto dictation = written.customRunning(QStringLiteral("corvane --toggle-dictation"));
    ASSERT_TRUE(dictation);
    // Never the desktop's own chord, nor an empty one: the first free chord,
    // which the pane then shows and names.
    const HotkeyConfig ctrlAltSpace { 49, HotkeyConfig::control | HotkeyConfig::option, Mode::tapOrHold };
    // Alt+Space is taken by the window menu, so Control is added: the entry gets Ctrl+Alt+Space
    // and the manager's hotkey changes with it, keeping desktop and pane in agreement.
    EXPECT_EQ(dictation->binding, QStringLiteral("<Control><Alt>space"));
    EXPECT_EQ(manager->currentHotkey(), ctrlAltSpace);
    EXPECT_EQ(view->dictationChip()->text(), ctrlAltSpace.displayString());
    EXPECT_TRUE(view->sessionText()->text().contains(QStringLiteral("Alt+Space belongs to the desktop's window menu, "
                                                                    "so the desktop starts dictation with ")
        + ctrlAltSpace.displayString()))
        << view->sessionText()->text().toStdString();
    EXPECT_FALSE(view->takenWarning()->isVisibleTo(view.get()));
    EXPECT_TRUE(written.customRunning(QStringLiteral("corvane --toggle-recording")));
    const auto screen = written.customRunning(QStringLiteral("corvane --toggle-screen-recording"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->binding, DesktopHotkeys::accelerator(model().shortcut()));
    // With the entries in place there is nothing left to add, and the text now points to where the
    // desktop lists them.
    EXPECT_FALSE(view->addDesktopShortcutsButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->sessionText()->text().contains(QStringLiteral("Custom Shortcuts")));

    // A chord changed in Corvane afterwards goes to the same desktop entry.
    manager->setCurrentHotkey(kAltShiftK);
    // The manager's change reaches the desktop entry through the event loop, so the entry is read
    // after a pass.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        written.customRunning(QStringLiteral("corvane --toggle-dictation"))->binding, QStringLiteral("<Alt><Shift>k"));

    // A free chord is no warning.
    view.reset();
    // The same manager is kept, so the pane opens with Alt+Shift+K, which the desktop does not
    // hold.
    makeView(nullptr, desktop);
    EXPECT_FALSE(view->takenWarning()->isVisibleTo(view.get()));

    // X11 keeps its own grab: nothing of this shows.
    session = x11;
    view.reset();
    // Back to Alt+Space, the very chord that drew the warning on GNOME, so its absence below is
    // due to the session and not to the chord.
    manager->setCurrentHotkey(HotkeyConfig::defaultDictation());
    makeView(nullptr, desktop);
    EXPECT_FALSE(view->sessionGroup()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->takenWarning()->isVisibleTo(view.get()));
    EXPECT_EQ(view->dictationSubtitle()->text(), QStringLiteral("Tap to start and stop, or hold to record"));
}

// Where the desktop's own shortcut starts dictation (GNOME on Wayland) it
// tells a press and never a release: the pane offers pressing to start and
// stop, says why, and offers no key held alone; the stored mode stays for
// an X11 session, where both modes are offered again.
TEST_F(HotkeyPaneTest, ATogglingSessionOffersOnlyPressingToStartAndStopAndSaysWhy)
{
    const SessionCapabilities gnome(
        SessionFacts { QStringLiteral("wayland"), QStringLiteral("wayland-0"), QStringLiteral(":0"), { 4, 2, 0, 1 } },
        { false, true, false, false });
    const SessionCapabilities x11(SessionFacts { QStringLiteral("x11"), QString(), QStringLiteral(":0"), {} });
    // Hold is stored before the first pane exists. GNOME cannot honour it, which lets the test
    // tell what is shown from what is stored.
    makeManager().setCurrentHotkey({ 40, HotkeyConfig::control | HotkeyConfig::shift, DictationHotkeyMode::hold });
    const struct {
        const char* name;
        SessionCapabilities session;
        QStringList modes;
        bool modeEnabled;
        const char* subtitle;
    } cases[] = {
        { "gnome on wayland", gnome, { QStringLiteral("Press to Start and Stop") }, false,
            "Press to start, press again to stop" },
        { "x11", x11, { QStringLiteral("Tap or Hold"), QStringLiteral("Hold") }, true,
            "Hold to record, release to stop" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        // No GNOME settings are passed: the session alone decides which modes are offered.
        makeView(
            nullptr, std::make_shared<DesktopHotkeys>([&] { return c.session; }, nullptr, QStringLiteral("corvane")));
        QStringList offered;
        for (const SettingsUI::SettingsChoiceMenu::Choice& choice : view->modePicker()->choices())
            offered << choice.text;
        EXPECT_EQ(offered, c.modes);
        EXPECT_EQ(view->modePicker()->isEnabled(), c.modeEnabled);
        // A single modifier works by being held, so it needs a release to be seen and is offered
        // under the same condition as the mode picker.
        EXPECT_EQ(view->singleKey()->isEnabled(), c.modeEnabled);
        EXPECT_EQ(view->modeNote()->isVisibleTo(view.get()), !c.modeEnabled);
        if (!c.modeEnabled) {
            EXPECT_TRUE(view->modeNote()->text().contains(QStringLiteral("never when they are let go")))
                << view->modeNote()->text().toStdString();
        }
        EXPECT_EQ(view->dictationSubtitle()->text(), QString::fromLatin1(c.subtitle));
        // The only choice changes nothing stored.
        view->modePicker()->choose(view->modePicker()->choices().first().value);
        QCoreApplication::processEvents();
        EXPECT_EQ(
            manager->currentHotkey().mode, c.modeEnabled ? DictationHotkeyMode::tapOrHold : DictationHotkeyMode::hold);
        // Puts hold back, so a case added after the X11 one would start from the same stored
        // hotkey.
        manager->setCurrentHotkey({ 40, HotkeyConfig::control | HotkeyConfig::shift, DictationHotkeyMode::hold });
    }
}

} // namespace
} // namespace corvane::test
