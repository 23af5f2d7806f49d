#pragma once

#include "app/hotkeys/DictationHoldStateMachine.h"
#include "app/hotkeys/HotkeyConfig.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "core/async/Clock.h"
#include "platform/x11/KeyboardTap.h"

#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class LogitechFunctionKeyMonitor;
class RemoteLogger;
class SessionEvents;
class UserDefaults;

// One keyboard event as the hotkeys read it: stored key codes and modifier
// bits (HotkeyConfig's), whatever desktop produced it.
struct HotkeyKeyEvent {
    enum Type : int { keyDown = 10, keyUp = 11, flagsChanged = 12 };
    Type type = keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    bool isRepeat = false;

    // A key this desktop has no stored code for.
    static constexpr std::uint16_t unknownKey = 0xFFFF;
    static HotkeyKeyEvent fromTap(const KeyboardTapEvent& event);
};

// Where the read-aloud hotkey finds its text. Nothing here posts a key or
// writes the clipboard.
class SelectionSource {
public:
    virtual ~SelectionSource() = default;
    // The focused element's selection through accessibility, waiting at most
    // `timeoutMs`; nothing on any failure. Called off the main thread.
    virtual std::optional<QString> focusedElementSelectedText(int timeoutMs) = 0;
    // The X selection (what is highlighted now). Main thread.
    virtual QString primarySelection() = 0;
    // The clipboard's current text. Main thread.
    virtual QString clipboardText() = 0;
};

// The owner of the dictation and read-aloud hotkeys: their stored values,
// the listener that hears them in every application (a keyboard tap that
// grabs the two combinations, or a plain listener when it cannot), its
// recovery, and the press logic that turns presses and releases into
// start, stop and cancel requests. Main thread; `processKeyEvent` runs on
// the tap's thread and only reads the lock-guarded copies.
class GlobalHotkeyManager final : public HotkeyManaging {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(bool isHotkeyHeld READ isHotkeyHeld NOTIFY isHotkeyHeldChanged)
    Q_PROPERTY(bool hasAccessibilityTrust READ hasAccessibilityTrust NOTIFY hasAccessibilityTrustChanged)
    Q_PROPERTY(bool hotkeyNeedsInputMonitoring READ hotkeyNeedsInputMonitoring NOTIFY hotkeyNeedsInputMonitoringChanged)
    Q_PROPERTY(bool isRecordingHotkey READ isRecordingHotkey WRITE setIsRecordingHotkey NOTIFY isRecordingHotkeyChanged)
    Q_PROPERTY(bool isRecordingTtsHotkey READ isRecordingTtsHotkey WRITE setIsRecordingTtsHotkey NOTIFY
            isRecordingTtsHotkeyChanged)

public:
    struct Dependencies {
        KeyboardSystem* keyboard = nullptr; // default: X11 on $DISPLAY
        Clock* clock = nullptr; // default: the system clock
        RemoteLogger* remoteLogger = nullptr; // default: the shared logger
        UserDefaults* defaults = nullptr; // default: the standard defaults
        SessionEvents* session = nullptr; // default: logind and the screen saver
        SelectionSource* selection = nullptr; // default: the X selection and the clipboard
        // The executable whose build id stands for the code signature.
        QString executablePath; // default: this process's
        // Where Logitech keyboards are looked for ("/sys/class/hidraw", "/dev").
        QString hidrawClassFolder;
        QString deviceFolder;
    };

    static constexpr std::uint16_t escapeKeyCode = 53;
    static constexpr std::uint64_t modifierMask = 0x1E0000;
    static constexpr double quickTapThreshold = 0.7;
    static constexpr double hotkeyActionCooldown = 0.5;
    static constexpr qint64 watchdogIntervalMs = 300;
    static constexpr qint64 modifierActivationDelayMs = 200;
    static constexpr qint64 healthIntervalMs = 5000;
    static constexpr int maxRetryAttempts = 8;
    static constexpr int selectionTimeoutMs = 500;
    static constexpr const char* codeSignatureKey = "io.velbor.corvane.codeSignatureRequirement";

    explicit GlobalHotkeyManager(Dependencies dependencies, QObject* parent = nullptr);
    ~GlobalHotkeyManager() override;

    // HotkeyManaging.
    void refreshPermissionStatus() override;
    bool hasAccessibilityPermission() const override { return m_hasAccessibilityPermission; }
    bool validateCurrentHotkey() override;
    void ensureListening(const QString& reason) override;
    bool needsPermissionReset() const override { return m_needsPermissionReset; }
    void setNeedsPermissionReset(bool value) override;
    void openPermissionSettings() override;
    QString currentHotkeyDisplayString() const override { return m_currentHotkey.displayString(); }

    // Published state.
    bool isListening() const { return m_isListening; }
    bool isHotkeyHeld() const { return m_isHotkeyHeld; }
    bool hasAccessibilityTrust() const { return m_hasAccessibilityTrust; }
    bool hotkeyNeedsInputMonitoring() const { return m_hotkeyNeedsInputMonitoring; }
    HotkeyConfig currentHotkey() const { return m_currentHotkey; }
    void setCurrentHotkey(const HotkeyConfig& hotkey);
    HotkeyConfig ttsHotkey() const { return m_ttsHotkey; }
    void setTtsHotkey(const HotkeyConfig& hotkey);
    bool isRecordingHotkey() const { return m_isRecordingHotkey; }
    void setIsRecordingHotkey(bool value);
    bool isRecordingTtsHotkey() const { return m_isRecordingTtsHotkey; }
    void setIsRecordingTtsHotkey(bool value);
    // A modifier-only hotkey capture under way; none drops it.
    const std::optional<HotkeyConfig>& pendingModifierHotkey() const { return m_pendingModifierHotkey; }
    void setPendingModifierHotkey(std::optional<HotkeyConfig> hotkey) { m_pendingModifierHotkey = hotkey; }

    // Requests to the dictation engine, on the main thread; unset ones are skipped.
    std::function<void()> onRecordingStart;
    std::function<void()> onRecordingStop;
    std::function<void()> onRecordingCancel;
    std::function<void(const QString& episodeId, const QString& outcome)> onWatchdogRecovery;
    // Reads text aloud (the read-aloud coordinator's `readText`).
    std::function<void(const QString& text)> readText;

    // Called by the dictation engine and the meeting recorder whenever they
    // end a dictation by other means; `cancelled` false only for sleep.
    void resetHoldState(bool cancelled);
    void beginHotkeyRecording();

    // The listener.
    void startListening();
    void stopListening();
    void restartListening();
    bool isTapHealthy() const;
    bool hasFallbackMonitors() const { return m_fallback != nullptr; }
    // True when the code's build differs from the one seen at the last launch.
    bool checkCodeSignatureChange();

    // The matcher; any thread. True: the event is the hotkeys' own.
    bool processKeyEvent(const HotkeyKeyEvent& event);

    // The desktop's global shortcuts tell presses and releases (through
    // handleHotkeyDown and handleHotkeyUp): no watchdog second-guesses a
    // release from the keys the X server sees.
    void setReleaseToldByDesktop(bool told) { m_releaseToldByDesktop = told; }

    // Press logic, main thread (the matcher's tasks call these).
    void handleHotkeyDown();
    void handleHotkeyUp(bool isQuickTap);
    void handleModifierRelease(std::uint64_t modifiers, bool isQuickTap);
    void handleModifierFlagsChanged(std::uint16_t keyCode, std::uint64_t modifiers, bool fromTap);
    void applyHoldEvent(DictationHoldStateMachine::Event event);
    void cancelModifierChord();
    void captureModifierHotkey(std::uint16_t keyCode, std::uint64_t modifiers);
    bool conflictsWithTtsHotkey(std::uint16_t keyCode, std::uint64_t modifiers) const;
    void handleLogitechFunctionChange(bool pressed);

    // Fallback path, main thread.
    void handleFallbackKeyDown(const HotkeyKeyEvent& event);
    void handleFallbackKeyUp(const HotkeyKeyEvent& event, bool paired);
    void handleFallbackFlagsChanged(const HotkeyKeyEvent& event);
    bool shouldForwardFallbackKeyDown(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat) const;
    bool shouldForwardFallbackKeyUp(std::uint16_t keyCode) const;
    bool shouldForwardFallbackFlagsChanged() const;

    // Recovery, main thread; normally driven by timers and session events.
    void checkTapHealth();
    void retryTapCreation();
    void heldKeyWatchdogTick();
    void handleSystemWillSleep();
    void handleSystemDidWake();
    void handleSessionBecameActive();
    void handleScreenUnlocked();

    // For tests and the diagnostics screen.
    DictationHoldStateMachine::State holdState() const { return m_holdStateMachine.state; }
    bool isToggledOn() const { return m_isToggledOn; }
    int tapRetryAttempt() const { return m_tapRetryAttempt; }
    bool hasTapRetryTimer() const { return m_tapRetryTimer.id.has_value(); }
    bool hasPermissionTimer() const { return m_permissionTimer.id.has_value(); }
    bool hasHeldKeyWatchdog() const { return m_heldKeyWatchdog.id.has_value(); }
    int zombieRestartCount() const { return m_zombieRestartCount; }
    void setZombieRestartCountForTesting(int count) { m_zombieRestartCount = count; }
    qint64 healthIntervalMsForTesting() const { return m_tapHealthTimer.intervalMs; }
    KeyboardTap* eventTapForTesting() const { return m_eventTap.get(); }
    LogitechFunctionKeyMonitor& logitechFunctionKeyMonitor();
    // The grabs the tap holds now.
    QList<KeyboardGrab> desiredGrabs() const;

Q_SIGNALS:
    void isListeningChanged(bool listening);
    void isHotkeyHeldChanged(bool held);
    void hasAccessibilityTrustChanged(bool trusted);
    void hotkeyNeedsInputMonitoringChanged(bool needed);
    void currentHotkeyChanged();
    void ttsHotkeyChanged();
    void isRecordingHotkeyChanged(bool recording);
    void isRecordingTtsHotkeyChanged(bool recording);

private:
    // A clock timer; a repeating one schedules itself again after each tick.
    struct Timer {
        std::optional<Clock::TimerId> id;
        qint64 intervalMs = 0;
        quint64 generation = 0;
    };
    struct Cached {
        std::uint16_t keyCode = 49;
        std::uint64_t modifiers = HotkeyConfig::option;
        DictationHotkeyMode mode = DictationHotkeyMode::tapOrHold;
        bool isRecordingHotkey = false;
        bool isHotkeyHeld = false;
        // A press of the dictation hotkey went to the press logic and its
        // release has not yet: that release goes there too, whatever the
        // modifiers are by then, so every press is paired with its release.
        bool hotkeyPressPending = false;
        std::uint16_t ttsKeyCode = 15;
        std::uint64_t ttsModifiers = HotkeyConfig::option;
        bool isRecordingTtsHotkey = false;
        bool logitechFunctionHeld = false;
        std::optional<double> lastHotkeyActionTime;
        std::optional<double> pressTime;
        std::optional<double> lastTapCallbackTime;
    };

    double now() const;
    bool isHoldStyle() const;
    void post(std::function<void()> task);
    void setCachedHeld(bool held);
    bool cachedHeld() const;
    // Stores a published flag and tells its observers when it changed.
    template <typename Signal> void publish(bool& field, bool value, Signal changed);
    void publishHeld(bool held);
    void setListening(bool value);
    void setHotkeyNeedsInputMonitoring(bool value);
    void setHasAccessibilityPermission(bool value);
    void setHasAccessibilityTrust(bool value);

    void scheduleTimer(Timer& timer, qint64 intervalMs, bool repeats, void (GlobalHotkeyManager::*action)());
    void invalidate(Timer& timer);

    void startHeldKeyWatchdog();
    void stopHeldKeyWatchdog();
    void recoverMissedRelease(const QString& episodeId);
    void activateModifierHotkey();
    void cancelModifierActivation();
    void saveHotkey();
    void saveTtsHotkey();
    void copyHotkeyToCache();
    void endCapture();
    void updateGrabs();

    bool checkQuickTap();
    void setPressTime();
    void runReadAloudHotkey();

    void handleTapEvent(const KeyboardTapEvent& event);
    void handleFallbackEvent(const KeyboardTapEvent& event);
    void releaseHotkeyAfterTapDisabled();
    void installFallbackMonitors();
    void handleTapRecovered(int count);
    void registerSleepWakeObservers();
    void removeSleepWakeObservers();
    void handleSessionResumed(const QString& reason);
    // A fresh listener with clean health counters, after a wake or a return.
    void restartAfterResume();
    void requestAccessibilityTrust();
    void startPermissionPolling();
    void handlePermissionPoll();
    bool secureInputEnabled() const { return false; } // X11 has no secure keyboard input

    // Declared before the reference so that it exists when the reference is bound to it.
    std::unique_ptr<KeyboardSystem> m_ownKeyboard;
    KeyboardSystem& m_keyboard;
    Clock& m_clock;
    RemoteLogger& m_remote;
    UserDefaults& m_defaults;
    SessionEvents* m_session;
    SelectionSource* m_selection;
    QString m_executablePath;
    QString m_hidrawClassFolder;
    QString m_deviceFolder;
    std::unique_ptr<SessionEvents> m_ownSession;
    std::unique_ptr<SelectionSource> m_ownSelection;
    // Selection reads run here, so the manager can wait for them before the
    // source they read from goes away.
    QThreadPool m_selectionReads;

    // Published.
    bool m_isListening = false;
    bool m_hasAccessibilityPermission = false;
    bool m_isHotkeyHeld = false;
    bool m_needsPermissionReset = false;
    bool m_hasAccessibilityTrust = false;
    bool m_didPromptForAccessibilityTrust = false;
    bool m_hotkeyNeedsInputMonitoring = false;
    HotkeyConfig m_currentHotkey;
    bool m_isRecordingHotkey = false;
    HotkeyConfig m_ttsHotkey = HotkeyConfig::defaultReadAloud();
    bool m_isRecordingTtsHotkey = false;

    mutable std::mutex m_hotkeyLock;
    Cached m_cached;

    std::unique_ptr<LogitechFunctionKeyMonitor> m_logitechMonitor;
    std::unique_ptr<KeyboardTap> m_eventTap;
    std::unique_ptr<KeyboardTap> m_fallback;
    QList<KeyboardGrab> m_grabs;
    DictationHoldStateMachine m_holdStateMachine;
    std::optional<Clock::TimerId> m_modifierActivationTask;
    bool m_modifierChordCancelled = false;
    std::optional<HotkeyConfig> m_pendingModifierHotkey;
    std::optional<double> m_hotkeyPressTime;
    bool m_releaseToldByDesktop = false;
    bool m_isToggledOn = false;
    bool m_didToggleOffOnKeyDown = false;
    bool m_grabRefusalReported = false;

    Timer m_permissionTimer;
    Timer m_tapHealthTimer;
    Timer m_tapRetryTimer;
    Timer m_heldKeyWatchdog;
    bool m_observersRegistered = false;
    int m_zombieRestartCount = 0;
    std::optional<double> m_lastWakeGraceUntil;
    int m_disabledReEnableStreak = 0;
    int m_tapRetryAttempt = 0;
    quint64 m_wakeGeneration = 0;
};

} // namespace corvane
