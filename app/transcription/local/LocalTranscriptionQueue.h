#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"
#include "app/transcription/models/OnDeviceModelState.h"
#include "core/async/CancellationToken.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/ErrorDescription.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AnalyticsService;
class Clock;
class MemoryMonitor;
class ModelContext;
class NoteRecording;
class OnDeviceSpeechService;
class RemoteLogger;
class TranscriptionSettings;

// A local transcription that ran past its time-out.
class TranscriptionTimeoutError final : public DescribedError {
public:
    TranscriptionTimeoutError(double timeoutSeconds, double recordingDuration, QString fileName)
        : timeoutSeconds(timeoutSeconds)
        , recordingDuration(recordingDuration)
        , fileName(std::move(fileName))
    {
    }
    // "Local transcription timed out after 1m 30s (recording: 360.0s, file: a.m4a)".
    QString errorDescription() const;
    QString description() const override { return errorDescription(); }

    double timeoutSeconds;
    double recordingDuration;
    QString fileName;
};

// What the queue needs of the on-device engine; the speech service in the
// application, a fake in tests.
class LocalSpeechEngine {
public:
    virtual ~LocalSpeechEngine() = default;
    virtual OnDeviceModelState asrModelState() const = 0;
    virtual OnDeviceModelState diarizationModelState() const = 0;
    // Whether the model in use recognises `code` beyond the catalog's
    // on-device languages (a multilingual whisper model does).
    virtual bool recognisesLanguage(const std::optional<QString>& code) const
    {
        Q_UNUSED(code);
        return false;
    }
    // The language codes recognisesLanguage() takes.
    virtual QStringList recognisedLanguages() const { return {}; }
    // Both stop soon once `token` is cancelled. `onProgress` (may be empty)
    // hears on the main thread, a few times a second at most, the share of
    // the audio recognised so far.
    virtual QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)> onProgress)
        = 0;
    virtual QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)> onProgress)
        = 0;
};

// The speech service seen as the queue's engine: plain transcriptions
// without padding.
class OnDeviceSpeechEngine final : public LocalSpeechEngine {
public:
    explicit OnDeviceSpeechEngine(OnDeviceSpeechService& service)
        : m_service(service)
    {
    }
    OnDeviceModelState asrModelState() const override;
    OnDeviceModelState diarizationModelState() const override;
    bool recognisesLanguage(const std::optional<QString>& code) const override;
    QStringList recognisedLanguages() const override;
    QCoro::Task<LocalTranscriptionResult> transcribe(QString path, std::optional<QString> language,
        CancellationToken token, std::function<void(double)> onProgress) override;
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(QString path, std::optional<QString> language,
        CancellationToken token, std::function<void(double)> onProgress) override;

private:
    OnDeviceSpeechService& m_service;
};

// The owner that stores what the queue finds out. Main thread.
class LocalTranscriptionQueueDelegate {
public:
    virtual ~LocalTranscriptionQueueDelegate() = default;
    virtual void updateTranscriptionStatus(
        const QUuid& transcriptionId, TranscriptionStatus status, ModelContext* context)
        = 0;
    virtual QCoro::Task<> transcriptionCompleted(
        QUuid transcriptionId, TranscriptionResult result, ModelContext* context)
        = 0;
    // `retryable` false: the failure is final.
    virtual QCoro::Task<> transcriptionFailed(
        QUuid transcriptionId, QString message, ModelContext* context, bool retryable)
        = 0;
};

struct LocalQueueItem {
    QUuid id; // the transcription's, also the key of the running entries
    QUuid recordingId;
    double duration = 0; // seconds; 0 or less: none stored
    QDateTime queuedAt;
};

struct LocalTranscriptionQueueState {
    struct ActiveRun {
        QUuid id; // fresh for every start
        CancellationToken task; // cancels the run
    };
    std::vector<LocalQueueItem> pending; // shortest known duration first
    std::map<QUuid, ActiveRun> active;
};

// Transcribes recordings on the device: shortest first, at most three at a
// time and fewer under memory pressure, each within a time-out that grows
// with its length. Checks each recording and its file before it starts and
// reports every outcome to the delegate, which stores it. Main thread.
class LocalTranscriptionQueue final : public QObject {
    Q_OBJECT
public:
    struct Services {
        LocalSpeechEngine* engine = nullptr; // the shared speech service when null
        MemoryMonitor* memoryMonitor = nullptr; // shared when null
        TranscriptionSettings* settings = nullptr; // the shared settings' group when null
        RemoteLogger* remoteLogger = nullptr; // shared when null
        AnalyticsService* analytics = nullptr; // shared when null
        Clock* clock = nullptr; // system when null
    };

    static constexpr int maxSlots = 3;
    static constexpr qint64 minimumFileSize = 100;
    static constexpr qint64 retryDelayMs = 2000;

    // The shared collaborators.
    LocalTranscriptionQueue();
    explicit LocalTranscriptionQueue(Services services, QObject* parent = nullptr);
    ~LocalTranscriptionQueue() override;

    void setDelegate(LocalTranscriptionQueueDelegate* delegate) { m_delegate = delegate; }

    int activeCount() const { return m_activeCount; }
    int pendingCount() const { return m_pendingCount; }
    const LocalTranscriptionQueueState& state() const { return m_state; }
    ModelContext* modelContext() const { return m_modelContext; }
    bool hasPendingRetry() const { return m_pendingRetry.has_value(); }

    void enqueue(NoteRecording& recording, ModelContext& context);
    // Waiting, or running and not cancelled.
    bool isQueued(const QUuid& transcriptionId) const;
    bool isQueuedOrRunning(const QUuid& transcriptionId) const;
    // Drops waiting items and cancels a run; the caller then refreshes the
    // counts and starts a pass.
    void cancel(const QUuid& transcriptionId);
    void refreshCounts();
    void setActiveCount(int count);
    void processQueue();

    bool registerRun(const QUuid& transcriptionId, const QUuid& runId, CancellationToken task);
    bool finishRun(const QUuid& transcriptionId, const QUuid& runId);

    // How much of a running transcription's audio the engine has
    // recognised, in per cent from 1 to 99, by the recording's id; 0 when
    // none runs or the engine has not told yet. Kept only while the run
    // lasts, never stored.
    int runProgress(const QUuid& recordingId) const;
    // The engine's report for a run; an older run's, or one going back, is
    // dropped.
    void reportRunProgress(const QUuid& transcriptionId, const QUuid& runId, const QUuid& recordingId, double fraction);
    QCoro::Task<> reportFailure(
        QUuid transcriptionId, QString message, ModelContext* context, bool retryable, QString errorType);

    // min(max(0.25 × duration, 60), 1800) seconds: how long a run may go
    // without the engine telling of progress (a long file tells of each
    // window; the whole of it may take longer on a busy machine).
    static double timeoutFor(double duration);
    // The file's size; 0 when it cannot be read, none when it is not there.
    static std::optional<qint64> audioFileSize(const QString& path);
    // The converter could not open or decode the audio.
    static bool isUnreadableAudioError(const std::exception_ptr& error);

Q_SIGNALS:
    void activeCountChanged(int count);
    void pendingCountChanged(int count);
    // The pending list may have changed (entries, order or count); sent
    // whenever the counts are refreshed.
    void pendingListChanged();
    // A running transcription's percentage moved; 0 when its run ended.
    void runProgressChanged(const QUuid& recordingId, int percent);

private:
    struct Run {
        QUuid transcriptionId;
        QUuid runId;
        QString path;
        std::optional<QString> language;
        double timeout = 0;
        double duration = 0;
        QString fileName;
        QDateTime startedAt;
        ModelContext* context = nullptr;
        QUuid recordingId;
        CancellationToken token;
    };

    void sortPending();
    void prepareAndStart(LocalQueueItem item, int maxConcurrent);
    void skipUnavailableAudio(const QString& reason, qint64 fileSize, const NoteRecording& recording,
        const QUuid& transcriptionId, const QString& fileName);
    void endProcessingPass();
    void throttled(const QString& message, qint64 availableMB);

    static QCoro::Task<> runTranscription(QPointer<LocalTranscriptionQueue> queue, Run run);
    QCoro::Task<TranscriptionResult> transcribeItem(Run run, CancellationToken token);
    QCoro::Task<TranscriptionResult> transcribeWithoutSpeakers(
        Run run, std::exception_ptr error, CancellationToken token);
    QCoro::Task<TranscriptionResult> transcribePlain(Run run, CancellationToken token);
    // What the engine tells of a run's progress, for the run's entry.
    std::function<void(double)> progressOf(const Run& run);
    QCoro::Task<TranscriptionResult> timeoutWatch(Run run, CancellationToken token);
    QCoro::Task<> reportSuccess(Run run, TranscriptionResult result, bool diarizationRequested);
    QCoro::Task<> reportError(Run run, std::exception_ptr error);
    static QCoro::Task<> reportSkip(
        QPointer<LocalTranscriptionQueue> queue, QUuid transcriptionId, QString message, ModelContext* context);
    static QCoro::Task<> retryLater(QPointer<LocalTranscriptionQueue> queue, CancellationToken token);

    std::unique_ptr<LocalSpeechEngine> m_ownedEngine;
    LocalSpeechEngine& m_engine;
    MemoryMonitor& m_memoryMonitor;
    TranscriptionSettings& m_settings;
    RemoteLogger& m_remote;
    AnalyticsService& m_analytics;
    Clock& m_clock;

    int m_activeCount = 0;
    int m_pendingCount = 0;
    LocalTranscriptionQueueState m_state;
    ModelContext* m_modelContext = nullptr;
    bool m_isProcessing = false;
    std::optional<CancellationToken> m_pendingRetry;
    struct RunProgress {
        QUuid runId;
        QUuid recordingId;
        int percent = 0;
    };
    std::map<QUuid, RunProgress> m_runProgress; // by transcription id
    // When each run last moved on, and how far it had got; by run id.
    std::map<QUuid, qint64> m_lastProgressMs;
    std::map<QUuid, double> m_lastFraction;
    LocalTranscriptionQueueDelegate* m_delegate = nullptr;
};

} // namespace corvane
