/*
 * Builds dictation and read-aloud for the process and joins them to the desktop. The constructor
 * makes the adapters first, lends them as plain pointers to the dictation coordinator, then builds
 * history retries and read-aloud on top of that coordinator. Dictation and read-aloud each need to
 * stop the other, so they meet through callbacks that look up the other side when called. On
 * Wayland two desktop portals supply typed keys and the global shortcut, and their grants are
 * reported back to the session detector.
 */
#include "app/entry/ApplicationDictation.h"

#include "app/dictation/CloudDictationRoute.h"
#include "app/dictation/DictationCoordinator.h"
#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationInserter.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationServerStages.h"
#include "app/dictation/DictationService.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "app/dictation/DictationTextDelivery.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "app/dictation/HistoryRetranscription.h"
#include "app/dictation/QtPasteboard.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/overlay/DictationPillPanel.h"
#include "app/readaloud/SelectedTextReader.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/server/APIService.h"
#include "app/server/AuthService.h"
#include "app/server/HTTPClient.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/settings/UISettings.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/bundle/Bundle.h"
#include "platform/paths/OwnerOnlyFiles.h"
#include "platform/power/SleepInhibitor.h"
#include "platform/power/SleepWatcher.h"
#include "platform/session/PortalGlobalShortcuts.h"
#include "platform/session/RemoteDesktopKeyboard.h"
#include "platform/session/SessionCapabilities.h"
#include "platform/x11/X11FrontmostApps.h"
#include "platform/x11/X11KeyChords.h"
#include "platform/x11/X11Workspace.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUuid>

namespace corvane {

namespace {

// A borrowed pointer: the constructor sets it as its last step and the destructor clears it.
ApplicationDictation*& current()
{
    static ApplicationDictation* dictation = nullptr;
    return dictation;
}

// A text field or a web view of ours has the keyboard focus.
bool ownTextFocus()
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // The web views are matched by class name, which needs no web engine header here.
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus) || focus->inherits("QWebEngineView")
        || focus->inherits("QtWebEngineCore::RenderWidgetHostViewQtDelegateWidget");
}

DictationCoordinator::MicrophoneAlertChoice showMicrophoneAlert(bool canOpenSoundSettings)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    // Plain text keeps Qt from reading markup into a translated string.
    box.setTextFormat(Qt::PlainText);
    box.setText(localized("dictation.microphone_recovery_title", "The microphone could not be opened"));
    box.setInformativeText(localized("dictation.microphone_recovery_message",
        "The sound server refused the microphone. Check your input device, then try again."));
    QPushButton* settings = nullptr;
    if (canOpenSoundSettings)
        settings
            = box.addButton(localized("dictation.open_sound_settings", "Open Sound Settings"), QMessageBox::ActionRole);
    QPushButton* retry = box.addButton(localized("dictation.retry_recording", "Try Again"), QMessageBox::AcceptRole);
    box.addButton(localized("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // The button exists only when sound settings can be opened. Without the null test, a null
    // clickedButton() would equal the null pointer and count as a request to open them.
    if (settings && box.clickedButton() == settings)
        return DictationCoordinator::MicrophoneAlertChoice::openSoundSettings;
    if (box.clickedButton() == retry)
        return DictationCoordinator::MicrophoneAlertChoice::retryRecording;
    // Whatever is neither of the two buttons above, closing the box included, ends as cancel.
    return DictationCoordinator::MicrophoneAlertChoice::cancel;
}

// Keys for this session: XTest on X11; on Wayland the desktop's portal once
// granted, XTest (reaching X11 windows alone) until then.
class SessionKeyChords final : public KeyChordPoster {
public:
    // The portal is borrowed and is null outside Wayland; m_portalKeyboard must outlive this
    // object.
    explicit SessionKeyChords(RemoteDesktopKeyboard* portal)
        : m_portal(portal)
    {
    }
    bool post(KeyChord chord) override
    {
        // The state is read for each chord, so a grant that arrives mid-session takes effect at
        // the next one without rebuilding anything.
        if (m_portal && m_portal->state() == RemoteDesktopKeyboard::State::ready)
            return m_portal->post(chord);
        return m_x11.post(chord);
    }
    // On Wayland only the portal reaches every window; on X11, XTest does.
    qsizetype typeText(const QString& text) override
    {
        // Unlike post, this asks only whether there is a portal, not whether it is ready: on
        // Wayland, text is not sent through XTest even before the grant.
        return m_portal ? m_portal->typeText(text) : m_x11.typeText(text);
    }

private:
    X11KeyChords m_x11;
    RemoteDesktopKeyboard* m_portal;
};

} // namespace

// Members are initialised in the order the class declares them, and m_hotkeyManager comes after
// m_hotkeys, so the adapter is built from the parameter and not from the member.
ApplicationDictation::ApplicationDictation(GlobalHotkeyManager& hotkeys, QObject* parent)
    : QObject(parent)
    , m_hotkeys(std::make_unique<GlobalHotkeyDictation>(hotkeys))
    , m_microphone(std::make_unique<MicrophoneRecorderDictation>(MicrophoneRecorder::shared()))
    , m_frontmost(std::make_unique<X11FrontmostApps>(Bundle::main().identifier().value_or(QString())))
    , m_speech(std::make_unique<OnDeviceDictationEngine>(OnDeviceSpeechService::shared()))
    , m_accessibility(std::make_unique<AtspiAccessibility>())
    , m_workspace(std::make_unique<X11Workspace>())
    , m_pasteboard(std::make_unique<QtPasteboard>())
    , m_cloud(std::make_unique<CloudDictationRoute>())
    , m_enhancement(std::make_unique<DictationEnhancement>())
    , m_sleepInhibitor(std::make_unique<LogindSleepInhibitor>(PowerInhibitor::shared()))
    , m_hotkeyManager(hotkeys)
{
    SettingsModel& settings = SettingsModel::shared();
    RemoteLogger& remote = RemoteLogger::shared();

    SessionDetector& session = SessionDetector::shared();
    // Read once: the choice between portals and plain X11 holds for the life of this object.
    const bool wayland = session.capabilities().kind() == SessionCapabilities::Kind::wayland;
    if (wayland) {
        // The store's callbacks capture this reference, which names the setting inside the shared
        // model and not a local, so they stay valid after the constructor returns.
        Setting<QString>& token = settings.transcription().keyboardPortalRestoreToken;
        m_portalKeyboard = std::make_unique<RemoteDesktopKeyboard>(QDBusConnection::sessionBus(),
            PortalTokenStore { [&token] { return token.value(); }, [&token](const QString& value) { token = value; } });
        // Asked for as soon as the desktop is known to offer it: the prompt
        // comes once, and later starts restore the grant without one.
        auto startWhenOffered = [this, &session] {
            // This runs at each session change as well as once directly; the idle test keeps a
            // portal that has already been started from being started again.
            if (m_portalKeyboard->state() == RemoteDesktopKeyboard::State::idle
                && session.capabilities().route(SessionCapability::synthesizedKeys) == CapabilityRoute::portal)
                m_portalKeyboard->start(session.capabilities().portalVersion(DesktopPortal::remoteDesktop));
        };
        // The portal keyboard is the context object, so the connection ends with it and the
        // callback can't run on a deleted portal.
        connect(&session, &SessionDetector::changed, m_portalKeyboard.get(), startWhenOffered);
        connect(m_portalKeyboard.get(), &RemoteDesktopKeyboard::stateChanged, &session,
            [&session](RemoteDesktopKeyboard::State state) {
                // Only ready counts as granted. A move to another state withdraws the grant, and
                // the session can then route keys differently.
                session.setPortalGranted(
                    SessionCapability::synthesizedKeys, state == RemoteDesktopKeyboard::State::ready);
            });
        // Covers a session whose portals are already known, for which no further change signal may
        // come.
        startWhenOffered();
    }
    // On X11 get() gives null here, which makes every key go through XTest.
    m_keys = std::make_unique<SessionKeyChords>(m_portalKeyboard.get());

    DictationTextDelivery::Dependencies delivery;
    delivery.accessibility = m_accessibility.get();
    delivery.workspace = m_workspace.get();
    delivery.pasteboard = m_pasteboard.get();
    delivery.keys = m_keys.get();
    // The workspace is an X11 one, and under Wayland an X11 client sees only the windows that run
    // through XWayland.
    delivery.workspaceSeesEveryWindow = !wayland;
    // Delivery lines belong to the dictation being delivered.
    delivery.logEvent = [this, &remote](const QString& message, const QMap<QString, QString>& metadata) {
        // The inserter is made after the delivery it is built on, so it is looked up at the time
        // of the call and may still be null. The shared pointer keeps the operation alive while
        // its line is logged.
        const std::shared_ptr<DictationOperation> operation = m_inserter ? m_inserter->deliveringOperation() : nullptr;
        logOperationEvent(
            remote, operation.get(), message, RemoteLogger::Level::info, RemoteLogger::Category::dictation, metadata);
    };
    m_delivery = std::make_unique<DictationTextDelivery>(std::move(delivery));
    m_inserter = std::make_unique<TextDeliveryInserter>(*m_delivery);
    m_focusedField = std::make_unique<TextDeliveryFocusedField>(*m_delivery);

    ServerDictationCloudRoute::Settings cloudSettings;
    // Evaluated on each call, so a language changed in the settings needs no rebuild of the route.
    cloudSettings.languageSetting
        = [&settings] { return std::optional<QString>(toRaw(settings.transcription().defaultLanguage.value())); };
    // Gathers the replacement text of the enabled rules afresh on each call. With "foo" to "Foo"
    // enabled and "bar" to "Bar" disabled, the list is just "Foo".
    cloudSettings.replacementTargets = [] {
        QStringList targets;
        for (const DictationReplacementRule& rule : DictationReplacementService::shared().rules()) {
            if (rule.isEnabled)
                targets << rule.to;
        }
        return targets;
    };
    m_cloudRoute = std::make_unique<ServerDictationCloudRoute>(*m_cloud, std::move(cloudSettings), remote);
    m_enhancer = std::make_unique<ServerDictationEnhancer>(
        *m_enhancement, [] { [[maybe_unused]] const auto warming = EdgeEnhancementService::shared().warmUpIfNeeded(); },
        remote);

    // These are borrowed pointers. The class declares the adapters before m_coordinator, and
    // members are destroyed in reverse, so the coordinator goes first; keep that order when adding
    // one.
    DictationCoordinator::Dependencies d;
    d.hotkeys = m_hotkeys.get();
    d.microphone = m_microphone.get();
    d.frontmost = m_frontmost.get();
    d.history = &DictationService::shared();
    d.rules = &DictationReplacementService::shared();
    d.speech = m_speech.get();
    d.focusedField = m_focusedField.get();
    d.inserter = m_inserter.get();
    d.cloudRoute = m_cloudRoute.get();
    d.enhancer = m_enhancer.get();
    d.sleepWatcher = &SleepWatcher::shared();
    d.sleepInhibitor = m_sleepInhibitor.get();
    d.overlay.showDictationHint = &settings.ui().showDictationHint;
    d.overlay.makeWindow = []() -> std::unique_ptr<DictationPillWindow> {
        // The pill's menu works on the shared settings through the shared actions.
        return std::make_unique<DictationPillPanel>(DictationPillPanel::Dependencies {});
    };
    // Read-aloud is built after the coordinator and destroyed before it, so both callbacks test
    // for null and treat a missing one as idle.
    d.isReadingAloud = [this] { return m_readAloud && m_readAloud->state() != TTSCoordinator::State::idle; };
    d.stopReadAloud = [this] {
        if (m_readAloud)
            m_readAloud->stop();
    };
    // The provider and the enhancement choice are read when asked for, not copied at start-up.
    d.dictationProvider = [&settings] { return settings.transcription().dictationProvider.value(); };
    d.llmEnhancement = [&settings] { return settings.transcription().dictationLLMEnhancement.value(); };
    d.track = [](const AnalyticEvent& event) { AnalyticsService::shared().track(event); };
    d.ownTextFocus = &ownTextFocus;
    d.accessToken = [] { return HTTPClient::shared().accessToken(); };
    d.refreshToken = []() -> QCoro::Task<> {
        QCoro::Task<> refreshing = APIService::shared().auth().refreshToken();
        co_await refreshing;
    };
    d.isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    d.microphoneAlert = &showMicrophoneAlert;
    // The sound settings are PulseAudio's volume control, when installed.
    const QString volumeControl = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    // Without the program the hook stays empty. The path is captured by value because the callback
    // outlives this constructor.
    if (!volumeControl.isEmpty())
        d.openSoundSettings = [volumeControl] {
            // A child process inherits the umask in force when it is started, so this scope has to
            // last until startDetached has returned.
            const OwnerOnlyFiles::UserUmaskScope userUmask;
            QProcess::startDetached(volumeControl, { QStringLiteral("--tab=4") });
        };
    m_coordinator = std::make_unique<DictationCoordinator>(std::move(d));

    // The hooks keep this plain pointer. That holds because m_retranscription is declared after
    // m_coordinator and so is destroyed before it.
    DictationCoordinator* coordinator = m_coordinator.get();
    HistoryRetranscription::Hooks hooks;
    hooks.removeFromHistory = [](const QString& id) { DictationService::shared().deleteRecord(QUuid::fromString(id)); };
    hooks.showError = [coordinator](const QString& message) { coordinator->overlayController().showError(message); };
    hooks.showProcessing = [coordinator] { coordinator->overlayController().showProcessing(); };
    hooks.beginTranscription
        = [coordinator](const QString& path, std::optional<RunningApplication> target, const QString& trigger) {
              // A QCoro task starts at once and runs on after its Task object is dropped, so the
              // hook returns at the first suspension and its caller gets no result.
              [[maybe_unused]] QCoro::Task<> transcribing = coordinator->beginTranscription(path, target, trigger);
          };
    m_retranscription = std::make_unique<HistoryRetranscription>(
        *m_workspace, DictationService::shared().recoveryFolder(), std::move(hooks));
    // Read-aloud shows itself in the coordinator's own overlay, so it can be built only now and
    // must be gone before the coordinator.
    TTSCoordinator::Dependencies t;
    t.overlay = &m_coordinator->overlayController();
    t.extractSelectedText = [] { return SelectedTextReader::desktop()->extract(); };
    // Asks the recorder adapter directly: dictation counts as running while the microphone
    // records, not while a finished recording is being transcribed.
    t.isDictating = [this] { return m_microphone->isRecording(); };
    t.cancelDictation = [this] { m_coordinator->cancelDictation(); };
    t.beep = [] { QApplication::beep(); };
    m_readAloud = std::make_unique<TTSCoordinator>(std::move(t));
    TTSCoordinator::setInstance(m_readAloud.get());
    // The manager belongs to the caller and this callback captures this object, so the destructor
    // has to take it back.
    m_hotkeyManager.readText = [this](const QString& text) { m_readAloud->readText(text); };
    if (wayland)
        bindPortalShortcuts(session);
    // Set last, so instance() doesn't hand out an object that is still being built.
    current() = this;
}

// Turns the portal's activated and deactivated signals into the hotkey manager's key down and key
// up, and keeps the chord offered to the desktop in step with the one set in the manager.
void ApplicationDictation::bindPortalShortcuts(SessionDetector& session)
{
    m_portalShortcuts = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
    connect(m_portalShortcuts.get(), &PortalGlobalShortcuts::stateChanged, &session,
        [&session](PortalGlobalShortcuts::State state) {
            session.setPortalGranted(SessionCapability::globalHotkeys, state == PortalGlobalShortcuts::State::bound);
        });
    connect(m_portalShortcuts.get(), &PortalGlobalShortcuts::activated, this, [this](const QString& id) {
        if (id != QLatin1String("dictation"))
            return;
        // The portal signals are not matched to a duration here, so the press time is kept until
        // the release arrives.
        m_portalPressMs = QDateTime::currentMSecsSinceEpoch();
        m_hotkeyManager.handleHotkeyDown();
    });
    connect(m_portalShortcuts.get(), &PortalGlobalShortcuts::deactivated, this, [this](const QString& id) {
        if (id != QLatin1String("dictation"))
            return;
        const qint64 held = QDateTime::currentMSecsSinceEpoch() - m_portalPressMs;
        // The threshold is in seconds and the held time in milliseconds. A threshold of 0.5 would
        // become 500: a release after 499 ms counts as a quick tap, one after 500 ms does not.
        m_hotkeyManager.handleHotkeyUp(held < qint64(GlobalHotkeyManager::quickTapThreshold * 1000));
    });
    // Bound as soon as the desktop is known to offer it; the desktop asks
    // the user once to accept or change the key.
    auto shortcuts = [this] {
        // Built from the hotkey current at each call, which lets the result be compared with the
        // last offer. Ctrl+Shift with a key passes true for control and shift and false for option
        // and command.
        const HotkeyConfig hotkey = m_hotkeyManager.currentHotkey();
        QVariantMap properties { { QStringLiteral("description"), localized("Dictation") } };
        const QString trigger = hotkey.isModifierOnly()
            ? QString()
            : PortalGlobalShortcuts::trigger(HotkeyConfig::x11Keysym(hotkey.keyCode),
                hotkey.modifiers & HotkeyConfig::control, hotkey.modifiers & HotkeyConfig::option,
                hotkey.modifiers & HotkeyConfig::shift, hotkey.modifiers & HotkeyConfig::command);
        // A chord of modifiers alone gives no trigger; the shortcut is then offered by description
        // only, with no preferred key.
        if (!trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        return QList<PortalShortcut> { PortalShortcut { QStringLiteral("dictation"), properties } };
    };
    // What the desktop was last offered: a chord set again unchanged asks nothing.
    auto offered = std::make_shared<QList<PortalShortcut>>();
    // Both callbacks outlive this function and must see the same last offer, so they share the
    // list through a shared pointer instead of each holding a copy.
    auto bindWhenOffered = [this, &session, shortcuts, offered] {
        if (m_portalShortcuts->state() != PortalGlobalShortcuts::State::idle
            || session.capabilities().route(SessionCapability::globalHotkeys) != CapabilityRoute::portal)
            return;
        // From here the deactivated signal brings the key release, so the manager is told before
        // the bind is asked for.
        m_hotkeyManager.setReleaseToldByDesktop(true);
        *offered = shortcuts();
        m_portalShortcuts->bind(*offered);
    };
    connect(&session, &SessionDetector::changed, m_portalShortcuts.get(), bindWhenOffered);
    // The portal may already be known, so the first attempt doesn't wait for a change signal.
    bindWhenOffered();
    // A chord changed in Corvane is offered to the desktop again.
    connect(&m_hotkeyManager, &GlobalHotkeyManager::currentHotkeyChanged, m_portalShortcuts.get(),
        [this, shortcuts, offered] {
            // Before the first bind there is nothing to offer again, since bindWhenOffered reads
            // the chord at that moment.
            if (m_portalShortcuts->state() != PortalGlobalShortcuts::State::bound || shortcuts() == *offered)
                return;
            *offered = shortcuts();
            m_portalShortcuts->rebind(*offered);
        });
}

// The callback into this object is removed before what it uses. Read-aloud then goes while the
// coordinator and its overlay still exist, and the coordinator's callbacks find it null from then
// on.
ApplicationDictation::~ApplicationDictation()
{
    m_hotkeyManager.readText = nullptr;
    m_readAloud.reset();
    // Clears the pointer only if it is still this object's, so another instance's entry would be
    // left alone.
    if (current() == this)
        current() = nullptr;
}

ApplicationDictation* ApplicationDictation::instance() { return current(); }

} // namespace corvane
