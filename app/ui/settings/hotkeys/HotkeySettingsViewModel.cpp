/*
 * Holds the state behind the hotkey pane and turns its clicks into calls on replaceable services.
 * Adapters wrap the hotkey manager, the shortcut manager, the read-aloud coordinator and a media
 * player, and the constructor fills in the services left empty. Calls go down through the
 * services; news comes back as their signals and ends in changed(), after which a view rereads the
 * getters. The model itself keeps the chosen voice, the running voice load, the preview and the
 * chords last handed to the desktop. Starting a dictation or read-aloud capture first ends the
 * other captures.
 */
#include "app/ui/settings/hotkeys/HotkeySettingsViewModel.h"

#include "app/audio/PermissionsModel.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/hotkeys/LogitechFunctionKeyMonitor.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/session/GnomeShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QAudioOutput>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcHotkeySettings, "Settings")

constexpr std::uint16_t kFunctionKeyCode = 63;

// The process's hotkey manager as the pane sees it.
class ManagerHotkeys final : public HotkeySettingsViewModel::Hotkeys {
public:
    // The manager comes in as a reference, since this adapter makes no sense without one, but is
    // kept in a QPointer. That turns null when the manager is destroyed, and the calls below then
    // do nothing or return a fallback.
    explicit ManagerHotkeys(GlobalHotkeyManager& manager)
        : m_manager(&manager)
    {
        // Six different signals become one changed() without arguments. A listener cannot tell
        // which value moved and has to reread or compare, as followDesktopShortcuts() does with
        // its stored chords.
        const auto notify = [this] { Q_EMIT changed(); };
        connect(&manager, &GlobalHotkeyManager::currentHotkeyChanged, this, notify);
        connect(&manager, &GlobalHotkeyManager::ttsHotkeyChanged, this, notify);
        connect(&manager, &GlobalHotkeyManager::isRecordingHotkeyChanged, this, notify);
        connect(&manager, &GlobalHotkeyManager::isRecordingTtsHotkeyChanged, this, notify);
        connect(&manager, &GlobalHotkeyManager::isListeningChanged, this, notify);
        connect(&manager, &HotkeyManaging::hasAccessibilityPermissionChanged, this, notify);
    }
    HotkeyConfig currentHotkey() const override { return m_manager ? m_manager->currentHotkey() : HotkeyConfig(); }
    void setCurrentHotkey(const HotkeyConfig& hotkey) override
    {
        if (m_manager)
            m_manager->setCurrentHotkey(hotkey);
    }
    HotkeyConfig ttsHotkey() const override
    {
        return m_manager ? m_manager->ttsHotkey() : HotkeyConfig::defaultReadAloud();
    }
    void setTtsHotkey(const HotkeyConfig& hotkey) override
    {
        if (m_manager)
            m_manager->setTtsHotkey(hotkey);
    }
    bool isRecordingHotkey() const override { return m_manager && m_manager->isRecordingHotkey(); }
    void setIsRecordingHotkey(bool value) override
    {
        if (m_manager)
            m_manager->setIsRecordingHotkey(value);
    }
    bool isRecordingTtsHotkey() const override { return m_manager && m_manager->isRecordingTtsHotkey(); }
    void setIsRecordingTtsHotkey(bool value) override
    {
        if (m_manager)
            m_manager->setIsRecordingTtsHotkey(value);
    }
    void clearPendingModifierHotkey() override
    {
        if (m_manager)
            m_manager->setPendingModifierHotkey(std::nullopt);
    }
    void beginHotkeyRecording() override
    {
        if (m_manager)
            m_manager->beginHotkeyRecording();
    }
    bool hasAccessibilityPermission() const override { return m_manager && m_manager->hasAccessibilityPermission(); }
    bool isTapHealthy() const override { return m_manager && m_manager->isTapHealthy(); }
    void openPermissionSettings() override
    {
        if (m_manager)
            m_manager->openPermissionSettings();
    }
    void restartListening() override
    {
        if (m_manager)
            m_manager->restartListening();
    }
    bool hasFunctionKeyDevice() override
    {
        if (!m_manager)
            return false;
        // The monitor runs only for an Fn hotkey; a look opens the devices
        // and lets them go again unless Fn is the hotkey.
        LogitechFunctionKeyMonitor& monitor = m_manager->logitechFunctionKeyMonitor();
        // A monitor that is already running answers the question and is left running. Otherwise
        // start() is tried and isStarted() gives the result. With Fn (code 63) as the hotkey the
        // monitor then stays on; with option (code 58) it is stopped again.
        if (monitor.isStarted())
            return true;
        monitor.start();
        const bool found = monitor.isStarted();
        if (found && m_manager->currentHotkey().keyCode != kFunctionKeyCode)
            monitor.stop();
        return found;
    }

private:
    QPointer<GlobalHotkeyManager> m_manager;
};

// Hotkeys that stay at their defaults: a pane without a manager.
class IdleHotkeys final : public HotkeySettingsViewModel::Hotkeys {
public:
    HotkeyConfig currentHotkey() const override { return m_current; }
    // The change lives in this object's memory and is announced like a manager's, so the pane's
    // controls follow it although no key is being listened for.
    void setCurrentHotkey(const HotkeyConfig& hotkey) override
    {
        m_current = hotkey;
        Q_EMIT changed();
    }
    HotkeyConfig ttsHotkey() const override { return m_tts; }
    void setTtsHotkey(const HotkeyConfig& hotkey) override
    {
        m_tts = hotkey;
        Q_EMIT changed();
    }
    bool isRecordingHotkey() const override { return false; }
    void setIsRecordingHotkey(bool) override { }
    bool isRecordingTtsHotkey() const override { return false; }
    void setIsRecordingTtsHotkey(bool) override { }
    void clearPendingModifierHotkey() override { }
    void beginHotkeyRecording() override { }
    // Permission and tap health both answer true, so a pane without a manager shows neither of the
    // listener warnings.
    bool hasAccessibilityPermission() const override { return true; }
    bool isTapHealthy() const override { return true; }
    void openPermissionSettings() override { }
    void restartListening() override { }
    bool hasFunctionKeyDevice() override { return false; }

private:
    HotkeyConfig m_current = HotkeyConfig::defaultDictation();
    HotkeyConfig m_tts = HotkeyConfig::defaultReadAloud();
};

// Holds a plain reference where the other manager adapters use a QPointer, so the shortcut manager
// must outlive this object.
class ManagerShortcut final : public HotkeySettingsViewModel::Shortcut {
public:
    explicit ManagerShortcut(ScreenRecordingShortcutManager& manager)
        : m_manager(manager)
    {
        connect(&manager, &ScreenRecordingShortcutManager::changed, this, &HotkeySettingsShortcut::changed);
    }
    HotkeyConfig shortcut() const override { return m_manager.shortcut(); }
    bool isCapturingShortcut() const override { return m_manager.isCapturingShortcut(); }
    std::optional<QString> registrationError() const override { return m_manager.registrationError(); }
    void beginShortcutCapture() override { m_manager.beginShortcutCapture(); }
    void endShortcutCapture() override { m_manager.endShortcutCapture(); }
    void resetShortcut() override { m_manager.resetShortcut(); }

private:
    ScreenRecordingShortcutManager& m_manager;
};

// Also works with a null coordinator: readText() then reports the end of the reading on its own,
// so a preview's playing mark is cleared again.
class CoordinatorReadAloud final : public HotkeySettingsViewModel::ReadAloud {
public:
    explicit CoordinatorReadAloud(TTSCoordinator* coordinator)
        : m_coordinator(coordinator)
    {
        if (coordinator)
            connect(coordinator, &TTSCoordinator::stateChanged, this, [this](TTSCoordinator::State state) {
                if (state == TTSCoordinator::State::idle)
                    Q_EMIT becameIdle();
            });
    }
    void readText(const QString& text) override
    {
        if (m_coordinator) {
            m_coordinator->readText(text);
            // A reading that never left idle (nobody signed in) is over already.
            if (m_coordinator->state() != TTSCoordinator::State::idle)
                return;
        }
        // Posted to the event loop instead of emitted here, so readText() returns to
        // togglePreview() before the handler runs. With this as the context object, the call is
        // dropped if the adapter is destroyed first.
        QTimer::singleShot(0, this, [this] { Q_EMIT becameIdle(); });
    }
    void stop() override
    {
        if (m_coordinator)
            m_coordinator->stop();
    }

private:
    QPointer<TTSCoordinator> m_coordinator;
};

class MediaPreviewPlayer final : public HotkeySettingsViewModel::PreviewPlayer {
public:
    MediaPreviewPlayer()
    {
        // QMediaPlayer makes no sound until it has been given an audio output.
        m_player.setAudioOutput(&m_output);
        // Media that cannot be played ends a preview just as reaching the end does. One failure
        // may show up both here and in errorOccurred, so finished() can come twice for one play;
        // the model acts on the first and ignores the second.
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                Q_EMIT finished();
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError)
                return;
            qCInfo(lcHotkeySettings, "Voice preview not played: %s", qPrintable(text));
            Q_EMIT finished();
        });
    }
    void play(const QUrl& url) override
    {
        m_player.setSource(url);
        m_player.play();
    }
    void stop() override { m_player.stop(); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
};

// Looks through the top-level windows for the action by its object name and takes the first one
// with a shortcut. A window without the action, or with its shortcut cleared, is passed over. If
// none is left, the text is that of Ctrl+Shift+V.
QString importShortcutText()
{
    // The menu command's own shortcut, as the menu shows it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* action = window->findChild<QAction*>(QStringLiteral("command.importYouTube"));
            action && !action->shortcut().isEmpty())
            return action->shortcut().toString(QKeySequence::NativeText);
    }
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V).toString(QKeySequence::NativeText);
}

// Leaves the mode out on purpose: two hotkeys on one combination collide even when one is held and
// the other tapped. Code 58 with option therefore matches itself in whatever mode either side has.
bool sameKeys(const HotkeyConfig& a, const HotkeyConfig& b)
{
    return a.keyCode == b.keyCode && a.modifiers == b.modifiers;
}

} // namespace

// The three null arguments are treated differently. No hotkey manager leaves that service empty,
// for the constructor to fill with IdleHotkeys; no shortcut manager means the shared one; no
// coordinator is still wrapped, and the wrapper copes with null.
HotkeySettingsViewModel::Services HotkeySettingsViewModel::Services::standard(
    GlobalHotkeyManager* hotkeys, ScreenRecordingShortcutManager* shortcut, TTSCoordinator* readAloud)
{
    Services services;
    if (hotkeys)
        services.hotkeys = std::make_shared<ManagerHotkeys>(*hotkeys);
    services.shortcut
        = std::make_shared<ManagerShortcut>(shortcut ? *shortcut : ScreenRecordingShortcutManager::shared());
    services.readAloud = std::make_shared<CoordinatorReadAloud>(readAloud);
    // Outside screenshot mode fetchVoices stays empty here, and the constructor puts the server
    // request in its place.
    if (isScreenshotMode()) {
        // No server to ask: the voices it would offer.
        services.fetchVoices = [](CancellationToken) -> QCoro::Task<QList<APIVoiceDto>> {
            QList<APIVoiceDto> voices;
            for (const char* name : { "Nova", "Alloy", "Sage", "Onyx" })
                voices.append(
                    { QString::fromLatin1(name).toLower(), QString::fromLatin1(name), std::nullopt, std::nullopt });
            co_return voices;
        };
    }
    return services;
}

HotkeySettingsViewModel::HotkeySettingsViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_defaults(m_services.defaults ? *m_services.defaults : UserDefaults::standard())
{
    // Defaults go in before anything else in the body, because the lines further down and the
    // other methods call these services without a null check.
    if (!m_services.hotkeys)
        m_services.hotkeys = std::make_shared<IdleHotkeys>();
    if (!m_services.shortcut)
        m_services.shortcut = std::make_shared<ManagerShortcut>(ScreenRecordingShortcutManager::shared());
    if (!m_services.readAloud)
        m_services.readAloud = std::make_shared<CoordinatorReadAloud>(nullptr);
    if (!m_services.makePlayer)
        m_services.makePlayer = [] { return std::make_unique<MediaPreviewPlayer>(); };
    if (!m_services.desktop) {
        // The capabilities are passed as a function and not as a value, so they can be asked for
        // again once the detector has learned more. The detector's signal is connected only in
        // this branch, since a desktop service handed in need not depend on it.
        m_services.desktop = std::make_shared<DesktopHotkeys>(
            [] { return SessionDetector::shared().capabilities(); }, std::make_shared<GnomeShortcuts>());
        // The portals answer after the pane may have been made (KDE's
        // shortcuts portal makes holding work again).
        connect(&SessionDetector::shared(), &SessionDetector::changed, this, &HotkeySettingsViewModel::changed);
    }
    if (!m_services.fetchVoices)
        m_services.fetchVoices
            = [](CancellationToken cancellation) { return API::send(Paths::TtsController_getVoices(), cancellation); };
    // The text is worked out once, at construction, so the menu's action should already exist by
    // then; otherwise the fallback text is shown.
    m_youTubeShortcut = m_services.youTubeShortcut.isEmpty() ? importShortcutText() : m_services.youTubeShortcut;
    m_selectedVoiceId = m_defaults.string(QString::fromLatin1(TTSCoordinator::voiceIdKey))
                            .value_or(QString::fromLatin1(TTSCoordinator::defaultVoiceId));
    m_functionKeyAvailable = m_services.hotkeys->hasFunctionKeyDevice();

    // A chord changed here from now on goes to the desktop's entries added
    // before; one the user set there meanwhile stays until then.
    m_desktopDictation = currentHotkey();
    m_desktopScreenRecording = shortcut();
    // Qt calls slots in the order they were connected. followDesktopShortcuts() therefore brings
    // the desktop's entries up to date before the plain changed() connections below tell the view
    // to reread.
    connect(m_services.hotkeys.get(), &Hotkeys::changed, this, &HotkeySettingsViewModel::followDesktopShortcuts);
    connect(m_services.shortcut.get(), &HotkeySettingsShortcut::changed, this,
        &HotkeySettingsViewModel::followDesktopShortcuts);
    connect(m_services.hotkeys.get(), &Hotkeys::changed, this, &HotkeySettingsViewModel::changed);
    connect(m_services.shortcut.get(), &HotkeySettingsShortcut::changed, this, &HotkeySettingsViewModel::changed);
    // The coordinator goes idle after other readings too, not just after a voice sample, so the
    // handler does nothing unless a preview is marked as playing.
    connect(m_services.readAloud.get(), &ReadAloud::becameIdle, this, [this] {
        // A recording keeps its own mark until it ends.
        if (!m_isPreviewPlaying || m_player)
            return;
        m_isPreviewPlaying = false;
        Q_EMIT changed();
    });
}

// Tells a load still in flight to drop its result. The coroutine may resume after this object is
// gone, which is why loadVoices() also watches it through a QPointer.
HotkeySettingsViewModel::~HotkeySettingsViewModel()
{
    if (m_voiceLoad)
        m_voiceLoad->cancel();
}

// The three choices are modifiers pressed alone, so each comes in hold mode: option gives code 58
// with the option modifier. The function case leaves the switch for the last return, which also
// covers a value outside the enum.
HotkeyConfig HotkeySettingsViewModel::singleKeyHotkey(SingleKey key)
{
    switch (key) {
    case SingleKey::option:
        return { 58, HotkeyConfig::option, DictationHotkeyMode::hold };
    case SingleKey::control:
        return { 59, HotkeyConfig::control, DictationHotkeyMode::hold };
    case SingleKey::function:
        break;
    }
    return { kFunctionKeyCode, HotkeyConfig::function, DictationHotkeyMode::hold };
}

HotkeyConfig HotkeySettingsViewModel::defaultShortcut() { return ScreenRecordingShortcutManager::defaultShortcut(); }

HotkeyConfig HotkeySettingsViewModel::currentHotkey() const { return m_services.hotkeys->currentHotkey(); }
bool HotkeySettingsViewModel::isRecordingHotkey() const { return m_services.hotkeys->isRecordingHotkey(); }

QString HotkeySettingsViewModel::dictationSubtitle() const
{
    // The desktop case is tested first because it overrides the stored mode: a hotkey saved as
    // hold still works as press to start and press to stop there.
    if (usesDesktopShortcut())
        return localized("hotkey.mode_desktop_toggle", "Press to start, press again to stop");
    if (recordingMode() == DictationHotkeyMode::hold)
        return localized("hotkey.mode_hold", "Hold to record, release to stop");
    return localized("hotkey.mode_tap_or_hold", "Tap to start and stop, or hold to record");
}

// A modifier on its own counts as hold whatever mode is stored with it. isRecordingModeEnabled()
// switches the choice off for the same hotkeys, so the picker does not offer a mode that would be
// ignored.
DictationHotkeyMode HotkeySettingsViewModel::recordingMode() const
{
    const HotkeyConfig hotkey = currentHotkey();
    return hotkey.isModifierOnly() ? DictationHotkeyMode::hold : hotkey.mode;
}

bool HotkeySettingsViewModel::isRecordingModeEnabled() const { return canHold() && !currentHotkey().isModifierOnly(); }

QString HotkeySettingsViewModel::recordingModeNote() const
{
    if (canHold())
        return {};
    return localized("hotkey.mode_toggle_only",
        "Holding cannot work in this session: the desktop's shortcut tells Corvane when the keys are pressed, never "
        "when they are let go. Press once to start and again to stop; a key held alone (Alt, Ctrl, Fn) cannot be a "
        "desktop shortcut.");
}

bool HotkeySettingsViewModel::canResetDictationHotkey() const
{
    return currentHotkey() != HotkeyConfig::defaultDictation();
}

// The screen-recording and read-aloud captures are ended before this one begins, or a single key
// press could be claimed by two captures.
void HotkeySettingsViewModel::changeDictationHotkey()
{
    m_services.shortcut->endShortcutCapture();
    m_services.hotkeys->setIsRecordingTtsHotkey(false);
    m_services.hotkeys->beginHotkeyRecording();
}

// Clears the pending modifier as well as the flag, so a modifier noted during the capture does not
// depend on the flag change to be forgotten.
void HotkeySettingsViewModel::cancelDictationCapture()
{
    m_services.hotkeys->clearPendingModifierHotkey();
    m_services.hotkeys->setIsRecordingHotkey(false);
}

void HotkeySettingsViewModel::resetDictationHotkey()
{
    const HotkeyConfig fallback = HotkeyConfig::defaultDictation();
    // A capture refuses the other hotkey's combination; so does a reset, or
    // both hotkeys would end on one combination.
    if (sameKeys(fallback, ttsHotkey())) {
        beep();
        return;
    }
    m_services.hotkeys->setCurrentHotkey(fallback);
}

// Copies the hotkey, changes just the mode and writes the whole config back. For a modifier alone
// recordingMode() keeps answering hold, so the new mode shows no effect until other keys are
// chosen.
void HotkeySettingsViewModel::setRecordingMode(DictationHotkeyMode mode)
{
    HotkeyConfig hotkey = currentHotkey();
    hotkey.mode = mode;
    m_services.hotkeys->setCurrentHotkey(hotkey);
}

void HotkeySettingsViewModel::useSingleKey(SingleKey key)
{
    m_services.hotkeys->setCurrentHotkey(singleKeyHotkey(key));
}

HotkeyConfig HotkeySettingsViewModel::ttsHotkey() const { return m_services.hotkeys->ttsHotkey(); }
bool HotkeySettingsViewModel::isRecordingTtsHotkey() const { return m_services.hotkeys->isRecordingTtsHotkey(); }

bool HotkeySettingsViewModel::canResetTtsHotkey() const { return ttsHotkey() != HotkeyConfig::defaultReadAloud(); }

// Ends the other two captures first; the dictation capture is closed with the same two steps as in
// cancelDictationCapture(). The read-aloud flag goes up last, when nothing else is waiting for
// keys.
void HotkeySettingsViewModel::changeTtsHotkey()
{
    m_services.shortcut->endShortcutCapture();
    m_services.hotkeys->clearPendingModifierHotkey();
    m_services.hotkeys->setIsRecordingHotkey(false);
    m_services.hotkeys->setIsRecordingTtsHotkey(true);
}

void HotkeySettingsViewModel::cancelTtsCapture() { m_services.hotkeys->setIsRecordingTtsHotkey(false); }

// The counterpart of resetDictationHotkey(): if dictation already sits on the read-aloud default's
// keys, it beeps and leaves the hotkey as it was.
void HotkeySettingsViewModel::resetTtsHotkey()
{
    const HotkeyConfig fallback = HotkeyConfig::defaultReadAloud();
    if (sameKeys(fallback, currentHotkey())) {
        beep();
        return;
    }
    m_services.hotkeys->setTtsHotkey(fallback);
}

HotkeyConfig HotkeySettingsViewModel::shortcut() const { return m_services.shortcut->shortcut(); }
bool HotkeySettingsViewModel::isCapturingShortcut() const { return m_services.shortcut->isCapturingShortcut(); }

std::optional<QString> HotkeySettingsViewModel::registrationError() const
{
    return m_services.shortcut->registrationError();
}

// A running capture counts as something to reset, even while the stored shortcut still equals the
// default.
bool HotkeySettingsViewModel::canResetShortcut() const
{
    return isCapturingShortcut() || shortcut() != defaultShortcut();
}

void HotkeySettingsViewModel::toggleShortcutCapture()
{
    if (isCapturingShortcut())
        m_services.shortcut->endShortcutCapture();
    else
        m_services.shortcut->beginShortcutCapture();
}

void HotkeySettingsViewModel::resetShortcut() { m_services.shortcut->resetShortcut(); }

// Without this a capture would stay open with no control left in view to end it.
void HotkeySettingsViewModel::shortcutGroupDisappeared()
{
    if (isCapturingShortcut())
        m_services.shortcut->endShortcutCapture();
}

bool HotkeySettingsViewModel::showsPermissionWarning() const
{
    return !m_services.hotkeys->hasAccessibilityPermission();
}

// The two warnings exclude each other. Without permission only the permission warning shows; with
// permission and an unhealthy tap only this one; with both in order, neither.
bool HotkeySettingsViewModel::showsBackgroundWarning() const
{
    return m_services.hotkeys->hasAccessibilityPermission() && !m_services.hotkeys->isTapHealthy();
}

// The permission is read before the settings call, so the guidance fits the state in which the
// button was pressed even if the call changes it. Without permission the text is the one for
// Privacy_ListenEvent, otherwise the one for Privacy_Accessibility.
void HotkeySettingsViewModel::openPermissionSettings()
{
    // There are no privacy pages to open here: the pane says what to check.
    const bool canListen = m_services.hotkeys->hasAccessibilityPermission();
    m_services.hotkeys->openPermissionSettings();
    m_guidance = PermissionsModel::guidanceText(
        canListen ? QStringLiteral("Privacy_Accessibility") : QStringLiteral("Privacy_ListenEvent"));
    Q_EMIT changed();
}

// Tap health has no signal of its own among those ManagerHotkeys passes on, so changed() is
// emitted here to make the view read it again after the restart.
void HotkeySettingsViewModel::retryListening()
{
    m_services.hotkeys->restartListening();
    Q_EMIT changed();
}

// The early return for an unchanged id also keeps a view that sets its picker on changed() from
// going round in a loop.
void HotkeySettingsViewModel::setSelectedVoiceId(const QString& voiceId)
{
    if (voiceId == m_selectedVoiceId)
        return;
    m_selectedVoiceId = voiceId;
    storeVoiceId(voiceId);
    Q_EMIT changed();
}

void HotkeySettingsViewModel::storeVoiceId(const QString& voiceId)
{
    m_defaults.setString(QString::fromLatin1(TTSCoordinator::voiceIdKey), voiceId);
}

// Each appearance gets a fresh token and cancels the one before, so of two overlapping loads only
// the later can apply its list. The token is stored before the load starts: a QCoro task runs at
// once up to its first real wait, and a list that is ready immediately resets m_voiceLoad on the
// way.
void HotkeySettingsViewModel::readAloudGroupAppeared()
{
    if (m_voiceLoad)
        m_voiceLoad->cancel();
    m_voiceLoad = CancellationToken();
    QCoro::connect(loadVoices(*m_voiceLoad), this, [] {});
    Q_EMIT changed();
}

// m_voiceLoad has a value just while a load is running. Once the load has finished there is
// nothing to cancel and no change to announce.
void HotkeySettingsViewModel::readAloudGroupDisappeared()
{
    if (!m_voiceLoad)
        return;
    m_voiceLoad->cancel();
    m_voiceLoad.reset();
    Q_EMIT changed();
}

// The token is taken by value because m_voiceLoad may be reset or replaced during the wait. The
// QPointer lives in the coroutine's own frame, so it can still be tested after the model has been
// destroyed.
QCoro::Task<> HotkeySettingsViewModel::loadVoices(CancellationToken cancellation)
{
    QPointer<HotkeySettingsViewModel> self(this);
    QList<APIVoiceDto> voices;
    try {
        // Both the call and the wait sit inside the try, so a request that throws at once and one
        // that fails later reach the same handler.
        QCoro::Task<QList<APIVoiceDto>> sending = m_services.fetchVoices(cancellation);
        voices = co_await std::move(sending);
    } catch (const std::exception& error) {
        // The picker stays as it was.
        if (self && !cancellation.isCancelled()) {
            qCDebug(lcHotkeySettings, "Voice list not loaded: %s", error.what());
            m_voiceLoad.reset();
            Q_EMIT changed();
        }
        co_return;
    }
    // The object is checked before any member is touched. A cancelled load must leave m_voiceLoad
    // alone, since it may already hold the token of a newer load, and resetting it would make that
    // one look finished.
    if (!self || cancellation.isCancelled())
        co_return;
    m_voiceLoad.reset();
    applyVoices(voices);
}

// Keeps the chosen voice if the new list has it, otherwise moves to the first entry and stores
// that. With nova chosen, a list of alloy and sage selects alloy; a list containing nova changes
// nothing in the settings. An empty list leaves an empty id, which is stored too.
void HotkeySettingsViewModel::applyVoices(const QList<APIVoiceDto>& voices)
{
    m_voices = voices;
    const bool listed = std::any_of(
        voices.begin(), voices.end(), [this](const APIVoiceDto& voice) { return voice.id == m_selectedVoiceId; });
    if (!listed) {
        m_selectedVoiceId = voices.isEmpty() ? QString() : voices.first().id;
        storeVoiceId(m_selectedVoiceId);
    }
    Q_EMIT changed();
}

QString HotkeySettingsViewModel::sampleText(const QString& voiceName)
{
    return QStringLiteral("Hey, I'm ") + voiceName + QStringLiteral(". I can read your notes aloud.");
}

// Accepts a well-formed http or https address with a host. A relative path fails for want of a
// host and a file address for its scheme; the result is then nullopt, and togglePreview() has the
// voice read a sample instead. StrictMode refuses a malformed address where the default mode would
// try to repair it.
std::optional<QUrl> HotkeySettingsViewModel::previewAddress(const std::optional<QString>& previewURL)
{
    if (!previewURL)
        return std::nullopt;
    const QUrl url(*previewURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// One button starts and stops. A voice with a usable preview address is played as a recording
// through m_player; one without is spoken by the read-aloud service, and m_player stays null. If
// the chosen voice is not in the list, nothing happens.
void HotkeySettingsViewModel::togglePreview()
{
    if (m_isPreviewPlaying) {
        // Both kinds of preview are stopped without asking which one is on. If the reading goes
        // idle within this call the mark is already cleared, and stopPreview() clearing it again
        // does no harm.
        m_services.readAloud->stop();
        stopPreview();
        Q_EMIT changed();
        return;
    }
    const auto voice = std::find_if(m_voices.begin(), m_voices.end(),
        [this](const APIVoiceDto& candidate) { return candidate.id == m_selectedVoiceId; });
    if (voice == m_voices.end())
        return;
    if (const std::optional<QUrl> url = previewAddress(voice->previewURL)) {
        m_player = m_services.makePlayer();
        PreviewPlayer* player = m_player.get();
        // The captured pointer serves to tell players apart. A late or second finished() from a
        // player already let go no longer matches m_player, so it cannot clear the mark of a newer
        // preview.
        connect(player, &PreviewPlayer::finished, this, [this, player] {
            if (m_player.get() != player)
                return;
            // Let go of the player once its own signal has returned.
            m_player.release()->deleteLater();
            m_isPreviewPlaying = false;
            Q_EMIT changed();
        });
        // Set before play(), because a source that fails at once may emit finished() inside that
        // call. Set afterwards, the mark would stay on with no player behind it.
        m_isPreviewPlaying = true;
        player->play(*url);
        Q_EMIT changed();
        return;
    }
    // The coordinator reads the stored voice, so it is stored first.
    storeVoiceId(m_selectedVoiceId);
    // Raised before readText() for the same reason: a reading that goes idle during the call has
    // to find the mark set in order to clear it.
    m_isPreviewPlaying = true;
    Q_EMIT changed();
    m_services.readAloud->readText(sampleText(voice->name));
}

// The player is deleted through the event loop, so it is not destroyed while it may still be
// inside one of its own signals. No changed() is emitted here; that is left to the caller.
void HotkeySettingsViewModel::stopPreview()
{
    if (m_player) {
        m_player->stop();
        m_player.release()->deleteLater();
    }
    m_isPreviewPlaying = false;
}

// The beep service is the one the constructor leaves empty, so its fallback is chosen here.
void HotkeySettingsViewModel::beep()
{
    if (m_services.beep)
        m_services.beep();
    else
        QApplication::beep();
}

} // namespace corvane

namespace corvane {

bool HotkeySettingsViewModel::usesDesktopShortcut() const { return m_services.desktop->usesDesktopShortcut(); }

std::optional<QString> HotkeySettingsViewModel::hotkeyTakenBy() const
{
    return m_services.desktop->takenBy(currentHotkey());
}

// The offer goes away once the entries exist; later chord changes reach them through
// followDesktopShortcuts().
bool HotkeySettingsViewModel::canAddDesktopShortcuts() const
{
    return m_services.desktop->canAdd() && !m_services.desktop->added();
}

// Entries left over from another session do not count where Corvane can listen for keys itself, so
// followDesktopShortcuts() does not rewrite them there.
bool HotkeySettingsViewModel::desktopShortcutsAdded() const
{
    return usesDesktopShortcut() && m_services.desktop->added();
}

// Joins up to three sentences: what the session allows, the note about a replaced chord, and one
// of added, failed or add by hand. A failed write is tested before canAdd(), so its message wins.
// If adding is possible but was not tried yet, the first sentence stands alone, and a session that
// needs no desktop shortcut gets an empty text.
QString HotkeySettingsViewModel::desktopShortcutText() const
{
    QStringList parts;
    if (!usesDesktopShortcut())
        return {};
    parts << localized("hotkey.desktop_session",
        "This Wayland session lets no application listen for global keys; the desktop's own keyboard shortcuts "
        "can start Corvane's dictation, recording and screen recording instead. They give no key release, so "
        "hold-to-talk becomes press once to start and again to stop.");
    if (desktopShortcutsAdded() && !m_desktopChordNote.isEmpty())
        parts << m_desktopChordNote;
    if (desktopShortcutsAdded())
        parts << localized("hotkey.desktop_added",
            "Corvane's shortcuts are in the desktop's Settings \u2192 Keyboard \u2192 Custom Shortcuts, where their "
            "keys can be changed.");
    else if (m_desktopShortcutsFailed)
        parts << localized("hotkey.desktop_failed",
            "The desktop's shortcuts could not be written. Add them in Settings \u2192 Keyboard \u2192 Custom "
            "Shortcuts: commands \u201ccorvane --toggle-dictation\u201d, \u201c--toggle-recording\u201d and "
            "\u201c--toggle-screen-recording\u201d.");
    else if (!m_services.desktop->canAdd())
        parts << localized("hotkey.desktop_by_hand",
            "Add them in the desktop's keyboard settings as custom shortcuts that run "
            "\u201ccorvane --toggle-dictation\u201d, \u201c--toggle-recording\u201d and "
            "\u201c--toggle-screen-recording\u201d, or choose the X11 session at login.");
    return parts.join(QLatin1Char(' '));
}

void HotkeySettingsViewModel::addDesktopShortcuts()
{
    writeDesktopShortcuts();
    Q_EMIT changed();
}

void HotkeySettingsViewModel::writeDesktopShortcuts()
{
    // Kept as a copy because the hotkey may be replaced further down, while the notes must still
    // name the chord that was asked for.
    const HotkeyConfig asked = currentHotkey();
    // Looked up before add(), so the answer describes the desktop as it was before this write.
    const std::optional<QString> owner = m_services.desktop->takenBy(asked);
    // setCurrentHotkey() below raises Hotkeys::changed, which calls followDesktopShortcuts()
    // directly. Without this flag that would start a second write inside the first.
    m_writingDesktopShortcuts = true;
    const DesktopHotkeys::Added added = m_services.desktop->add(asked, shortcut());
    m_desktopShortcutsFailed = !added.written;
    // Cleared on each attempt, so a note about an earlier chord does not outlive the write it
    // described.
    m_desktopChordNote.clear();
    // Three outcomes follow a successful write. The desktop took the asked chord, and no note is
    // needed; it took another, which becomes Corvane's hotkey as well; or it took none, which is
    // noted unless the hotkey is a modifier alone, since such a key cannot be a desktop shortcut.
    if (added.written && added.dictation && !(*added.dictation == asked)) {
        // The pane and the desktop show the same chord.
        m_services.hotkeys->setCurrentHotkey(*added.dictation);
        m_desktopChordNote = localizedFormat("%@ belongs to %@, so the desktop starts dictation with %@.",
            { asked.displayString(), owner.value_or(localized("the desktop")), added.dictation->displayString() });
    } else if (added.written && !added.dictation && !asked.isModifierOnly()) {
        m_desktopChordNote = localizedFormat(
            "%@ belongs to %@ and no other chord was free: choose dictation's keys in the desktop's settings.",
            { asked.displayString(), owner.value_or(localized("the desktop")) });
    }
    // Read back after the possible replacement, not taken from asked; otherwise the next signal
    // would see a difference and write again. A failed write is recorded too, so it is not
    // repeated at each signal.
    m_desktopDictation = currentHotkey();
    m_desktopScreenRecording = shortcut();
    m_writingDesktopShortcuts = false;
}

void HotkeySettingsViewModel::followDesktopShortcuts()
{
    // This runs on every hotkey and shortcut signal, and most conditions here hold back a needless
    // write. During a dictation capture it waits; the signal at the capture's end brings it back,
    // and the comparison then finds the new chord.
    if (!m_writingDesktopShortcuts && !isRecordingHotkey() && desktopShortcutsAdded()
        && (m_desktopDictation != currentHotkey() || m_desktopScreenRecording != shortcut()))
        writeDesktopShortcuts();
    Q_EMIT changed();
}

} // namespace corvane
