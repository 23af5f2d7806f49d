#pragma once

#include "app/audio/MeetingCaptureManager.h"
#include "app/audio/RealtimeAttempt.h"
#include "app/diagnostics/RemoteLogSink.h"
#include "app/models/RecordingModel.h"
#include "app/transcription/ChunkUploadManager.h"
#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"
#include "core/transcription-types/TranscriptionProviderType.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class InhibitorLock;
class ModelContext;
class Note;
class NoteRecording;
class PowerInhibitor;
class RecordingAlertState;
class RootStore;
class SleepWatcher;
class TranscriptionModel;

// The one object through which a note's meeting audio is recorded: the start
// with its guards, pause, resume, the stop that returns at once, live
// transcription beside the capture, capture health, and the hand-over of the
// finished file to the note its session belongs to, even when a newer
// session has started meanwhile. Main thread; every closure it hands out
// holds it weakly.
class AudioRecordingCoordinator : public QObject {
    Q_OBJECT
public:
    // An optional finished file and the recording's seconds.
    using Completion = std::function<void(const std::optional<QString>& fileURL, double duration)>;

    enum class FinalizationOutcome { persisted, discarded, deferred };

    using RealtimeResultTask = corvane::RealtimeResultTask;

    struct RealtimeAttempt {
        RealtimeAttemptKey key;
        std::shared_ptr<RealtimeAudioSession> session;
        CancellationToken startup;
        Promise<> startupFinished;
        Promise<bool> startSignal; // true: capture runs; false: ended first
        // Nothing starts one; ending the attempt cancels it.
        std::optional<CancellationToken> quotaMonitor;
        std::shared_ptr<RealtimeResultTask> result;
    };

    struct SessionTarget {
        QUuid noteId;
        ModelContext* modelContext = nullptr;
        QString language;
    };

    struct SessionRegistry {
        QHash<QUuid, QUuid> noteIdsBySession;
        QSet<QUuid> finalizedSessions;
    };

    struct Segment {
        QString url;
        double duration = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    struct PendingSegments {
        QList<Segment> segments;
        std::optional<QString> markerSessionId;
    };

    // Teams settings and workspaces, for the diagnosis of an attached recording.
    struct NoteVisibility {
        bool teamsEnabled = false;
        QSet<QUuid> teamWorkspaceIds;
    };

    // What the coordinator uses of the rest of the application. An empty
    // function does nothing (or answers no/none).
    struct Services {
        Clock* clock = nullptr; // the system clock when null
        RemoteLogSink remoteLog;
        std::function<std::unique_ptr<MeetingCaptureManager>()> makeCaptureManager;
        // Whether this machine can capture what it plays.
        std::function<bool()> systemAudioCaptureAvailable;
        std::function<std::optional<qint64>(const QString& path)> availableCapacity;
        std::function<QString()> tempRecordingsDirectory;
        std::function<void()> restoreDictationVolume;
        std::function<void()> pauseMicrophone;
        std::function<void()> resumeMicrophone;
        std::function<void()> startPerformanceMonitor;
        std::function<void()> stopPerformanceMonitor;
        std::function<void(const QString& event)> markEnergy;
        std::function<void()> resetDictationHold;
        // Receives the answer to "is a meeting being recorded?" for the
        // dictation recorder, which then leaves the volume alone.
        std::function<void(std::function<bool()>)> installMeetingQuery;
        PowerInhibitor* power = nullptr;
        SleepWatcher* sleepWatcher = nullptr;
        // Live transcription: its services, the switch, the provider, the
        // signed-in token and the server's address.
        RealtimeTranscription* realtime = nullptr;
        std::function<bool()> realtimeEnabled;
        std::function<TranscriptionProviderType()> provider;
        std::function<std::optional<QString>()> accessToken;
        std::function<QString()> baseURL;
        std::function<QString()> defaultLanguage; // "auto" when empty
        // The note side.
        std::function<void(
            const std::shared_ptr<NoteRecording>&, ModelContext&, const std::shared_ptr<RealtimeResultTask>& live)>
            transcribe;
        std::function<bool()> isStoreDegraded;
        std::function<NoteVisibility()> noteVisibility;
        RecordingAlertState* alerts = nullptr; // the shared toast when null

        // The application's own: shared singletons and the system bus.
        static Services application();
    };

    static constexpr qint64 criticalDiskBytes = 500'000'000;
    static constexpr qint64 zeroByteCheckDelayMs = 3000;

    AudioRecordingCoordinator(RecordingModel& recording, LiveAudioModel& liveAudio, TranscriptionModel& transcription,
        Services services, QObject* parent = nullptr);
    ~AudioRecordingCoordinator() override;

    RecordingModel& recording() const { return m_recording; }
    LiveAudioModel& liveAudio() const { return m_liveAudio; }
    TranscriptionModel& transcription() const { return m_transcription; }
    RealtimePresentation& realtimePresentation() { return m_realtimePresentation; }
    MeetingCaptureManager* captureManager() const { return m_captureManager.get(); }
    ChunkUploadManager& chunkUploadManager() { return m_chunkUploadManager; }

    // ---- Start

    // Prepares the capture engine so that the first start is quick; one
    // warm-up at a time, retried after a failure.
    QCoro::Task<> warmUpAudioTap();
    bool isAudioTapWarmedUp() const { return m_isAudioTapWarmedUp; }
    // Starts recording into `note`; failures land in the recording model.
    QCoro::Task<> startRecording(std::shared_ptr<Note> note, std::optional<QString> language, Completion completion);
    // The start sequence alone, for recordings that get their note later.
    QCoro::Task<> startRecordingSession();
    void registerSessionTarget(const QUuid& sessionId, const std::shared_ptr<Note>& note,
        const std::optional<QString>& language, ModelContext* modelContext);

    // ---- Stop, pause, resume

    void stopRecording();
    // The running session's audio is thrown away once it is finished: its
    // files deleted and its marker cleared, so no later start recovers it.
    void discardCurrentSessionWhenFinished();
    // The interface's stop: placeholder first, then the stop, then the meeting flag.
    void stopRecordingForNote(ModelContext& modelContext, const std::function<void()>& clearMeetingFlag = {});
    void pauseRecording();
    void resumeRecording();
    void handleSystemSleep();

    // ---- Live transcription

    std::shared_ptr<RealtimeAudioSession> startRealtimeAttempt(const QUuid& sessionId);
    void signalRealtimeStart(const QUuid& sessionId, const std::shared_ptr<RealtimeAudioSession>& session);
    void handleCaptureStopped(const std::optional<QUuid>& sessionId);
    std::shared_ptr<RealtimeResultTask> takeRealtimeResult(const std::optional<QUuid>& sessionId);
    void endRealtimeAttempt(const QUuid& sessionId);

    // ---- Capture health

    void receiveAudioLevels(const QList<double>& levels);
    void handleDiskSpaceStatus(const DiskSpaceStatus& status);
    static std::optional<quint64> fileSize(const QString& path);

    // ---- Delivery to the note

    void createPlaceholderRecording(const std::shared_ptr<Note>& note, ModelContext& modelContext);
    void savePlaceholder(const QUuid& noteId, ModelContext* modelContext);
    void finalizeRecording(const ParallelRecordingManager::ConversionResult& result,
        const std::optional<QUuid>& sessionId, const std::optional<QString>& markerSessionId, double duration);
    Completion takeCompletion(const std::optional<QUuid>& sessionId);
    void settleSession(
        const std::optional<QUuid>& sessionId, const QStringList& sourceFiles, FinalizationOutcome outcome);
    FinalizationOutcome handleFileReady(const std::shared_ptr<Note>& note, const std::optional<QString>& fileURL,
        const std::optional<QString>& language, ModelContext& modelContext, const std::optional<QUuid>& sessionId,
        double duration);
    FinalizationOutcome handleSegmentsFallback(const std::shared_ptr<Note>& note, const QList<Segment>& segments,
        const std::optional<QString>& language, ModelContext& modelContext, const std::optional<QUuid>& sessionId,
        const std::optional<QString>& markerSessionId);
    // A completion that stores the file in `note` (held weakly).
    Completion fileReadyCompletion(
        const std::shared_ptr<Note>& note, const std::optional<QString>& language, ModelContext& modelContext);
    std::optional<QString> sourceSessionIdentifier(const std::optional<QUuid>& sessionId) const;
    void handleDuplicateFinalization(const QUuid& sessionId, const QStringList& sourceFiles);
    void reportEmptyFinalizedFile(const QString& fileURL, qint64 sourceBytes, const std::optional<QUuid>& sessionId,
        const Note& note, double duration);
    void logRecordingAttached(bool wouldBeVisible, const RemoteLogger::Metadata& diagnostics);
    // Settles a session marked to be discarded; false for any other.
    bool discardIfMarked(const std::optional<QUuid>& sessionId, const std::optional<QString>& markerSessionId,
        const ParallelRecordingManager::ConversionResult& result);
    // A recording started without a note gets one: its completion runs
    // `finished`, and a file stashed meanwhile is delivered now, once.
    using RecordingFinished = std::function<void(const std::shared_ptr<Note>& note,
        const std::optional<QString>& fileURL, double duration, ModelContext* context, const QString& source)>;
    void attachLateCompletion(
        const std::weak_ptr<Note>& note, ModelContext* modelContext, const QString& source, RecordingFinished finished);

    static std::shared_ptr<Note> fetchNote(const QUuid& id, ModelContext& context);
    static std::shared_ptr<NoteRecording> fetchRecording(const QUuid& id, ModelContext& context);

    // ---- State, read by the meeting coordinator, the interface and tests

    std::shared_ptr<Note> currentNote() const { return m_currentNote; }
    void setCurrentNote(std::shared_ptr<Note> note) { m_currentNote = std::move(note); }
    bool hasRecordingCompletion() const { return bool(m_onRecordingComplete); }
    void setOnInterrupted(std::function<void()> handler) { m_onInterrupted = std::move(handler); }
    std::optional<QUuid> recordingSessionId() const { return m_recordingSessionId; }
    const SessionRegistry& sessionRegistry() const { return m_sessionRegistry; }
    const QHash<QUuid, SessionTarget>& targetsBySessionId() const { return m_targetsBySessionId; }
    const QHash<QUuid, QString>& markerSessionBySessionId() const { return m_markerSessionBySessionId; }
    const QHash<QString, QUuid>& sessionByM4AURL() const { return m_sessionByM4AURL; }
    const QHash<QUuid, PendingSegments>& pendingSegmentsBySession() const { return m_pendingSegmentsBySession; }
    QList<QUuid> completionSessions() const { return m_completionsBySessionId.keys(); }
    const QHash<QUuid, QString>& languageBySessionId() const { return m_languageBySessionId; }
    const QHash<QUuid, Segment>& pendingM4ABySession() const { return m_pendingM4ABySession; }
    const QHash<QUuid, QUuid>& pendingRecordingsBySession() const { return m_pendingRecordingsBySession; }
    const QHash<QString, QUuid>& placeholderByM4AURL() const { return m_placeholderByM4AURL; }
    const QHash<QUuid, RealtimeAttempt>& realtimeAttempts() const { return m_realtimeAttempts; }
    bool isStopPending() const { return m_isStopPending; }
    const QSet<QUuid>& sessionsToDiscard() const { return m_sessionsToDiscard; }
    bool holdsIdleInhibitor() const { return m_idleInhibitor != nullptr; }
    bool holdsSleepDelay() const { return m_sleepDelay != nullptr; }

    // For tests: stale entries as a long-running app would have them.
    void setPendingRecordingForTesting(const QUuid& sessionId, const QUuid& recordingId)
    {
        m_pendingRecordingsBySession.insert(sessionId, recordingId);
    }
    void setPlaceholderForTesting(const QString& url, const QUuid& recordingId)
    {
        m_placeholderByM4AURL.insert(url, recordingId);
    }
    void setCompletionForTesting(const QUuid& sessionId, Completion completion)
    {
        m_completionsBySessionId.insert(sessionId, std::move(completion));
    }

private:
    QCoro::Task<> startCapture();
    void stopCapture();
    QCoro::Task<> completeStop(std::shared_ptr<MeetingCaptureManager> manager, std::optional<QUuid> sessionId,
        std::optional<QString> markerSessionId);
    void installInterruptionHandler(const std::shared_ptr<MeetingCaptureManager>& manager);
    QCoro::Task<> salvage(std::shared_ptr<MeetingCaptureManager> manager, std::optional<QUuid> sessionId,
        std::optional<QString> markerSessionId);
    // The guards, then the sequence; false when a guard refused the start.
    QCoro::Task<bool> runStartSequence(std::shared_ptr<Note> note, Completion completion);
    QCoro::Task<> checkForZeroByteCapture();
    void pruneStaleSessionData();
    void takeRecordingHolds();
    void releaseRecordingHolds();
    void resetLiveDisplay();
    void removePlaceholder(const std::optional<QUuid>& sessionId, ModelContext& context, const char* failureLog,
        const QString& remoteMessage);
    std::shared_ptr<Note> liveNote(const std::shared_ptr<Note>& note, ModelContext& context) const;

    QCoro::Task<> runRealtimeStartup(RealtimeAttempt attempt, QUrl baseURL, QString accessToken);
    QCoro::Task<> awaitRealtimeResult(RealtimeAttempt attempt, double stoppedAt);
    void handleRealtimePreview(const RealtimeStreamPreview& preview, const QUuid& sessionId);
    QCoro::Task<> cancelAndAcknowledge(std::shared_ptr<RealtimeAudioSession> session, RealtimeAttemptKey key);

    Clock& clock() const;
    RecordingAlertState& alerts() const;
    QString defaultLanguage() const;
    void remote(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& metadata = {}) const;

    RecordingModel& m_recording;
    LiveAudioModel& m_liveAudio;
    TranscriptionModel& m_transcription;
    Services m_services;

    std::shared_ptr<Note> m_currentNote;
    Completion m_onRecordingComplete;
    std::function<void()> m_onInterrupted;
    std::unique_ptr<InhibitorLock> m_idleInhibitor;
    std::unique_ptr<InhibitorLock> m_sleepDelay;
    quint64 m_holdGeneration = 0;
    std::shared_ptr<MeetingCaptureManager> m_captureManager;
    bool m_isAudioTapWarmedUp = false;
    std::optional<Promise<>> m_audioTapWarmupTask;
    ChunkUploadManager m_chunkUploadManager;
    std::optional<QDateTime> m_recordingStartTime;
    QMetaObject::Connection m_audioLevelsConnection;
    SessionRegistry m_sessionRegistry;
    QHash<QUuid, SessionTarget> m_targetsBySessionId;
    QHash<QUuid, QString> m_markerSessionBySessionId;
    QHash<QString, QUuid> m_sessionByM4AURL;
    QHash<QUuid, PendingSegments> m_pendingSegmentsBySession;
    std::optional<QUuid> m_recordingSessionId;
    QHash<QUuid, Completion> m_completionsBySessionId;
    QHash<QUuid, QString> m_languageBySessionId;
    QHash<QUuid, Segment> m_pendingM4ABySession;
    QHash<QUuid, QUuid> m_pendingRecordingsBySession;
    QHash<QString, QUuid> m_placeholderByM4AURL;
    bool m_isStopPending = false;
    QSet<QUuid> m_sessionsToDiscard;
    RealtimePresentation m_realtimePresentation;
    QHash<QUuid, RealtimeAttempt> m_realtimeAttempts;
    std::optional<Clock::TimerId> m_zeroByteCheck;
};

} // namespace corvane
