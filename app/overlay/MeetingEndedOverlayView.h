#pragma once

#include "app/overlay/OverlayCard.h"
#include "core/async/Clock.h"

#include <QIcon>

#include <functional>
#include <optional>

namespace corvane {

class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class OverlayTintedButton;

// The card shown when a meeting application lets go of the microphone.
// While the meeting's recording runs it shows how long it has run, a Stop
// button that counts the seconds down to the automatic stop, and Continue;
// otherwise it names the meeting and can only be closed. The countdown is
// for show: the controller's own timer stops the recording.
class MeetingEndedOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    static constexpr qint64 tickMs = 1000;
    static constexpr int titleMaxWidth = 240;

    // `autoStopTimeout` is read when the Stop button is labelled and each
    // time the card comes on screen; `clock` runs the countdown.
    MeetingEndedOverlayView(QString appName, QIcon appIcon, std::optional<QString> meetingTitle,
        bool isRecordingActive, double recordingDuration, std::function<void()> onStopRecording,
        std::function<void()> onContinueRecording, std::function<void()> onDismiss,
        std::function<qint64()> autoStopTimeout, Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~MeetingEndedOverlayView() override;

    // Whole minutes and seconds, "62:05": the minutes are not folded into
    // hours. A duration that is negative or not a number reads "0:00".
    static QString formattedDuration(double seconds);

    int countdown() const { return m_countdown; }
    bool isCountingDown() const { return m_countdownTimer.has_value(); }
    // Each time the card comes on screen and goes off it.
    void startCountdown();
    void stopCountdown();

    OverlayBadge* icon() const { return m_icon; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    // The recording's length while it runs, else the meeting's name.
    OverlayTextLabel* detailLabel() const { return m_detail; }
    // None without a running recording.
    OverlayTintedButton* stopButton() const { return m_stop; }
    OverlayTintedButton* continueButton() const { return m_continue; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleTick();
    void tickCountdown();
    void updateStopText();

    bool m_isRecordingActive;
    std::function<qint64()> m_autoStopTimeout;
    Clock& m_clock;
    int m_countdown = 5;
    std::optional<Clock::TimerId> m_countdownTimer;
    OverlayBadge* m_icon = nullptr;
    OverlayTextLabel* m_title = nullptr;
    OverlayTextLabel* m_detail = nullptr;
    OverlayTintedButton* m_stop = nullptr;
    OverlayTintedButton* m_continue = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
