#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/meetings/MeetingSeams.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticEvent;
class Clock;
class MeetingSettings;
class ModelContext;
class Note;
class NoteRecording;
class ProviderSelectionCoordinator;
class RootStore;
enum class TranscriptionProviderType;

// Turns meeting events, overlay actions and notifications into note
// recordings: a recording started by hand gets its note at once, an
// automatic one when the call's audio is first heard; at the meeting's end
// an automatic recording that heard nothing is discarded and any other is
// offered to the user. Main thread; every handler it installs holds it
// weakly.
class MeetingRecordingCoordinator final : public QObject {
    Q_OBJECT
public:
    using ChooseProvider = std::function<void(std::optional<TranscriptionProviderType>)>;
    using RecordingProviderSelection
        = std::function<void(std::shared_ptr<NoteRecording> recording, ChooseProvider choose)>;
    using FilesProviderSelection = std::function<void(QList<QUrl> files, ChooseProvider choose)>;
    using TranscriptionCompleted = std::function<void(QUuid noteId, QString title, QString preview)>;

    // What the coordinator reaches of the rest of the application. Empty
    // entries do nothing (or answer none).
    struct Services {
        Clock* clock = nullptr; // the system clock when null
        RemoteLogSink remoteLog;
        std::function<void(const AnalyticEvent&)> track;
        MeetingSettings* meetingSettings = nullptr; // required
        std::function<QString()> defaultLanguage; // "auto" when empty
        // The current calendar meeting's title, looking `minutes` back.
        std::function<std::optional<QString>(int minutes)> currentCalendarMeetingTitle;
        // Whether this machine can capture what it plays; without it no
        // automatic recording gets its note on its own.
        std::function<bool()> systemAudioCaptureAvailable;
        std::function<void()> resetDictationHold;
        // Raises the main window, as far as the window manager lets it.
        std::function<void()> activateApp;
        std::function<void()> requestMeetingSettings;
        // Installs handlers on the note transcription service and the job queue.
        std::function<void(TranscriptionCompleted)> installTranscriptionCompleted;
        std::function<void(RecordingProviderSelection)> installRecordingProviderSelection;
        std::function<void(FilesProviderSelection)> installFilesProviderSelection;
        ProviderSelectionCoordinator* providerSelection = nullptr;
        MeetingDetector* detector = nullptr;
        MeetingOverlays* overlays = nullptr;
        MeetingNotificationActions* notifications = nullptr;
    };

    static constexpr int calendarWindowMinutes = 5;
    static constexpr qint64 monitorIntervalMs = 2000;
    static constexpr double heardLevel = 0.02;
    static constexpr double silencePromptSeconds = 60;

    MeetingRecordingCoordinator(
        RootStore& rootStore, ModelContext& modelContext, Services services, QObject* parent = nullptr);
    ~MeetingRecordingCoordinator() override;

    // The wiring at the end of the launch tasks, in this order.
    void setUpMeetingDetection();
    void setUpNotificationActions();
    void setUpTranscriptionCallbacks();

    // ---- Recording by hand

    // Sources: "manual", "notification", "reminder_notification".
    void startMeetingRecording(const std::optional<QString>& title, const QIcon& appIcon, const QString& source);
    void handleTakeNotes(const std::optional<QString>& title, const QIcon& icon);
    void handleTakeNotesNotification();
    void handlePrepareNotesNotification(const QString& title);
    void stopRecordingFromOverlay();
    void excludeApp(const QString& appName);
    void openMeetingSettings();
    void openNoteFromToast(const QUuid& noteId);

    // The size text of a finished file: decimal megabytes "%.2f", or "unknown".
    static QString fileSizeText(const std::optional<QString>& fileURL);

    // ---- Automatic recording and meeting end

    void handleMeetingDetected(const QString& detectionId, const QString& appName, const QIcon& icon);
    void handleMeetingEnded(const QString& detectionId, const QString& appName, const QIcon& icon);
    void startAutoRecording(const std::optional<QString>& calendarTitle, const QString& appName);
    void startAudioMonitor(const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon);
    void checkAutoRecordingAudio(
        const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon);
    void createNoteForAutoRecording(const std::optional<QString>& title, const QIcon& icon);
    void keepRecordingDespiteSilence();

    bool autoRecordNoteCreated() const { return m_autoRecordNoteCreated; }
    bool silenceCheckDismissed() const { return m_silenceCheckDismissed; }
    bool isAudioMonitorRunning() const { return m_audioMonitorTimer.has_value(); }

Q_SIGNALS:
    // A start of either kind has returned.
    void recordingStartFinished();

private:
    std::shared_ptr<Note> createMeetingNote(const QString& title, const char* failureLog);
    void confirmRecordingStarted(const std::optional<QString>& title, const QString& source);
    void bringAppToFront();
    void handleMeetingRecordingFinished(
        const std::weak_ptr<Note>& note, const std::optional<QString>& fileURL, double duration, const QString& source);
    void installInterruptionHandler();
    void keepMeetingTitle(const QString& title);
    bool isRecordingBusy() const;
    void stopAudioMonitor();
    void scheduleMonitorTick(const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon);
    QString defaultLanguage() const;
    void track(const AnalyticEvent& event) const;
    void remote(const QString& message, const RemoteLogger::Metadata& metadata) const;
    Clock& clock() const;

    RootStore& m_rootStore;
    ModelContext& m_modelContext;
    Services m_services;
    bool m_autoRecordNoteCreated = false;
    bool m_silenceCheckDismissed = false;
    // The monitor's pending tick; one generation per start.
    std::optional<quint64> m_audioMonitorTimer;
    quint64 m_monitorGeneration = 0;
    std::optional<quint64> m_scheduledTick;
    QMetaObject::Connection m_meetingEventTask;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
