#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/hotkeys/HotkeyConfig.h"
#include "platform/x11/X11HotKeys.h"

#include <QByteArray>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvane {

class GlobalHotkeyManager;
class ScreenAreaRecordingCoordinator;
class UserDefaults;

// The system-wide shortcut that starts and stops a screen recording from any
// application: a hot key grabbed on the desktop whose presses call the
// coordinator's `toggle()`. The settings capture a new one; shortcuts
// without Ctrl, Alt or Super, and those of the dictation or read-aloud
// hotkey, are refused. Registration outcomes are feature-usage records.
// Main thread; one shared instance for the process.
class ScreenRecordingShortcutManager : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The dictation and read-aloud hotkeys; without one nothing conflicts.
        GlobalHotkeyManager* hotkeys = nullptr;
        UserDefaults* defaults = nullptr; // standard when null
        RemoteLogSink log; // the shared remote logger when empty
        // Who toggles on a press; the shared coordinator (looked up at each
        // press) when null.
        ScreenAreaRecordingCoordinator* coordinator = nullptr;
        // The desktop's hot keys; this manager's own on `displayName` when null.
        X11HotKeys* hotKeys = nullptr;
        QByteArray displayName; // $DISPLAY when empty
        // Inside a test program nothing starts and nothing is reported.
        std::optional<bool> hostedByTestRunner;
        // With "-screenshots" nothing is reported.
        std::optional<bool> screenshotMode;
    };

    static constexpr const char* defaultsKey = "io.velbor.corvane.screenRecording.shortcut";
    static constexpr X11HotKeys::Identity hotKeyIdentity { X11HotKeys::fourCharCode("CVSR"), 1 };
    // Ctrl, Alt or Super: Shift alone is not enough.
    static constexpr std::uint64_t realModifierMask = 0x1C0000;
    // What a captured shortcut keeps: Shift, Ctrl, Alt and Super.
    static constexpr std::uint64_t capturedModifierMask = 0x1E0000;
    static constexpr std::uint16_t escapeKeyCode = 53;
    static constexpr const char* resumeReason = "screen recording shortcut configured";
    static constexpr int retryTakenMs = 1000;

    explicit ScreenRecordingShortcutManager(QObject* parent = nullptr);
    explicit ScreenRecordingShortcutManager(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenRecordingShortcutManager() override;

    static ScreenRecordingShortcutManager& shared();
    // Replaces the shared instance (start-up, tests); null lets the next use
    // make a default one.
    static void setShared(ScreenRecordingShortcutManager* manager);

    // Ctrl+Shift+Super+R, tap or hold.
    static HotkeyConfig defaultShortcut();
    // Escape and the modifier keys; Caps Lock is an ordinary key here.
    static bool isRefusedKeyCode(std::uint16_t keyCode);
    static bool hasRealModifier(std::uint64_t modifiers) { return (modifiers & realModifierMask) != 0; }

    // Published.
    const QString& usageRunID() const { return m_usageRunID; }
    const HotkeyConfig& shortcut() const { return m_shortcut; }
    // The shortcut as every hotkey is shown ("Ctrl+Shift+Super+R").
    QString shortcutDisplayText() const { return m_shortcut.displayString(); }
    bool isCapturingShortcut() const { return m_isCapturingShortcut; }
    // The message of the last failure; none while the shortcut works.
    const std::optional<QString>& registrationError() const { return m_registrationError; }

    // Installs the press handler, registers the shortcut and follows the
    // other hotkeys and the application's focus; once. Nothing inside a test
    // program.
    void start();
    void beginShortcutCapture();
    void endShortcutCapture();
    void resetShortcut();
    void registerHotkey();

    bool isStarted() const { return m_isStarted; }
    bool isRegistered() const { return m_hotkeyRef.has_value(); }

    // The localized failure messages.
    static QString unavailableMessage();
    static QString conflictMessage();
    static QString modifierRequiredMessage();

Q_SIGNALS:
    // Any published value changed.
    void changed();

protected:
    void setShortcut(const HotkeyConfig& shortcut);
    void setCapturingShortcut(bool capturing);
    void setRegistrationError(std::optional<QString> error);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True: the key press is the capture's (swallowed).
    bool handleCaptureKeyPress(std::uint16_t keyCode, std::uint64_t modifiers, bool isRepeat);
    void applyCapturedShortcut(const HotkeyConfig& candidate);
    bool conflicts(const HotkeyConfig& candidate) const;
    // 0, or the X error of the refusal.
    int registerShortcut(const HotkeyConfig& shortcut);
    void unregisterShortcut();
    void removeCaptureMonitor();
    void resumeDictationListener();
    bool handleHotKeyPress(const X11HotKeys::Identity& identity);
    void report(const QString& event, const QString& result, const QMap<QString, QString>& fields);

    UserDefaults& m_defaults;
    RemoteLogSink m_log;
    QPointer<GlobalHotkeyManager> m_hotkeys;
    QPointer<ScreenAreaRecordingCoordinator> m_coordinator;
    std::unique_ptr<X11HotKeys> m_ownHotKeys;
    X11HotKeys& m_hotKeys;
    bool m_hostedByTestRunner;
    bool m_screenshotMode;

    QString m_usageRunID;
    HotkeyConfig m_shortcut;
    bool m_isCapturingShortcut = false;
    std::optional<QString> m_registrationError;
    std::optional<X11HotKeys::Ref> m_hotkeyRef;
    bool m_handlerInstalled = false;
    bool m_captureMonitor = false;
    bool m_wasDictationListening = false;
    bool m_isStarted = false;
    QList<QMetaObject::Connection> m_subscriptions;
    // A key another program holds (an earlier Corvane that has not ended
    // yet) is asked for again until it is free.
    QTimer m_retryTaken;
    bool m_retryingTaken = false;
    int m_takenAttempts = 0;
};

} // namespace corvane
