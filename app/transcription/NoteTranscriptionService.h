#pragma once

#include "app/audio/RealtimeAttempt.h"
#include "app/transcription/LiveResultPersistence.h"
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/sync/TranscriptionServerSync.h"
#include "core/async/CancellationToken.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "platform/persistence/ModelContext.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class Clock;
class ErrorAlertState;
class LocalTranscription;
class ModelContainer;
class ModelContext;
class NoteRecording;
class RemoteLogger;
class TranscriptionLanguageCatalog;
class TranscriptionService;
class TranscriptionSettings;

// The converter could not read or decode the audio file (a refused
// permission is not that).
bool isFileFormatUnreadableError(const std::exception_ptr& error);

// The one way a note's recording becomes its transcription: chooses the
// provider, hands the work to the on-device queue or the cloud processor,
// stores their results and failures in the record and the note, retries,
// falls back from the server to the device and submits on-device results for
// enhancement. Main thread; one per process.
class NoteTranscriptionService final : public QObject,
                                       public LocalTranscriptionQueueDelegate,
                                       public CloudTranscriptionProcessorDelegate {
    Q_OBJECT
public:
    struct TranscriptionSaveResult {
        QUuid noteId;
        QString noteTitle;
        QString textPreview; // the first 100 characters of the stored text
    };

    using CompletionHandler = std::function<void(QUuid noteId, QString noteTitle, QString textPreview)>;
    // Must call `choose` exactly once; none is a cancelled choice.
    using ProviderSelection = std::function<void(std::shared_ptr<NoteRecording> recording,
        std::function<void(std::optional<TranscriptionProviderType>)> choose)>;
    // The live transcription of the recording, awaited instead of the file.
    using LiveResultTask = std::shared_ptr<RealtimeResultTask>;

    struct Services {
        ModelContainer* container = nullptr; // background saves and read-backs; the caller's context when null
        LocalTranscriptionQueue* localQueue = nullptr; // own default queue when null
        CloudTranscriptionProcessor* cloudProcessor = nullptr; // own default processor when null
        TranscriptionServerSync* serverSync = nullptr; // own when null
        TranscriptionSettings* settings = nullptr; // shared settings' group when null
        LocalSpeechEngine* speech = nullptr; // the shared speech service when null
        // Joins or starts the on-device model download.
        std::function<QCoro::Task<>()> downloadModels;
        const TranscriptionLanguageCatalog* catalog = nullptr; // shared when null
        TranscriptionService* transcription = nullptr; // the API facade's when null
        RemoteLogger* remoteLogger = nullptr; // shared when null
        AnalyticsService* analytics = nullptr; // shared when null
        ErrorAlertState* alerts = nullptr; // shared when null
        Clock* clock = nullptr; // system when null
        // An immediate sync of the personal notes after a stored result.
        std::function<void(ModelContext&)> syncNow;
        // A debounced one, after a live transcript was stored.
        std::function<void(ModelContext&)> scheduleSync;
        // Developer-log entries with their source; the shared log when empty.
        std::function<void(QString message, bool isError, QString source)> devLog;
        // Live transcripts into transcriptions: the finalization journal
        // when null.
        LiveResultPersistence* realtime = nullptr;
    };

    static constexpr double errorAlertCooldownSeconds = 30.0;

    NoteTranscriptionService();
    explicit NoteTranscriptionService(Services services, QObject* parent = nullptr);
    ~NoteTranscriptionService() override;

    static NoteTranscriptionService& shared();
    // The application's store, for the shared instance; set at start-up.
    static void installSharedContainer(ModelContainer* container);

    TranscriptionServerSync& serverSync() { return *m_serverSync; }
    // Signed out: the note-event subscription ends.
    void cancelSyncEventTask();
    LocalTranscriptionQueue& localQueue() { return *m_localQueue; }
    CloudTranscriptionProcessor& cloudProcessor() { return *m_cloudProcessor; }
    bool hasActiveTask(const QUuid& transcriptionId) const { return m_activeTasks.count(transcriptionId) > 0; }
    int activeTaskCount() const { return int(m_activeTasks.size()); }

    void setOnTranscriptionCompleted(CompletionHandler handler) { m_onTranscriptionCompleted = std::move(handler); }
    void setOnProviderSelectionNeeded(ProviderSelection handler) { m_onProviderSelectionNeeded = std::move(handler); }
    // The job queue's dismissal of a server job.
    std::function<void(QUuid remoteJobId)> dismissRemoteJob;

    // Entry.
    void transcribe(const std::shared_ptr<NoteRecording>& recording, ModelContext& context,
        std::optional<TranscriptionProviderType> providerOverride = std::nullopt, LiveResultTask liveResult = {});
    std::shared_ptr<NoteRecording> liveRecording(
        const std::shared_ptr<NoteRecording>& recording, ModelContext& context);
    QCoro::Task<std::optional<TranscriptionProviderType>> requestProviderSelection(
        std::shared_ptr<NoteRecording> recording);
    void cancelTranscription(
        const QUuid& transcriptionId, const std::shared_ptr<LocalTranscription>& transcription, ModelContext* context);
    void showRateLimitedErrorAlert(const std::exception_ptr& error, const QString& operation);

    // Launch recovery, in this order; each pass saves the context and
    // returns how many records it took up.
    int recoverActiveTranscriptions(ModelContext& context);
    int recoverStuckLocalTranscriptions(ModelContext& context);
    int recoverStuckCloudTranscriptions(ModelContext& context);
    int recoverRetriableTranscriptions(ModelContext& context);
    // True when the recording's server job is resumed or already being
    // resumed; the transcribe entry then starts nothing else.
    bool resumeExistingCloudJob(const std::shared_ptr<NoteRecording>& recording,
        std::optional<TranscriptionProviderType> providerOverride, ModelContext& context);
    QCoro::Task<> recoverCloudJob(
        QUuid transcriptionId, QUuid jobId, ModelContext* context, double duration, CancellationToken token = {});
    void reconcileRealtimeRestart(const QUuid& recordingId, const QUuid& transcriptionId, ModelContext& context);

    // Live transcripts: the wait for the live result instead of the file,
    // and what follows a live transcript stored into its transcription.
    void awaitRealtimeResult(
        const std::shared_ptr<NoteRecording>& recording, ModelContext& context, LiveResultTask liveResult);
    void finishStoredRealtimeResult(const QUuid& recordingId, const QUuid& accountId, ModelContext& context);

    // Record updates.
    static std::shared_ptr<LocalTranscription> fetchTranscription(const QUuid& id, ModelContext& context);
    static void saveContext(ModelContext& context, const QString& label);
    QCoro::Task<> saveRemoteJobId(QUuid transcriptionId, QUuid jobId, ModelContext* context) override;
    QCoro::Task<> updateTranscriptionStatus(
        QUuid transcriptionId, TranscriptionJobStatus status, ModelContext* context) override;
    void updateTranscriptionStatus(
        const QUuid& transcriptionId, TranscriptionStatus status, ModelContext* context) override;
    void markNeedsServerSync(const QUuid& transcriptionId, ModelContext& context);
    void clearRemoteJobId(const QUuid& transcriptionId, ModelContext& context);
    void markServerSyncComplete(const QUuid& transcriptionId, const QUuid& serverId, ModelContext& context);
    void markServerSyncFailed(const QUuid& transcriptionId, const QString& error, ModelContext& context);
    void setEnhancementError(const QUuid& transcriptionId, const std::optional<QString>& error, ModelContext& context);

    // Server workflow events, read from the server sync's events one at a time.
    void setSSEModelContext(ModelContext* context) { m_sseModelContext = context; }
    ModelContext* sseModelContext() const { return m_sseModelContext; }
    // A second call replaces the running listener; the replaced one takes no
    // further event.
    void startSyncEventListener();
    QCoro::Task<> handleWorkflowStepStarted(SyncEvent::StepStarted event, ModelContext* context);
    QCoro::Task<> handleEnhancedTextEvent(SyncEvent::EnhancedText event, ModelContext* context);
    QCoro::Task<> handleWorkflowError(QUuid transcriptionId, std::optional<QUuid> noteId, std::optional<QUuid> jobId,
        QString message, ModelContext* context);
    // What a reconnection of the user event stream runs; missed enhancements
    // unless replaced.
    std::function<QCoro::Task<>(ModelContext*)> onEventStreamReconnected;

    // Catching up on enhancements: pending submissions sent again, and the
    // server asked once for each on-device result still without its text.
    QCoro::Task<> retryPendingServerSubmissions(ModelContext* context);
    QCoro::Task<> recoverMissedEnhancements(ModelContext* context);
    static constexpr qint64 enhancementWaitLimitSeconds = 86'400;
    static constexpr qint64 enhancementOverdueSeconds = 120;

    // Results and failures.
    QCoro::Task<bool> completeTranscription(
        QUuid transcriptionId, TranscriptionResult result, ModelContext* context) override;
    QCoro::Task<> updateEnhancedText(QUuid transcriptionId, QString enhancedText, ModelContext* context) override;
    QCoro::Task<bool> acknowledgeCloudDelivery(
        QUuid transcriptionId, QUuid jobId, TranscriptionResult result, ModelContext* context) override;
    QCoro::Task<> reportCloudCompletion(
        TranscriptionResult result, QUuid transcriptionId, ModelContext* context) override;
    QCoro::Task<> transcriptionCompleted(
        QUuid transcriptionId, TranscriptionResult result, ModelContext* context) override;
    QCoro::Task<> transcriptionFailed(
        QUuid transcriptionId, QString message, ModelContext* context, bool retryable) override;
    QCoro::Task<> markTranscriptionFailed(QUuid transcriptionId, QString error, ModelContext* context, bool retryable);
    void markUnsupportedLanguage(
        const std::shared_ptr<NoteRecording>& recording, const std::optional<QString>& language, ModelContext& context);
    // Stores the result and refreshes the note's transcript on a context of
    // its own; none when the record or its note is missing or a save failed.
    static std::optional<TranscriptionSaveResult> saveResultInBackground(
        QUuid transcriptionId, TranscriptionResult result, ModelContainer& container);
    static std::optional<TranscriptionSaveResult> saveResult(
        const QUuid& transcriptionId, const TranscriptionResult& result, ModelContext& context);
    void reportLatency(const QUuid& transcriptionId, TranscriptionProviderType provider, std::optional<double> duration,
        ModelContext& context);

    // The server road of on-device results.
    QCoro::Task<> submitLocalResult(QUuid transcriptionId, TranscriptionResult result, ModelContext* context);

    // "Speaker N: text" paragraphs when the segments have two or more
    // speakers; otherwise `fallback`.
    static QString formatDiarizedText(const QList<TranscriptionSegment>& segments, const QString& fallback);
    // Whether a cloud failure may be retried.
    static bool isRetryableCloudError(const std::exception_ptr& error);
    // "provider_quota_402", "file_format_unreadable", or none.
    static std::optional<QString> fallbackReason(const std::exception_ptr& error);

private:
    void devLog(const QString& message, bool isError = false, const QString& source = QStringLiteral("Transcription"));
    static QCoro::Task<> runSyncEventListener(
        QPointer<NoteTranscriptionService> service, std::shared_ptr<SyncEventChannel> events, CancellationToken token);
    void askProviderThenTranscribe(const std::shared_ptr<NoteRecording>& recording, ModelContext& context);
    void installModelsThenTranscribe(const std::shared_ptr<NoteRecording>& recording, ModelContext& context);
    void startCloudTranscription(const std::shared_ptr<LocalTranscription>& transcription, const QString& audioPath,
        const std::optional<QString>& language, ModelContext& context);
    static QCoro::Task<> runProviderSelection(
        QPointer<NoteTranscriptionService> service, std::shared_ptr<NoteRecording> recording, ModelContext* context);
    static QCoro::Task<> runModelWait(
        QPointer<NoteTranscriptionService> service, QUuid recordingId, ModelContext* context);
    static QCoro::Task<> runCloudTranscription(QPointer<NoteTranscriptionService> service, quint64 serial,
        std::shared_ptr<LocalTranscription> transcription, QString audioPath, std::optional<QString> language,
        ModelContext* context, CancellationToken token);
    QCoro::Task<> handleCloudFailure(
        std::exception_ptr error, std::shared_ptr<LocalTranscription> transcription, ModelContext* context);
    static QCoro::Task<> performAutoRetry(
        QPointer<NoteTranscriptionService> service, QUuid transcriptionId, ModelContext* context, double delay);
    bool isLanguageSupportedOnDevice(const std::optional<QString>& language) const;
    bool isLocalModelReady() const;
    void removeActiveTask(const QUuid& transcriptionId, quint64 serial);
    CancellationToken enterActiveTask(const QUuid& transcriptionId, quint64& serial);
    bool isInLocalQueue(const QUuid& transcriptionId) const;
    void startCloudRecovery(
        const QUuid& transcriptionId, const QUuid& jobId, ModelContext& context, std::optional<double> duration);
    static QCoro::Task<> runCloudRecovery(QPointer<NoteTranscriptionService> service, quint64 serial,
        QUuid transcriptionId, QUuid jobId, ModelContext* context, std::optional<double> duration,
        CancellationToken token);
    static QCoro::Task<> runRealtimeReconciliation(QPointer<NoteTranscriptionService> service, quint64 serial,
        QUuid recordingId, QUuid transcriptionId, ModelContext* context, std::optional<QUuid> account,
        CancellationToken token);
    static QCoro::Task<> runRealtimeWait(QPointer<NoteTranscriptionService> service, quint64 serial,
        QUuid transcriptionId, QUuid recordingId, LiveResultTask liveResult, std::optional<QUuid> account,
        ModelContext* context, CancellationToken token);
    // The recording while its note is neither deleted nor about to be.
    static std::shared_ptr<NoteRecording> recordingOfLiveNote(const QUuid& recordingId, ModelContext& context);
    void startEnhancementSubmission(const QUuid& transcriptionId, const QString& text,
        const std::optional<QString>& language, double duration, const std::optional<QUuid>& noteId,
        ModelContext* context);
    std::unique_ptr<ModelContext> freshContext() const;

    struct ActiveTask {
        quint64 serial = 0;
        CancellationToken token;
    };

    ModelContainer* m_container;
    std::unique_ptr<TranscriptionServerSync> m_ownedServerSync;
    TranscriptionServerSync* m_serverSync;
    std::unique_ptr<LocalTranscriptionQueue> m_ownedLocalQueue;
    LocalTranscriptionQueue* m_localQueue;
    std::unique_ptr<CloudTranscriptionProcessor> m_ownedCloudProcessor;
    CloudTranscriptionProcessor* m_cloudProcessor;
    TranscriptionSettings& m_settings;
    std::unique_ptr<LocalSpeechEngine> m_ownedSpeech;
    LocalSpeechEngine* m_speech;
    std::function<QCoro::Task<>()> m_downloadModels;
    const TranscriptionLanguageCatalog& m_catalog;
    TranscriptionService* m_transcription;
    RemoteLogger& m_remote;
    AnalyticsService& m_analytics;
    ErrorAlertState& m_alerts;
    Clock& m_clock;
    std::function<void(ModelContext&)> m_syncNow;
    std::function<void(QString, bool, QString)> m_devLog;
    std::function<void(ModelContext&)> m_scheduleSync;
    std::unique_ptr<LiveResultPersistence> m_ownedRealtime;
    LiveResultPersistence* m_realtime;
    QPointer<ModelContext> m_sseModelContext;
    std::optional<CancellationToken> m_syncEventTask;

    std::map<QUuid, ActiveTask> m_activeTasks;
    quint64 m_nextSerial = 1;
    std::optional<QDateTime> m_lastErrorAlertTime;
    CompletionHandler m_onTranscriptionCompleted;
    ProviderSelection m_onProviderSelectionNeeded;
};

} // namespace corvane
