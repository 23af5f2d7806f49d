#pragma once

#include "app/server/UserEventsService.h"
#include "core/async/CancellationToken.h"
#include "core/async/StreamChannel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class AuthService;
class Clock;
class ModelContext;
class RemoteLogger;
class TranscriptionService;
class TranscriptionSettings;

// The outcome of one submission of an on-device transcription.
struct EnhancementResult {
    QUuid serverId; // the server's id of the stored transcription
    std::optional<QString> enhancedText;

    friend bool operator==(const EnhancementResult&, const EnhancementResult&) = default;
};

// What the user event stream reports about transcriptions the server finishes
// later. `transcriptionId` is the server's id of the transcription.
struct SyncEvent {
    struct EnhancedText {
        QUuid transcriptionId;
        std::optional<QUuid> noteId;
        QString text;
    };
    struct WorkflowError {
        QUuid transcriptionId;
        std::optional<QUuid> noteId;
        std::optional<QUuid> jobId;
        QString error;
    };
    struct StepStarted {
        QUuid transcriptionId;
        std::optional<QUuid> noteId;
        std::optional<QUuid> jobId;
        int stepIndex = 0;
        QString stepName;
        int totalSteps = 0;
        QUuid workflowRunId;
    };
    struct StepFailed {
        QUuid transcriptionId;
        std::optional<QUuid> noteId;
        std::optional<QUuid> jobId;
        int stepIndex = 0;
        QString stepName;
        QString error;
    };
    struct Reconnected { };

    std::variant<EnhancedText, WorkflowError, StepStarted, StepFailed, Reconnected> value;
};

using SyncEventChannel = StreamChannel<SyncEvent>;

// Sends transcriptions made on the device to the server, which stores them
// beside their note and enhances them, and brings the enhanced text back:
// one background submission per finished transcription, and a recovery pass
// over those still pending. Writes nothing itself; every outcome goes to the
// caller's callbacks. It also keeps the signed-in user's event stream open and
// turns its records into `SyncEvent`s. Main thread.
class TranscriptionServerSync final : public QObject {
    Q_OBJECT
public:
    using SuccessCallback = std::function<QCoro::Task<>(EnhancementResult)>;
    using FailureCallback = std::function<QCoro::Task<>(QString)>;
    using RecoverySuccess = std::function<QCoro::Task<>(QUuid, EnhancementResult)>;
    using RecoveryFailure = std::function<QCoro::Task<>(QUuid, QString)>;

    struct Services {
        TranscriptionService* transcription = nullptr; // the API facade's when null
        std::function<bool()> isAuthenticated; // the API facade's flag when empty
        TranscriptionSettings* settings = nullptr; // the shared settings' group when null
        RemoteLogger* remoteLogger = nullptr; // shared when null
        Clock* clock = nullptr; // system when null
        // Developer-log entries (info, source "ServerSync"); the shared
        // developer log when empty.
        std::function<void(QString)> devLog;
        UserEventsService* userEvents = nullptr; // the API facade's when null
        AuthService* auth = nullptr; // the API facade's when null
    };

    static constexpr qint64 enhancementWaitMs = 10'000;
    static constexpr qint64 recoveryPauseMs = 500;
    static constexpr int enhancementPolls = 12;
    static constexpr double firstPollInterval = 2.0;
    static constexpr double longestPollInterval = 30.0;
    // Unstable disconnects and stream errors reach the remote log on the
    // first occurrence and every tenth.
    static constexpr qint64 sseDisconnectLogInterval = 10;
    static constexpr qint64 sseErrorLogInterval = 10;
    static constexpr qint64 longestBackoffMs = 30'000;

    // The wait before the next connection after `consecutiveFailures`:
    // 1, 2, 4, 8, 16 s, then 30 s.
    static qint64 backoffMs(qint64 consecutiveFailures);

    TranscriptionServerSync();
    explicit TranscriptionServerSync(Services services, QObject* parent = nullptr);
    ~TranscriptionServerSync() override;

    // None when skipped (signed out, enhancement off, empty text, no length).
    QCoro::Task<std::optional<EnhancementResult>> submitToServer(QString text, std::optional<QString> language,
        double duration, std::optional<QUuid> noteId, std::optional<QUuid> transcriptionId,
        CancellationToken token = {});
    // Runs in the background; neither callback runs when it is skipped or
    // cancelled.
    void startSubmission(QUuid transcriptionId, QString text, std::optional<QString> language, double duration,
        std::optional<QUuid> noteId, SuccessCallback onSuccess, FailureCallback onFailure);
    void cancelSubmission(const QUuid& transcriptionId);
    bool hasSubmission(const QUuid& transcriptionId) const { return m_submissions.count(transcriptionId) > 0; }
    int submissionCount() const { return int(m_submissions.size()); }
    // Submits the pending on-device transcriptions of `context` one by one.
    QCoro::Task<> retryPendingSubmissions(
        ModelContext* context, RecoverySuccess onSuccess, RecoveryFailure onFailure, CancellationToken token = {});

    // The events the user event stream brings; read by one consumer for the
    // life of the process.
    const std::shared_ptr<SyncEventChannel>& eventsChannel() const { return m_events; }

    // Keeps the user event stream open while signed in: reconnects after a
    // back-off, refreshes a refused token, stops when the session is gone.
    void startUserSSEListener();
    void stopUserSSEListener();
    bool isUserSSEListenerRunning() const { return m_sseListenerTask.has_value(); }

Q_SIGNALS:
    void submissionEnded(QUuid transcriptionId);

private:
    struct Submission {
        quint64 serial = 0;
        CancellationToken token;
    };

    void devLog(const QString& message);
    static QCoro::Task<> runSubmission(QPointer<TranscriptionServerSync> sync, quint64 serial, QUuid transcriptionId,
        QString text, std::optional<QString> language, double duration, std::optional<QUuid> noteId,
        SuccessCallback onSuccess, FailureCallback onFailure, CancellationToken token);
    void reportEnhancement(
        qint64 latencyMs, const QUuid& serverId, bool wasAsync, const std::optional<QUuid>& transcriptionId);
    static QCoro::Task<> runUserSSEListener(
        QPointer<TranscriptionServerSync> sync, QUuid runId, CancellationToken token);
    bool isCurrentRun(const QUuid& runId, const CancellationToken& token) const;
    double uptime() const;
    void recordUserSSESignal(const UserSSEConnectionSignal& signal, const QUuid& runId, UserSSEConnectionState& state,
        const QUuid& attempt, const CancellationToken& token);
    void forwardUserSSEEvent(const UserSSEEvent& event);
    void endRun(const QUuid& runId);

    TranscriptionService* m_transcription;
    std::function<bool()> m_isAuthenticated;
    TranscriptionSettings& m_settings;
    RemoteLogger& m_remote;
    Clock& m_clock;
    std::function<void(QString)> m_devLog;
    std::map<QUuid, Submission> m_submissions;
    quint64 m_nextSerial = 1;
    std::shared_ptr<SyncEventChannel> m_events;
    UserEventsService* m_userEvents;
    AuthService* m_auth;
    std::optional<QUuid> m_sseListenerID;
    std::optional<CancellationToken> m_sseListenerTask;
};

} // namespace corvane
