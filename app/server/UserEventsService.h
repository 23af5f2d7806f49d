#pragma once

#include "app/server/UserSSEConnectionState.h"
#include "core/async/StreamChannel.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class Clock;
class HTTPClient;
struct HttpResponse;

struct UserTranscriptionEvent {
    QUuid transcriptionId;
    std::optional<QUuid> noteId;
    QString enhancedText;
    friend bool operator==(const UserTranscriptionEvent&, const UserTranscriptionEvent&) = default;
};

struct WorkflowErrorEvent {
    QUuid transcriptionId;
    std::optional<QUuid> noteId;
    std::optional<QUuid> jobId;
    QString error;
    std::optional<QUuid> workflowRunId;
    friend bool operator==(const WorkflowErrorEvent&, const WorkflowErrorEvent&) = default;
};

struct WorkflowStepStartedEvent {
    QUuid transcriptionId;
    std::optional<QUuid> noteId;
    std::optional<QUuid> jobId;
    QUuid workflowRunId;
    QString stepId;
    qint64 stepIndex = 0;
    QString stepName;
    qint64 totalSteps = 0;
    friend bool operator==(const WorkflowStepStartedEvent&, const WorkflowStepStartedEvent&) = default;
};

struct WorkflowStepCompletedEvent {
    QUuid transcriptionId;
    std::optional<QUuid> noteId;
    std::optional<QUuid> jobId;
    QUuid workflowRunId;
    QString stepId;
    qint64 stepIndex = 0;
    friend bool operator==(const WorkflowStepCompletedEvent&, const WorkflowStepCompletedEvent&) = default;
};

struct WorkflowStepFailedEvent {
    QUuid transcriptionId;
    std::optional<QUuid> noteId;
    std::optional<QUuid> jobId;
    QUuid workflowRunId;
    QString stepId;
    qint64 stepIndex = 0;
    QString stepName;
    QString error;
    friend bool operator==(const WorkflowStepFailedEvent&, const WorkflowStepFailedEvent&) = default;
};

// One event of the signed-in user's event stream, in the order of its cases:
// enhanced, workflowFailed, stepStarted, stepCompleted, stepFailed.
using UserSSEEvent = std::variant<UserTranscriptionEvent, WorkflowErrorEvent, WorkflowStepStartedEvent,
    WorkflowStepCompletedEvent, WorkflowStepFailedEvent>;

using UserEventChannel = StreamChannel<UserSSEEvent>;
using UserEventStream = EventStream<UserSSEEvent>;

// The signed-in user's long-lived event stream: enhanced texts and workflow
// progress, with connection signals beside the records. It never reconnects
// or refreshes the token; the caller does. Main thread only.
class UserEventsService {
public:
    using SignalHandler = std::function<void(const UserSSEConnectionSignal&)>;

    static constexpr qsizetype maxBufferBytes = 10'240;

    explicit UserEventsService(HTTPClient& client, Clock* clock = nullptr);

    // Opens a connection of its own; dropping the stream closes it.
    UserEventStream subscribe(SignalHandler onSignal);

    // Status 200 with an event-stream content type opens by the headers;
    // another 200 gives nothing; any other status throws
    // APIError::serviceError(status, "SSE HTTP failure").
    static std::optional<UserSSEConnectionSignal> checkResponse(const HttpResponse& response);
    static bool isHeartbeat(const QString& text);
    static std::optional<UserSSEEvent> parseEvent(const QString& text);

private:
    QCoro::Task<> run(std::shared_ptr<UserEventChannel> channel, SignalHandler onSignal);
    QCoro::Task<> read(std::shared_ptr<UserEventChannel> channel, SignalHandler onSignal);

    HTTPClient& m_client;
    Clock& m_clock;
};

} // namespace corvane
