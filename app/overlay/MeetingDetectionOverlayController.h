#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/meetings/MeetingSeams.h"
#include "app/overlay/PendingMeetingReminder.h"
#include "core/async/Clock.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DesktopAnimations;
class MeetingLinkOpener;
class OverlayCard;
class OverlayPanel;

// The one controller of the floating meeting overlays. It owns a single
// panel, made by the first show and reused for every card, so at most one
// meeting overlay is on screen and each new one replaces the one before. A
// fade-out finishes only if no show came after it started (the show
// generation), so a late fade never hides a newer card. It hands the user's
// answers to the meeting recording coordination through the seam's
// callbacks and reports whether each prompt really reached the screen.
// Main thread.
class MeetingDetectionOverlayController final : public QObject, public MeetingOverlays {
    Q_OBJECT
public:
    enum class OverlayKind {
        detection,
        meetingEnded,
        transcriptionReady,
        reminders,
        autoRecording,
        silenceConfirmation
    };

    static constexpr qint64 detectionAutoDismissMs = 15000;
    // Counted again from the newest reminder.
    static constexpr qint64 reminderAutoDismissMs = 10000;
    // Unanswered, the silence question keeps the recording.
    static constexpr qint64 silenceConfirmationTimeoutMs = 15000;
    static constexpr qint64 autoRecordingAutoDismissMs = 5000;
    // The meeting-ended card without a running recording.
    static constexpr qint64 meetingEndedAutoDismissMs = 5000;
    static constexpr qint64 transcriptionReadyAutoDismissMs = 10000;

    struct Dependencies {
        Clock* clock = nullptr; // default: the system clock
        RemoteLogSink remoteLog; // default: the shared remote logger
        // Makes the panel; none when it cannot be made. Default: the overlay
        // window, when there is a screen to show it on.
        std::function<std::unique_ptr<OverlayPanel>()> makePanel;
        std::function<int()> screenCount; // default: Qt's screens
        // Opens the reminders' meeting links; default: the shared opener.
        MeetingLinkOpener* linkOpener = nullptr;
        // The meeting settings' auto-stop time-out in whole seconds, read
        // each time the meeting-ended card is shown; default: the settings.
        std::function<qint64()> autoStopTimeout;
        // Whether the cards may move; default: the desktop's setting.
        DesktopAnimations* animations = nullptr;
    };

    MeetingDetectionOverlayController();
    explicit MeetingDetectionOverlayController(Dependencies dependencies, QObject* parent = nullptr);
    ~MeetingDetectionOverlayController() override;

    // The process's controller, made on first use and never released.
    static MeetingDetectionOverlayController& shared();

    OverlayPanel* overlayWindow() const { return m_overlayWindow.get(); }
    bool hasAutoDismissTimer() const { return m_autoDismissTimer.has_value(); }
    bool hasMeetingEndAutoStopTimer() const { return m_meetingEndAutoStopTimer.has_value(); }
    bool isHiding() const { return m_isHiding; }
    bool isProcessingTakeNotes() const { return m_isProcessingTakeNotes; }
    quint64 showGeneration() const { return m_showGeneration; }
    std::optional<OverlayKind> currentOverlayKind() const { return m_currentOverlayKind; }
    const QList<PendingMeetingReminder>& pendingReminders() const { return m_pendingReminders; }
    bool isShowingReminders() const { return m_isShowingReminders; }

    // MeetingOverlays.
    void showDetection(const QString& appName, const QIcon& appIcon, const std::optional<QString>& meetingTitle,
        const QString& detectionId) override;
    void showAutoRecordingStarted(const QString& appName, const QIcon& appIcon,
        const std::optional<QString>& calendarTitle, const QString& detectionId) override;
    void showSilenceConfirmation(const QString& appName) override;
    void showMeetingEnded(const QString& appName, const QIcon& appIcon, const std::optional<QString>& meetingTitle,
        bool recordingActive, double elapsedSeconds) override;
    void showTranscriptionReady(const QUuid& noteId, const QString& title, const QString& preview) override;
    void hide() override;

    // A calendar reminder: a new card, or one more row in the reminder card
    // that is up; the same title and lead time again while it is up is
    // dropped.
    void showMeetingReminder(const QString& title, int minutesBefore, const std::optional<QString>& meetingLink);

    void cancelMeetingEndAutoStop();
    // Each replaces the pending auto-dismiss timer; they differ in what
    // happens when it fires.
    void scheduleAutoDismiss(double seconds);
    void scheduleReminderAutoDismiss(double seconds);
    void scheduleSilenceConfirmationTimeout(double seconds);
    // The user's auto-stop setting in whole seconds: negative never stops
    // by itself, 0 stops on the next turn, positive after that long.
    void scheduleMeetingEndAutoStop(qint64 seconds);

    void reportOverlayPresented(const QString& detectionId, bool isAutoRecord, const OverlayPanel& panel);
    void reportOverlayUnavailable(const QString& detectionId, bool isAutoRecord);

private:
    Clock& clock() const;
    // The panel, made on first use; none when it cannot be made.
    OverlayPanel* ensurePanel();
    // What every show does first: a new generation that voids a running
    // fade-out, and no pending auto-dismiss.
    void beginShow();
    // The start of every card's show but the reminders': no reminders any
    // more, then as beginShow.
    void beginCardShow();
    // Puts `card` on screen as `kind` and fades it in; `presented` runs
    // once the fade-in has ended, while the controller lives.
    void present(std::unique_ptr<OverlayCard> card, OverlayKind kind, std::function<void()> presented);
    void startAutoDismissTimer(double seconds, std::function<void()> work);
    void cancelAutoDismissTimer();
    void finishHide(quint64 generation);
    void takeNotes(const QString& appName, const QIcon& appIcon, const std::optional<QString>& meetingTitle);
    void runMeetingEndAutoStop();
    MeetingLinkOpener& linkOpener() const;
    std::unique_ptr<OverlayCard> makeReminderCard();
    // Empties the reminders and closes their card.
    void closeReminders();

    Dependencies m_deps;
    std::unique_ptr<OverlayPanel> m_overlayWindow;
    std::optional<Clock::TimerId> m_autoDismissTimer;
    std::optional<Clock::TimerId> m_meetingEndAutoStopTimer;
    bool m_isHiding = false;
    bool m_isProcessingTakeNotes = false;
    quint64 m_showGeneration = 0;
    std::optional<OverlayKind> m_currentOverlayKind;
    QList<PendingMeetingReminder> m_pendingReminders;
    bool m_isShowingReminders = false;
};

} // namespace corvane
