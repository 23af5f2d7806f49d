/*
 * Keeps one desktop-wide key grab in step with m_shortcut and turns its presses into the recording
 * coordinator's toggle(). The constructor loads the stored shortcut without registering it;
 * start() installs the press handler, and from then on registerHotkey() releases the old grab,
 * checks for conflicts, grabs again and retries a taken key by timer. A capture swaps the grab for
 * an application event filter, whose key presses replace the shortcut, set an error or end the
 * capture. When a capture ends, its flag must be cleared before registerHotkey() runs, or nothing
 * is grabbed.
 */
#include "app/screen-recording/ScreenRecordingShortcutManager.h"

#include "app/diagnostics/AppLogs.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/util/LocalizedText.h"
#include "platform/defaults/UserDefaults.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>

#include <X11/keysym.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcShortcut, "screen-recording.Shortcut")

ScreenRecordingShortcutManager*& shortcutManagerInstance()
{
    // Handed out by reference, so that shared(), setShared() and the destructor all read and write
    // this one pointer.
    static ScreenRecordingShortcutManager* instance = nullptr;
    return instance;
}

// The keysym of a key press: the one X reported, or for synthesised events
// the one of Qt's key.
unsigned long keysymOf(const QKeyEvent& event)
{
    if (event.nativeVirtualKey() != 0)
        return event.nativeVirtualKey();
    // Qt's codes for printable ASCII keys are the uppercase characters, while X names the
    // unshifted key by the lowercase one: Qt::Key_R is 0x52 and becomes 0x72, which is XK_r.
    // Digits and punctuation pass through unchanged.
    const int key = event.key();
    if (key > 0x20 && key < 0x7f)
        return QChar(key).toLower().unicode();
    // Both sets number the function keys consecutively, so the offset carries over: Key_F5 is
    // Key_F1 + 4 and gives XK_F1 + 4, which is XK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F15)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return XK_Return;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_Shift:
        return XK_Shift_L;
    case Qt::Key_Control:
        return XK_Control_L;
    case Qt::Key_Alt:
        return XK_Alt_L;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return XK_Super_L;
    case Qt::Key_Super_R:
        return XK_Super_R;
    case Qt::Key_CapsLock:
        return XK_Caps_Lock;
    default:
        return 0;
    }
}

// Translates Qt's modifier flags into the bits HotkeyConfig stores. Alt becomes option and Super,
// which Qt calls Meta here, becomes command; other flags, such as the keypad's, are dropped.
std::uint64_t storedModifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= HotkeyConfig::shift;
    if (modifiers & Qt::ControlModifier)
        bits |= HotkeyConfig::control;
    if (modifiers & Qt::AltModifier)
        bits |= HotkeyConfig::option;
    if (modifiers & Qt::MetaModifier)
        bits |= HotkeyConfig::command;
    return bits;
}

// Keys that only shape a chord (X sends presses for them, as no key-down
// monitor elsewhere would).
bool isChordModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

ScreenRecordingShortcutManager::ScreenRecordingShortcutManager(QObject* parent)
    : ScreenRecordingShortcutManager(Dependencies {}, parent)
{
}

// m_hotKeys refers either to the injected object or to *m_ownHotKeys, so m_ownHotKeys has to stay
// declared before it in the class: members are initialised in declaration order. m_shortcut starts
// as the default and is replaced below only by a usable stored value.
ScreenRecordingShortcutManager::ScreenRecordingShortcutManager(Dependencies d, QObject* parent)
    : QObject(parent)
    , m_defaults(d.defaults ? *d.defaults : UserDefaults::standard())
    , m_log(d.log.log ? d.log : RemoteLogSink::shared())
    , m_hotkeys(d.hotkeys)
    , m_coordinator(d.coordinator)
    , m_ownHotKeys(d.hotKeys ? nullptr : std::make_unique<X11HotKeys>(d.displayName))
    , m_hotKeys(d.hotKeys ? *d.hotKeys : *m_ownHotKeys)
    , m_hostedByTestRunner(d.hostedByTestRunner.value_or(isRunningUnderTests()))
    , m_screenshotMode(d.screenshotMode.value_or(isScreenshotMode()))
    , m_usageRunID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_shortcut(defaultShortcut())
{
    // A refused stored value stays where it is until a capture or a reset
    // replaces it.
    if (const auto data = m_defaults.data(QString::fromLatin1(defaultsKey))) {
        // The stored value has to pass the same two checks as a captured key: not a refused key
        // code, and at least one of Ctrl, Alt or Super.
        const std::optional<HotkeyConfig> stored = HotkeyConfig::decode(*data);
        if (stored && !isRefusedKeyCode(stored->keyCode) && hasRealModifier(stored->modifiers))
            m_shortcut = *stored;
        else
            qCInfo(lcShortcut, "Stored screen recording shortcut not usable; the default applies");
    }
    // Single shot, because registerHotkey() itself starts the next wait, with a length that
    // depends on the attempts so far.
    m_retryTaken.setSingleShot(true);
    connect(&m_retryTaken, &QTimer::timeout, this, &ScreenRecordingShortcutManager::registerHotkey);
}

// Gives back what reaches outside the object: the application's event filter, the signal
// connections and the key grab. The shared pointer is cleared only if it still points here, so
// destroying a replaced manager leaves its successor in place.
ScreenRecordingShortcutManager::~ScreenRecordingShortcutManager()
{
    removeCaptureMonitor();
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    unregisterShortcut();
    if (shortcutManagerInstance() == this)
        shortcutManagerInstance() = nullptr;
}

ScreenRecordingShortcutManager& ScreenRecordingShortcutManager::shared()
{
    auto& instance = shortcutManagerInstance();
    if (!instance)
        instance = new ScreenRecordingShortcutManager;
    return *instance;
}

void ScreenRecordingShortcutManager::setShared(ScreenRecordingShortcutManager* manager)
{
    // Takes no ownership: the manager that was set before is not deleted here.
    shortcutManagerInstance() = manager;
}

HotkeyConfig ScreenRecordingShortcutManager::defaultShortcut()
{
    return { 15, HotkeyConfig::control | HotkeyConfig::shift | HotkeyConfig::command, DictationHotkeyMode::tapOrHold };
}

bool ScreenRecordingShortcutManager::isRefusedKeyCode(std::uint16_t keyCode)
{
    // Refuses 53 and the range 54 to 63 except 57. So 56 is refused, while 57 (Caps Lock) and 64
    // pass.
    return keyCode == escapeKeyCode || (keyCode >= 54 && keyCode <= 63 && keyCode != 57);
}

QString ScreenRecordingShortcutManager::unavailableMessage()
{
    return localizedKey("screen_recording.shortcut_unavailable",
        "This shortcut is not available. Another application may already use it.");
}

QString ScreenRecordingShortcutManager::conflictMessage()
{
    return localizedKey(
        "screen_recording.shortcut_conflict", "This shortcut is already used by the dictation or read-aloud hotkey.");
}

QString ScreenRecordingShortcutManager::modifierRequiredMessage()
{
    return localizedKey("screen_recording.shortcut_modifier_required",
        "Use a shortcut with Ctrl, Alt or Super and a key that is not a modifier.");
}

// MARK: - Published values

void ScreenRecordingShortcutManager::setShortcut(const HotkeyConfig& shortcut)
{
    // An equal value emits nothing, so changed() means a real change. This setter neither stores
    // nor grabs the shortcut; its callers do both.
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT changed();
}

void ScreenRecordingShortcutManager::setCapturingShortcut(bool capturing)
{
    if (m_isCapturingShortcut == capturing)
        return;
    m_isCapturingShortcut = capturing;
    Q_EMIT changed();
}

void ScreenRecordingShortcutManager::setRegistrationError(std::optional<QString> error)
{
    if (m_registrationError == error)
        return;
    m_registrationError = std::move(error);
    Q_EMIT changed();
}

// MARK: - Registration

void ScreenRecordingShortcutManager::start()
{
    if (m_isStarted || m_hostedByTestRunner)
        return;
    m_isStarted = true;
    // The hot key object may be injected and outlive this manager, and the handler is not removed
    // in the destructor. The guarded pointer makes a late press return false instead of reaching a
    // destroyed object.
    QPointer<ScreenRecordingShortcutManager> self(this);
    const bool installed = m_handlerInstalled
        || m_hotKeys.installEventHandler(
            [self](const X11HotKeys::Identity& identity) { return self && self->handleHotKeyPress(identity); });
    if (!installed) {
        // Taken back so that a later start(), such as the one in beginShortcutCapture(), can try
        // the installation again.
        m_isStarted = false;
        setRegistrationError(unavailableMessage());
        if (!m_screenshotMode) {
            // No connection means no X error either.
            QMap<QString, QString> fields
                = FeatureUsageEvent::errorFields(QString::fromLatin1(X11HotKeys::errorDomain), 0);
            fields.insert(QStringLiteral("reason"), QStringLiteral("event_handler"));
            report(QStringLiteral("shortcut_registration_failed"), QStringLiteral("blocked"), fields);
        }
        return;
    }
    m_handlerInstalled = true;
    registerHotkey();

    // A change of the other hotkeys can make or end a conflict.
    const auto reRegister = [this] { QTimer::singleShot(0, this, [this] { registerHotkey(); }); };
    // Both signals only queue registerHotkey(), so it runs from the event loop and reads the other
    // hotkeys after the emitting code has returned.
    if (m_hotkeys) {
        m_subscriptions << connect(m_hotkeys, &GlobalHotkeyManager::currentHotkeyChanged, this, reRegister);
        m_subscriptions << connect(m_hotkeys, &GlobalHotkeyManager::ttsHotkeyChanged, this, reRegister);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_subscriptions << connect(
            app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                // Once the application loses focus its filter no longer gets the user's keys, so
                // the capture ends there and the previous shortcut and the dictation listener come
                // back.
                if (state != Qt::ApplicationActive && m_isCapturingShortcut)
                    endShortcutCapture();
            });
    }
}

bool ScreenRecordingShortcutManager::conflicts(const HotkeyConfig& candidate) const
{
    // Also the case after the hotkey manager is destroyed, since m_hotkeys is a guarded pointer.
    if (!m_hotkeys)
        return false;
    return candidate.conflictsWith(m_hotkeys->currentHotkey()) || candidate.conflictsWith(m_hotkeys->ttsHotkey());
}

// Overwrites m_hotkeyRef on success, so callers release the old grab first; otherwise its
// reference would be lost and it could not be released. On an error m_hotkeyRef stays as it was.
int ScreenRecordingShortcutManager::registerShortcut(const HotkeyConfig& shortcut)
{
    X11HotKeys::Ref ref = 0;
    const int error = m_hotKeys.registerHotKey(HotkeyConfig::x11Keysym(shortcut.keyCode),
        HotkeyConfig::x11ModifierMask(shortcut.modifiers), hotKeyIdentity, ref);
    if (error == 0)
        m_hotkeyRef = ref;
    return error;
}

void ScreenRecordingShortcutManager::unregisterShortcut()
{
    if (!m_hotkeyRef)
        return;
    m_hotKeys.unregisterHotKey(*m_hotkeyRef);
    m_hotkeyRef.reset();
}

void ScreenRecordingShortcutManager::registerHotkey()
{
    // Asked again below while the key stays taken.
    const bool retrying = std::exchange(m_retryingTaken, false);
    m_retryTaken.stop();
    // Released before any check, so that a capture or a conflict leaves no grab behind and a
    // repeated call never holds two.
    unregisterShortcut();
    // A retry that was pending when a capture began ends here. The retry flag is already cleared,
    // so the call after the capture counts as a first attempt and reports a failure again.
    if (m_isCapturingShortcut || !m_handlerInstalled || !m_isStarted)
        return;
    if (conflicts(m_shortcut)) {
        setRegistrationError(conflictMessage());
        report(QStringLiteral("shortcut_registration_failed"), QStringLiteral("blocked"),
            { { QStringLiteral("reason"), QStringLiteral("binding_conflict") } });
        return;
    }
    const int error = registerShortcut(m_shortcut);
    if (error == 0) {
        if (retrying)
            qCInfo(lcShortcut, "Screen recording shortcut taken now that it is free");
        setRegistrationError(std::nullopt);
        report(QStringLiteral("shortcut_registered"), QStringLiteral("success"), {});
        return;
    }
    setRegistrationError(unavailableMessage());
    if (error == X11HotKeys::keyTakenError) {
        // Every second for a minute (an earlier process ending), then more
        // calmly (another program that keeps the key).
        m_takenAttempts = retrying ? m_takenAttempts + 1 : 0;
        // Tells the next call, from the timer or from elsewhere, that it continues this series;
        // that call takes the flag back at once.
        m_retryingTaken = true;
        // The first failure sets the count to 0 and each failed retry adds one. Counts 0 to 59
        // wait 1000 ms each, a minute in all; from 60 on the wait is 5000 ms.
        m_retryTaken.start(m_takenAttempts < 60 ? retryTakenMs : 5 * retryTakenMs);
        // Reported once, not at every attempt.
        if (retrying)
            return;
    }
    QMap<QString, QString> fields = FeatureUsageEvent::errorFields(QString::fromLatin1(X11HotKeys::errorDomain), error);
    fields.insert(QStringLiteral("reason"), QStringLiteral("register_hotkey"));
    report(QStringLiteral("shortcut_registration_failed"), QStringLiteral("blocked"), fields);
}

bool ScreenRecordingShortcutManager::handleHotKeyPress(const X11HotKeys::Identity& identity)
{
    if (identity != hotKeyIdentity)
        return false;
    // Queued, so that the toggle runs from the event loop and not inside the hot key callback.
    // With this object as context the call is dropped if the manager is destroyed first.
    QTimer::singleShot(0, this, [this] {
        ScreenAreaRecordingCoordinator& coordinator
            = m_coordinator ? *m_coordinator : ScreenAreaRecordingCoordinator::shared();
        coordinator.toggle();
    });
    return true;
}

void ScreenRecordingShortcutManager::report(
    const QString& event, const QString& result, const QMap<QString, QString>& fields)
{
    if (m_screenshotMode || m_hostedByTestRunner)
        return;
    const FeatureUsageEvent usage(FeatureUsageEvent::Feature::screenRecording, event, m_usageRunID,
        QStringLiteral("global_shortcut"), QStringLiteral("shortcut_registration"), result, std::nullopt, fields);
    m_log.write(QStringLiteral("Feature usage"), usage.logLevel(), RemoteLogger::Category::general, usage.logFields());
}

// MARK: - Capture

void ScreenRecordingShortcutManager::beginShortcutCapture()
{
    if (m_isCapturingShortcut)
        return;
    // May be the first start and grab the stored shortcut; the release below undoes that for the
    // length of the capture.
    start();
    setCapturingShortcut(true);
    setRegistrationError(std::nullopt);
    // The old shortcut must not fire while the user tries keys.
    unregisterShortcut();
    if (m_hotkeys) {
        m_hotkeys->setPendingModifierHotkey(std::nullopt);
        m_hotkeys->setIsRecordingHotkey(false);
        m_hotkeys->setIsRecordingTtsHotkey(false);
        // Pressing the dictation hotkey now must not start a dictation.
        m_wasDictationListening = m_hotkeys->isListening();
        // The state was remembered before this stop, so the end of the capture restarts the
        // listener only if it was running.
        if (m_wasDictationListening)
            m_hotkeys->stopListening();
    }
    if (!m_captureMonitor) {
        // Installed on the application object, the filter sees key events before the window or
        // widget they are meant for. m_captureMonitor records that, so it is installed and removed
        // once per capture.
        QCoreApplication::instance()->installEventFilter(this);
        m_captureMonitor = true;
    }
}

void ScreenRecordingShortcutManager::removeCaptureMonitor()
{
    if (!m_captureMonitor)
        return;
    m_captureMonitor = false;
    // The application object can already be gone when a manager is destroyed late in shutdown.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ScreenRecordingShortcutManager::resumeDictationListener()
{
    if (!m_wasDictationListening)
        return;
    // Cleared first, so one capture resumes the listener at most once.
    m_wasDictationListening = false;
    if (m_hotkeys)
        m_hotkeys->ensureListening(QString::fromLatin1(resumeReason));
}

bool ScreenRecordingShortcutManager::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_captureMonitor)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so that the window's own shortcuts let the press through.
        event->accept();
        return true;
    }
    // Releases and all other events go on to their targets; during a capture every key press is
    // swallowed, also one that is refused.
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    key->accept();
    // Ctrl+Alt+R arrives as three presses. The first two stop here, and the press of R goes on
    // with both modifiers in its flags.
    if (isChordModifierKey(key->key()))
        return true;
    const std::optional<std::uint16_t> code = HotkeyConfig::keyCodeForX11Keysym(keysymOf(*key));
    if (!code) {
        if (!key->isAutoRepeat())
            setRegistrationError(unavailableMessage());
        return true;
    }
    return handleCaptureKeyPress(*code, storedModifiers(key->modifiers()), key->isAutoRepeat());
}

// Decides what one press does to the capture. A refused key or a conflict sets a message and
// leaves the capture running for another try; Escape ends it, and an acceptable chord is applied.
bool ScreenRecordingShortcutManager::handleCaptureKeyPress(
    std::uint16_t keyCode, std::uint64_t modifiers, bool isRepeat)
{
    if (isRepeat)
        return true;
    // Tested before the refused keys, which include Escape: the other way round, it would show a
    // message instead of ending the capture. Modifiers held with it make no difference.
    if (keyCode == escapeKeyCode) {
        endShortcutCapture();
        return true;
    }
    // Shift+R fails here: Shift is the bit 0x20000, which realModifierMask (0x1C0000) leaves out,
    // so the test gives 0.
    if (isRefusedKeyCode(keyCode) || !hasRealModifier(modifiers)) {
        setRegistrationError(modifierRequiredMessage());
        return true;
    }
    const HotkeyConfig candidate { keyCode, modifiers & capturedModifierMask, DictationHotkeyMode::tapOrHold };
    if (conflicts(candidate)) {
        setRegistrationError(conflictMessage());
        return true;
    }
    applyCapturedShortcut(candidate);
    return true;
}

// Ends the capture by trying to grab the candidate. It becomes the shortcut and is stored only
// once the grab has succeeded, so a refused one does not return at the next launch.
void ScreenRecordingShortcutManager::applyCapturedShortcut(const HotkeyConfig& candidate)
{
    const HotkeyConfig previous = m_shortcut;
    removeCaptureMonitor();
    // Has to come before the registerHotkey() in the failure branch, which grabs nothing while the
    // capture flag is set.
    setCapturingShortcut(false);
    unregisterShortcut();
    const int error = registerShortcut(candidate);
    if (error == 0) {
        setShortcut(candidate);
        m_defaults.setData(QString::fromLatin1(defaultsKey), candidate.encode());
        setRegistrationError(std::nullopt);
    } else {
        qCInfo(lcShortcut, "Captured screen recording shortcut refused (X error %d); the previous one stays", error);
        setShortcut(previous);
        // Goes through the full path, so a previous shortcut that is now taken is retried by
        // timer. Success clears the error, which is why the message is set after this call.
        registerHotkey();
        // Told even when the previous shortcut came back.
        setRegistrationError(unavailableMessage());
    }
    resumeDictationListener();
}

// Ends a capture without a new shortcut, after Escape, a loss of focus or a reset. m_shortcut was
// not touched, so registerHotkey() brings the old one back. Without a capture it does nothing.
void ScreenRecordingShortcutManager::endShortcutCapture()
{
    if (!m_isCapturingShortcut)
        return;
    removeCaptureMonitor();
    setCapturingShortcut(false);
    registerHotkey();
    resumeDictationListener();
}

void ScreenRecordingShortcutManager::resetShortcut()
{
    // Ended properly first, so that the event filter goes and the dictation listener resumes; the
    // old shortcut this grabs again is released just below.
    if (m_isCapturingShortcut)
        endShortcutCapture();
    unregisterShortcut();
    setShortcut(defaultShortcut());
    // Removed instead of overwritten: with nothing stored, the constructor keeps
    // defaultShortcut(). The default becomes the shortcut even if the registration below fails,
    // and the error then says why it does not work.
    m_defaults.remove(QString::fromLatin1(defaultsKey));
    registerHotkey();
}

} // namespace corvane
