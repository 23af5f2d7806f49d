#pragma once

#include "app/server/CloudTranscriptionJobAPI.h"
#include "core/async/CancellationToken.h"
#include "core/transcription-types/TranscriptionJob.h"
#include "core/transcription-types/TranscriptionOptions.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/util/ErrorDescription.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace corvane {

class Clock;
class ModelContext;
class RemoteLogger;
class TranscriptionSettings;

// The cloud route's own failures.
class CloudTranscriptionError final : public DescribedError {
public:
    enum class Case { serverError, noResult, streamEnded, timeout, serverUnavailable, resultNotSaved };

    static CloudTranscriptionError serverError(QString message) { return { Case::serverError, std::move(message) }; }
    static CloudTranscriptionError noResult() { return { Case::noResult, {} }; }
    static CloudTranscriptionError streamEnded() { return { Case::streamEnded, {} }; }
    static CloudTranscriptionError timeout() { return { Case::timeout, {} }; }
    static CloudTranscriptionError serverUnavailable() { return { Case::serverUnavailable, {} }; }
    static CloudTranscriptionError resultNotSaved() { return { Case::resultNotSaved, {} }; }

    Case errorCase() const { return m_case; }
    const QString& message() const { return m_message; } // serverError
    QString description() const override;

    friend bool operator==(const CloudTranscriptionError& a, const CloudTranscriptionError& b)
    {
        return a.m_case == b.m_case && a.m_message == b.m_message;
    }

private:
    CloudTranscriptionError(Case c, QString message)
        : m_case(c)
        , m_message(std::move(message))
    {
    }
    Case m_case;
    QString m_message;
};

// The job event wait ran out of time before the job ended.
class SSETimeoutError final : public DescribedError {
public:
    QString description() const override { return QStringLiteral("timeout"); }
};

// The server has failed the job or does not know it: waiting longer is useless.
bool isTerminalCloudJobError(const std::exception_ptr& error);
// The server's status records know no "enhanced": a completed job that
// carries its enhanced text is as good as one.
bool carriesEnhancement(const TranscriptionJob& job);
// HTTP 502, 503 or 504.
bool isTransientServiceError(const std::exception_ptr& error);
// Network failures worth another try (time-out, lost connection, host
// unreachable, offline, DNS).
bool isTransientURLError(const std::exception_ptr& error);

// The owner that stores what the processor receives. Main thread.
class CloudTranscriptionProcessorDelegate {
public:
    virtual ~CloudTranscriptionProcessorDelegate() = default;
    virtual QCoro::Task<> saveRemoteJobId(QUuid transcriptionId, QUuid jobId, ModelContext* context) = 0;
    virtual QCoro::Task<> updateTranscriptionStatus(
        QUuid transcriptionId, TranscriptionJobStatus status, ModelContext* context)
        = 0;
    // True when stored; may be called more than once for one job.
    virtual QCoro::Task<bool> completeTranscription(
        QUuid transcriptionId, TranscriptionResult result, ModelContext* context)
        = 0;
    virtual QCoro::Task<> updateEnhancedText(QUuid transcriptionId, QString enhancedText, ModelContext* context) = 0;
    // True when the stored copy, read back, matches and the job id is cleared.
    virtual QCoro::Task<bool> acknowledgeCloudDelivery(
        QUuid transcriptionId, QUuid jobId, TranscriptionResult result, ModelContext* context)
        = 0;
    virtual QCoro::Task<> reportCloudCompletion(
        TranscriptionResult result, QUuid transcriptionId, ModelContext* context)
        = 0;
};

// Transcribes a recording on the server: converts it to an uploadable format,
// creates a job, follows it on its event stream and falls back to polling,
// hands the raw and enhanced texts to the delegate, and takes up jobs left
// running by an earlier run. Never writes the store itself. Main thread.
class CloudTranscriptionProcessor {
public:
    // A pause of so many nanoseconds; fails with CancellationError when the
    // token is cancelled.
    using Sleep = std::function<QCoro::Task<>(quint64 nanoseconds, CancellationToken token)>;

    struct Services {
        CloudTranscriptionJobAPI* api = nullptr; // the API facade when null
        TranscriptionSettings* settings = nullptr; // the shared settings' group when null
        RemoteLogger* remoteLogger = nullptr; // shared when null
        Clock* clock = nullptr; // system when null; also times the event wait
        Sleep sleep; // a cancellable sleep on `clock` when empty
    };

    struct PollOutcome {
        std::variant<TranscriptionJob, std::exception_ptr> value; // a status, or a transient failure
        bool isStatus() const { return value.index() == 0; }
    };

    static constexpr double minimumWaitSeconds = 300;
    static constexpr double maximumWaitSeconds = 2400;
    static constexpr double enhancementGraceSeconds = 120;
    static constexpr double recoveryWindowSeconds = 240;
    static constexpr int transientFailureLimit = 5;
    static constexpr quint32 uploadBitRate = 64'000;

    CloudTranscriptionProcessor();
    explicit CloudTranscriptionProcessor(Services services);

    // Held weakly: `lifetime` going away makes the delegate gone.
    void setDelegate(CloudTranscriptionProcessorDelegate* delegate, QObject* lifetime);

    const std::map<QUuid, QUuid>& jobMappings() const { return m_jobMappings; }

    QCoro::Task<TranscriptionResult> process(QUuid transcriptionId, QString audioPath, std::optional<QString> language,
        ModelContext* context, double duration, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> waitForJobResult(
        QUuid jobId, QUuid transcriptionId, ModelContext* context, double duration, CancellationToken token = {});
    QCoro::Task<TranscriptionJob> fetchRecoveryStatus(QUuid jobId, QUuid transcriptionId, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> recoverJob(QUuid jobId, QUuid transcriptionId, bool awaitEnhancement,
        ModelContext* context, double duration, CancellationToken token = {});

    QCoro::Task<TranscriptionResult> waitForJobEvents(
        QUuid jobId, QUuid transcriptionId, ModelContext* context, double timeoutSeconds, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> listenForJobEvents(
        QUuid jobId, QUuid transcriptionId, ModelContext* context, CancellationToken token = {});

    QCoro::Task<PollOutcome> pollStatusOnce(QUuid jobId, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> pollForResult(
        QUuid jobId, QUuid transcriptionId, ModelContext* context, double budgetSeconds, CancellationToken token = {});
    QCoro::Task<TranscriptionResult> pollForEnhancement(QUuid jobId, TranscriptionResult raw, QUuid transcriptionId,
        ModelContext* context, CancellationToken token = {});

    // 0.6 × the recording's length within [300, 2400] s.
    static double adaptiveTimeout(double duration);
    // What the polling fallback may still spend after `elapsed` of the wait.
    static double pollingBudget(double timeout, double elapsed, double duration);
    // The options a job is created with.
    static TranscriptionOptions jobOptions(const std::optional<QString>& language, bool noteEnhancement);
    // The file to upload: the same name with ".m4a" for uncompressed audio.
    static std::optional<QString> convertedUploadPath(const QString& audioPath);
    // Pauses of the polling loops, in milliseconds.
    static qint64 pollingPauseMs(int attempt);
    static qint64 enhancementPauseMs(int cycle);

private:
    CloudTranscriptionProcessorDelegate* delegate() const { return m_delegateLifetime ? m_delegate : nullptr; }
    QCoro::Task<QString> uploadablePath(QString audioPath);
    QCoro::Task<> pause(qint64 ms, CancellationToken token);
    double secondsSince(const QDateTime& start) const;
    void logTransientPoll(int n, const QUuid& jobId, const QUuid& transcriptionId, const std::exception_ptr& failure,
        const QString& phase);
    void logJobFailure(const QString& message, const TranscriptionJob& job, const QUuid& jobId,
        const QUuid& transcriptionId, const std::optional<QString>& phase);

    CloudTranscriptionJobAPI& m_api;
    TranscriptionSettings& m_settings;
    RemoteLogger& m_remote;
    Clock& m_clock;
    Sleep m_sleep;
    std::map<QUuid, QUuid> m_jobMappings;
    CloudTranscriptionProcessorDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateLifetime;
};

} // namespace corvane
