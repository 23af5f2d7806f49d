#pragma once

#include "app/transcription/QueuedJob.h"
#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"
#include "core/transcription-types/TranscriptionOptions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class CloudTranscriptionJobAPI;
class Clock;
class LocalSpeechEngine;
class MeetingSettings;
class RemoteLogger;
class TranscriptionService;
class TranscriptionNotifications;
class TranscriptionSettings;
class UserDefaults;

// The standalone file transcription jobs: a persisted list of which at most
// three run at a time in list order, each on the server (uploaded, or
// attached to its server job) or on the device, and the server jobs still
// active at launch followed to their end. Dismissed server jobs are
// remembered so that the launch recovery leaves them alone. Main thread.
class TranscriptionJobQueue final : public QObject {
    Q_OBJECT
public:
    // A pause of so many nanoseconds; fails with CancellationError when the
    // token is cancelled.
    using Sleep = std::function<QCoro::Task<>(quint64 nanoseconds, CancellationToken token)>;
    using ProviderSelection
        = std::function<void(QList<QUrl> files, std::function<void(std::optional<TranscriptionProviderType>)>)>;

    struct Services {
        CloudTranscriptionJobAPI* api = nullptr; // the API facade when null
        // The user's active server jobs; the job service's when empty.
        std::function<QCoro::Task<QList<TranscriptionJob>>()> activeJobs;
        TranscriptionService* transcription = nullptr; // the API facade's when null
        std::function<bool()> isAuthenticated; // the API facade's flag when empty
        LocalSpeechEngine* speech = nullptr; // the shared speech service when null
        std::function<QCoro::Task<>()> downloadModels; // the shared speech service's when empty
        TranscriptionSettings* transcriptionSettings = nullptr; // shared settings' group when null
        MeetingSettings* meetingSettings = nullptr; // shared settings' group when null
        UserDefaults* defaults = nullptr; // the standard suite when null
        TranscriptionNotifications* notifications = nullptr; // the shared ones when null
        RemoteLogger* remoteLogger = nullptr; // shared when null
        Clock* clock = nullptr; // system when null; also times the event wait
        Sleep sleep; // a cancellable sleep on `clock` when empty
    };

    inline static const QString jobsKey = QStringLiteral("TranscriptionJobQueue.jobs");
    inline static const QString dismissedIdsKey = QStringLiteral("TranscriptionJobQueue.dismissedRemoteJobIds");
    inline static const QString dismissedFingerprintsKey
        = QStringLiteral("TranscriptionJobQueue.dismissedRemoteJobFingerprints");
    static constexpr int dismissedLimit = 200;
    static constexpr qint64 fingerprintLifetimeSeconds = 604'800;
    static constexpr int maxConcurrent = 3;
    static constexpr double minimumWaitSeconds = 300;
    static constexpr double maximumWaitSeconds = 2400;
    static constexpr double minimumPollingSeconds = 60;
    static constexpr double enhancementGraceSeconds = 120;
    static constexpr qint64 pollIntervalMs = 2000;

    // Restores the saved list, which may start jobs at once.
    explicit TranscriptionJobQueue(Services services, QObject* parent = nullptr);
    ~TranscriptionJobQueue() override;

    static TranscriptionJobQueue& shared();
    // Where a queue made without notifications finds the shared ones, asked
    // once as it is made; the application sets it at start-up. Unset: none.
    static void setSharedNotifications(std::function<TranscriptionNotifications*()> notifications);

    const QList<QueuedJob>& jobs() const { return m_jobs; }
    // Replaces the list and saves it.
    void setJobs(QList<QueuedJob> jobs);
    std::optional<QueuedJob> job(const QUuid& id) const;
    QList<QueuedJob> completedJobs() const;
    // Uploading, transcribing or post-processing.
    int activeJobCount() const;
    bool hasActiveTask(const QUuid& jobId) const { return m_activeTasks.count(jobId) > 0; }
    int activeTaskCount() const { return int(m_activeTasks.size()); }

    void processQueue();
    void startJob(const QUuid& jobId);
    // An interim update copies the server's progress and status while a job
    // is followed; only the run's own updates announce an outcome.
    void updateJob(const QUuid& jobId, std::optional<int> progress, std::optional<TranscriptionJobStatus> status,
        std::optional<QString> error, std::optional<TranscriptionResult> result, bool interim = false);
    void applyEnhancedText(const QUuid& jobId, const QString& text);
    TranscriptionOptions makeTranscriptionOptions() const;
    void retryJob(const QueuedJob& job);
    void cancelJob(const QueuedJob& job);
    void removeJob(const QueuedJob& job);
    void clearCompletedJobs();

    // The user's active server jobs brought back at launch; the number
    // brought back, 0 when the server could not be asked.
    QCoro::Task<int> recoverActiveJobs();
    void resumeRemoteJob(const QUuid& jobId, const QUuid& remoteJobId);

    // Follows a server job to its result: the event stream raced against a
    // time-out that grows with the audio, then status polling.
    QCoro::Task<TranscriptionResult> subscribeAndWait(
        QUuid jobId, QUuid remoteJobId, double estimatedDuration, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> waitForJobEvents(QUuid jobId, QUuid remoteJobId, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> pollUntilComplete(
        QUuid jobId, QUuid remoteJobId, double maxDuration, CancellationToken token = {});
    // 0.25 s per second of audio within [300, 2400] s.
    static double adaptiveTimeout(double estimatedDuration);

    // Persistence.
    void saveJobs();
    void restoreJobs();
    // What comes back of a stored list: unfinished jobs and failed ones with
    // a server job (not cancelled) as pending at 0 %, each only with its
    // server job or its file.
    static QList<QueuedJob> restorable(QList<QueuedJob> stored);
    void dismissRemoteJob(const QUuid& remoteJobId);
    QList<QUuid> loadDismissedRemoteJobIds() const;
    void saveDismissedRemoteJobIds(const QList<QUuid>& ids);
    QList<DismissedRemoteJobFingerprint> loadDismissedRemoteJobFingerprints();
    void saveDismissedRemoteJobFingerprints(const QList<DismissedRemoteJobFingerprint>& fingerprints);
    void rememberDismissedJob(const QueuedJob& job);
    void forgetDismissedJob(const QueuedJob& job);

    // A hook for asking which provider files should use; the queue itself
    // never calls it.
    ProviderSelection onProviderSelectionNeeded;
    QList<QUrl> pendingFilesForSelection;

Q_SIGNALS:
    void jobsChanged();

private:
    struct ActiveTask {
        quint64 serial = 0;
        CancellationToken token;
    };

    static QCoro::Task<> runLocalTranscription(
        QPointer<TranscriptionJobQueue> queue, QUuid jobId, quint64 serial, CancellationToken token);
    static QCoro::Task<> runCloudTranscription(
        QPointer<TranscriptionJobQueue> queue, QUuid jobId, quint64 serial, CancellationToken token);
    static QCoro::Task<> runResume(QPointer<TranscriptionJobQueue> queue, QUuid jobId, QUuid remoteJobId,
        double estimatedDuration, quint64 serial, CancellationToken token);
    // The wait, then the job's outcome written with its result.
    QCoro::Task<> waitForOutcome(QUuid jobId, QUuid remoteJobId, double estimatedDuration, CancellationToken token);
    QCoro::Task<> submitLocalResult(QUuid jobId, LocalTranscriptionResult local, CancellationToken token);
    QCoro::Task<> pause(qint64 ms, CancellationToken token);
    qsizetype indexOf(const QUuid& jobId) const;
    ActiveTask startTask(const QUuid& jobId);
    void endRun(const QUuid& jobId, quint64 serial);
    // Whether a newer run of the job replaced the run `serial` (the job was
    // started again): a cancelled run then leaves the job to it.
    bool isHandedOver(const QUuid& jobId, quint64 serial) const;
    void setRemoteJobId(const QUuid& jobId, std::optional<QUuid> remoteJobId);
    void notifyOutcome(const QueuedJob& job, TranscriptionJobStatus previous, const std::optional<QString>& error);
    double secondsSince(const QDateTime& start) const;

    CloudTranscriptionJobAPI* m_api;
    std::function<QCoro::Task<QList<TranscriptionJob>>()> m_activeJobs;
    TranscriptionService* m_transcription;
    std::function<bool()> m_isAuthenticated;
    std::unique_ptr<LocalSpeechEngine> m_ownedSpeech;
    LocalSpeechEngine* m_speech;
    std::function<QCoro::Task<>()> m_downloadModels;
    TranscriptionSettings& m_transcriptionSettings;
    MeetingSettings& m_meetingSettings;
    UserDefaults& m_defaults;
    TranscriptionNotifications* m_notifications;
    RemoteLogger& m_remote;
    Clock& m_clock;
    Sleep m_sleep;

    QList<QueuedJob> m_jobs;
    std::map<QUuid, ActiveTask> m_activeTasks;
    // The status each job had after the last update that was no interim copy.
    std::map<QUuid, TranscriptionJobStatus> m_announced;
    quint64 m_nextSerial = 1;
};

} // namespace corvane
