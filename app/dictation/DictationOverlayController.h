#pragma once

#include "app/dictation/DictationPillState.h"
#include "app/readaloud/ReadAloudPill.h"
#include "app/settings/Setting.h"
#include "core/async/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DictationMicrophone;
class UserDefaults;

// Drives the floating dictation pill: its state, its visibility, the 10 Hz
// poll of the recorder while a recording is shown, the delayed return from
// success and error, and the taps on it. Main thread.
class DictationOverlayController final : public QObject, public ReadAloudPill {
    Q_OBJECT
public:
    // What taps on the pill ask of the rest of the application.
    struct Actions {
        std::function<void()> stopDictation; // after the hold state was reset as cancelled
        std::function<void(const QString& trigger)> startDictation;
        std::function<bool()> isRecording;
        std::function<void()> stopReadAloud;
    };
    struct Dependencies {
        Setting<bool>* showDictationHint = nullptr;
        UserDefaults* defaults = nullptr; // default: the standard defaults
        Clock* clock = nullptr; // default: the system clock
        // Makes the window on first need.
        std::function<std::unique_ptr<DictationPillWindow>()> makeWindow;
    };

    static constexpr qint64 fadeMs = 200;
    static constexpr qint64 successDismissMs = 1200;
    static constexpr qint64 errorDismissMs = 3000;
    // Long enough to read two lines and reach for the keys.
    static constexpr qint64 noticeDismissMs = 8000;
    static constexpr qint64 pollMs = 100;
    static constexpr qint64 defaultsDebounceMs = 100;
    static constexpr qint64 idleReturnAfterReadAloudMs = 500;

    DictationOverlayController(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationOverlayController() override;

    void setActions(Actions actions) { m_actions = std::move(actions); }

    void showIdle();
    void showRecording(DictationMicrophone* recorder);
    void showProcessing();
    void showPreparingModel();
    void showSuccess();
    void showError(const QString& message);
    // A notice the user must read: whole, for `noticeDismissMs` or until
    // tapped, announced to screen readers.
    void showNotice(const QString& message);
    void dismiss();
    void beginReadAloud() override;
    void endReadAloud() override;
    // Read-aloud started playing.
    void showReadAloudPlaying() override;
    void updateContent();
    void updateFromRecorder();
    void handlePillTap();
    void handleIdleTap();
    QString hotkeyDisplayString() const;

    const DictationPillState& pillState() const { return m_pillState; }
    qint64 stateGeneration() const { return m_stateGeneration; }
    bool isVisible() const { return m_isVisible; }
    bool hasWindow() const { return m_pillWindow != nullptr; }
    bool isPolling() const { return m_updateTimer.has_value(); }
    DictationPillWindow* window() const { return m_pillWindow.get(); }

private:
    void showStatus(DictationPillState::Kind kind);
    void ensureWindow();
    void showWindow();
    void hideWindow();
    void startUpdateTimer();
    void stopUpdateTimer();
    void scheduleNextTick(quint64 generation);
    void dismissLater(qint64 delayMs);
    bool hintEnabled() const;

    Dependencies m_deps;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Actions m_actions;
    std::unique_ptr<DictationPillWindow> m_pillWindow;
    std::optional<Clock::TimerId> m_updateTimer;
    quint64 m_timerGeneration = 0;
    QPointer<DictationMicrophone> m_currentRecorder;
    DictationPillState m_pillState;
    qint64 m_stateGeneration = 0;
    bool m_isVisible = false;
    bool m_wasVisibleBeforeTTS = false;
    // Bumped by every show and hide, so a fade-out's order-out never hides a
    // window shown again meanwhile.
    quint64 m_visibilityGeneration = 0;
    std::optional<Clock::TimerId> m_defaultsDebounce;
    SettingSubscription m_hintSubscription;
    QMetaObject::Connection m_defaultsConnection;
};

} // namespace corvane
