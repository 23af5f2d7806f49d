/*
 * Turns the server's event stream into typed records and connection signals. subscribe creates a
 * channel and starts run, which wraps read and hands any exception to the channel. read takes the
 * response line by line, groups lines into events, and asks isHeartbeat and then parseEvent what
 * each one is. Records travel through the channel, while opened and heartbeat signals go straight
 * to the caller's callback. The channel is also how cancellation comes back: read checks it after
 * opening and after each line.
 */
#include "app/server/UserEventsService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/EventPayload.h"
#include "app/server/EventStreamConnection.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"

#include <cmath>

namespace corvane {

namespace {

using Members = JSONObject;

const auto objectOf = EventPayload::object;
const auto field = EventPayload::member;
const auto eventText = EventPayload::string;

// Accepts only the 36-character hyphenated form, so an id written in braces is refused.
// QUuid::fromString answers a null id for malformed text, which is why the text itself is
// compared: that tells a genuine nil id from a failed parse.
std::optional<QUuid> uuid(const Members& object, const char* key)
{
    const std::optional<QString> raw = eventText(object, key);
    if (!raw || raw->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*raw);
    return id.isNull() && *raw != QLatin1String("00000000-0000-0000-0000-000000000000") ? std::nullopt
                                                                                        : std::optional<QUuid>(id);
}

// Takes a JSON integer, or a double that holds a whole number: 3.0 gives 3, while 3.5 or a string
// gives nothing.
std::optional<qint64> integer(const Members& object, const char* key)
{
    const JSONValue* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (value->isInt())
        return value->toInt();
    if (value->isDouble()) {
        const double number = value->toDouble();
        // The bound stays just under the qint64 limit of about 9.22e18, because converting a
        // double outside that range is undefined behaviour. The finite test keeps infinities and
        // NaN out of the cast.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18)
            return qint64(number);
    }
    return std::nullopt;
}

const auto lastData = EventPayload::lastDataLine;

// Returns an owning QByteArray, so constData() taken inside a log call stays valid until that call
// has finished.
QByteArray printable(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUtf8(); }

} // namespace

// A null clock selects the system clock. Client and clock are held by reference, so whatever is
// passed in must outlive the service.
UserEventsService::UserEventsService(HTTPClient& client, Clock* clock)
    : m_client(client)
    , m_clock(clock ? *clock : Clock::system())
{
}

// The task from run is not awaited: a QCoro task starts at once and carries on after its handle is
// dropped. The channel is shared so that it lives as long as either the reader or the stream needs
// it.
UserEventStream UserEventsService::subscribe(SignalHandler onSignal)
{
    auto channel = std::make_shared<UserEventChannel>();
    run(channel, std::move(onSignal));
    return UserEventStream(channel);
}

std::optional<UserSSEConnectionSignal> UserEventsService::checkResponse(const HttpResponse& response)
{
    // The status is judged before the content type, so a failure status throws even when the
    // header names an event stream.
    if (response.statusCode != 200)
        throw APIError::serviceError(response.statusCode, QStringLiteral("SSE HTTP failure"));
    const QString contentType = QString::fromUtf8(response.header("Content-Type"));
    // The first non-empty piece alone decides. "Text/Event-Stream; charset=utf-8" matches, while
    // "application/json; text/event-stream" gives nothing.
    for (const QStringView piece : QStringView(contentType).split(u';')) {
        if (piece.isEmpty())
            continue;
        if (piece.trimmed().compare(u"text/event-stream", Qt::CaseInsensitive) == 0)
            return UserSSEConnectionSignal::opened(UserSSEConnectionSignal::OpenSource::responseHeaders);
        return std::nullopt;
    }
    return std::nullopt;
}

// There are two heartbeat forms: a comment such as ": keepalive" with no data line, or a payload
// whose type is "ping". Text with both a comment and a data line is judged by its payload.
bool UserEventsService::isHeartbeat(const QString& event)
{
    bool comment = false;
    bool data = false;
    for (const QStringView line : QStringView(event).split(u'\n')) {
        comment = comment || line.startsWith(u':');
        data = data || line.startsWith(u"data:");
    }
    if (comment && !data)
        return true;
    const std::optional<QString> payload = lastData(event);
    if (!payload)
        return false;
    const std::optional<Members> object = objectOf(*payload);
    // A missing type is an empty optional, which never equals "ping".
    return object && eventText(*object, "type") == QLatin1String("ping");
}

// Gives nothing for unreadable JSON, a missing data object, an unknown type or a missing required
// field. Optional ids that are absent or malformed are left empty and do not reject the record.
std::optional<UserSSEEvent> UserEventsService::parseEvent(const QString& event)
{
    const std::optional<QString> payload = lastData(event);
    const std::optional<Members> object = payload ? objectOf(*payload) : std::nullopt;
    if (!object) {
        qCCritical(AppLogs::api, "User SSE: Failed to parse JSON");
        return std::nullopt;
    }
    const std::optional<QString> type = eventText(*object, "type");
    qCDebug(AppLogs::api, "User SSE: eventType=%s", qUtf8Printable(type.value_or(QStringLiteral("nil"))));
    const JSONValue* dataValue = field(*object, "data");
    if (!dataValue || !dataValue->isObject()) {
        qCCritical(AppLogs::api, "User SSE: No 'data' field in event");
        return std::nullopt;
    }
    const Members& data = dataValue->toObject();
    const std::optional<QUuid> noteId = uuid(data, "noteId");
    // Comes before the comparisons below, which all dereference type.
    if (!type)
        return std::nullopt;

    if (*type == QLatin1String("transcription_enhanced")) {
        const auto transcriptionId = uuid(data, "transcriptionId");
        const auto enhancedText = eventText(data, "enhancedText");
        if (!transcriptionId || !enhancedText) {
            qCCritical(AppLogs::api, "User SSE: Failed to parse transcription_enhanced event");
            return std::nullopt;
        }
        qCInfo(AppLogs::api, "User SSE parsed: enhanced transcription=%s", printable(*transcriptionId).constData());
        return UserTranscriptionEvent { *transcriptionId, noteId, *enhancedText };
    }
    if (*type == QLatin1String("workflow_failed")) {
        const auto transcriptionId = uuid(data, "transcriptionId");
        // Only the transcription id is required here. The run and job ids may be absent, unlike in
        // the step events, which insist on a run id.
        if (!transcriptionId) {
            qCCritical(AppLogs::api, "User SSE: Failed to parse workflow_failed event - no transcriptionId");
            return std::nullopt;
        }
        // Prefers "error", then "message", then the fixed text, so the record carries a reason in
        // each case.
        const QString error
            = eventText(data, "error")
                  .value_or(eventText(data, "message").value_or(QStringLiteral("Workflow enhancement failed")));
        qCCritical(AppLogs::api, "User SSE: Workflow failed for transcription=%s, error=%s",
            printable(*transcriptionId).constData(), qUtf8Printable(error));
        return WorkflowErrorEvent { *transcriptionId, noteId, uuid(data, "jobId"), error, uuid(data, "workflowRunId") };
    }
    const bool started = *type == QLatin1String("workflow_step_started");
    const bool completed = *type == QLatin1String("workflow_step_completed");
    const bool failed = *type == QLatin1String("workflow_step_failed");
    // An unfamiliar type is logged at debug level only, so it does not show up as a parse failure.
    if (!started && !completed && !failed) {
        qCDebug(AppLogs::api, "User SSE: Ignoring event type '%s'", qUtf8Printable(*type));
        return std::nullopt;
    }
    const auto transcriptionId = uuid(data, "transcriptionId");
    const auto workflowRunId = uuid(data, "workflowRunId");
    const auto stepId = eventText(data, "stepId");
    const auto stepIndex = integer(data, "stepIndex");
    const auto stepName = eventText(data, "stepName");
    const auto totalSteps = integer(data, "totalSteps");
    // The fields all three step records need. A started step also needs stepName and totalSteps, a
    // failed one needs stepName, and a completed one needs nothing more.
    const bool common = transcriptionId && workflowRunId && stepId && stepIndex;
    // Saturating, so the largest index still logs a position.
    const qint64 index = stepIndex.value_or(0);
    // Logs count steps from one, so stepIndex 0 prints as 1, while the record keeps the raw index.
    // This runs before the required fields are checked, hence the fallback to 0 above.
    const long position = long(index == INT64_MAX ? index : index + 1);
    if (started) {
        if (!common || !stepName || !totalSteps) {
            qCCritical(AppLogs::api, "User SSE: Failed to parse workflow_step_started event");
            return std::nullopt;
        }
        qCInfo(AppLogs::api, "User SSE: Step started [%ld/%ld] %s", position, long(*totalSteps),
            qUtf8Printable(*stepName));
        return WorkflowStepStartedEvent { *transcriptionId, noteId, uuid(data, "jobId"), *workflowRunId, *stepId,
            *stepIndex, *stepName, *totalSteps };
    }
    if (completed) {
        if (!common) {
            qCCritical(AppLogs::api, "User SSE: Failed to parse workflow_step_completed event");
            return std::nullopt;
        }
        qCInfo(AppLogs::api, "User SSE: Step completed [%ld]", position);
        return WorkflowStepCompletedEvent { *transcriptionId, noteId, uuid(data, "jobId"), *workflowRunId, *stepId,
            *stepIndex };
    }
    if (!common || !stepName) {
        qCCritical(AppLogs::api, "User SSE: Failed to parse workflow_step_failed event");
        return std::nullopt;
    }
    const QString error = eventText(data, "error").value_or(QStringLiteral("Step failed"));
    qCCritical(
        AppLogs::api, "User SSE: Step failed [%ld] %s: %s", position, qUtf8Printable(*stepName), qUtf8Printable(error));
    return WorkflowStepFailedEvent { *transcriptionId, noteId, uuid(data, "jobId"), *workflowRunId, *stepId, *stepIndex,
        *stepName, error };
}

// Nobody awaits this task, so an exception that left it would never reach the subscriber.
// Everything is caught here and passed on through finish. When read returns normally it has
// already finished the channel itself.
QCoro::Task<> UserEventsService::run(std::shared_ptr<UserEventChannel> channel, SignalHandler onSignal)
{
    try {
        co_await read(channel, std::move(onSignal));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        bool cancelled = channel->isCancelled();
        try {
            // An exception_ptr can only be examined by throwing it again, so this inner try exists
            // just to learn the type. The outcome changes the log line alone; the channel receives
            // the error either way.
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        if (cancelled)
            qCDebug(AppLogs::api, "User SSE: subscription cancelled");
        else
            qCCritical(AppLogs::api, "User SSE error: %s", qUtf8Printable(localizedDescription(error)));
        channel->finish(error);
    }
}

// Runs one connection from request to end of stream. Errors are thrown to run; cancellation and a
// normal close finish the channel here without an error.
QCoro::Task<> UserEventsService::read(std::shared_ptr<UserEventChannel> channel, SignalHandler onSignal)
{
    HttpRequest request = eventStreamRequest(m_client, QStringLiteral("/transcription/user-events"));
    qCInfo(AppLogs::api, "User SSE: Connecting to %s", qUtf8Printable(request.url.toString()));

    EventStreamConnection connection(API::network(), std::move(request), m_clock, std::nullopt, *channel);
    const HttpResponse head = co_await connection.open();
    if (!head.isHttp())
        throw APIError::invalidResponse();
    const QByteArray contentType = head.header("Content-Type");
    qCInfo(AppLogs::api, "User SSE: HTTP response, status=%ld, content-type=%s", long(head.statusCode),
        contentType.isNull() ? "unknown" : contentType.constData());
    // The subscriber may have gone while the open was suspended, so this check precedes any
    // signal.
    if (channel->isCancelled()) {
        channel->finish();
        co_return;
    }
    // Keeps the opened signal to one per connection, whether the headers or the first valid frame
    // confirm it.
    bool confirmed = false;
    if (const std::optional<UserSSEConnectionSignal> opened = checkResponse(head)) {
        confirmed = true;
        onSignal(*opened);
    } else {
        qCCritical(AppLogs::api, "User SSE: Unexpected content-type; awaiting a valid SSE frame");
    }

    // Called before a heartbeat or record is delivered, so the opened signal comes first. Text
    // that is neither does not confirm the connection.
    const auto confirm = [&] {
        if (!confirmed) {
            confirmed = true;
            onSignal(UserSSEConnectionSignal::opened(UserSSEConnectionSignal::OpenSource::legacyFrame));
        }
    };
    const auto handleEventText = [&](const QString& event) {
        // Tested first, because parseEvent does not know pings and would treat one as an ignored
        // or malformed event.
        if (isHeartbeat(event)) {
            confirm();
            onSignal(UserSSEConnectionSignal::heartbeat());
        } else if (std::optional<UserSSEEvent> record = parseEvent(event)) {
            confirm();
            channel->yield(std::move(*record));
        }
    };

    QString buffer;
    // UTF-8 size of buffer including newlines, kept apart because QString counts UTF-16 units. The
    // two must be reset together.
    qsizetype bufferBytes = 0;
    for (;;) {
        const std::optional<QString> line = co_await connection.nextLine();
        if (channel->isCancelled()) {
            qCDebug(AppLogs::api, "User SSE: subscription cancelled");
            channel->finish();
            co_return;
        }
        if (!line)
            break;
        // Blank lines end nothing here: an event is framed by its own lines.
        if (line->isEmpty())
            continue;
        // Comments skip the buffer, so a keep-alive arriving in the middle of an event leaves the
        // collected lines untouched.
        if (line->startsWith(u':')) {
            handleEventText(*line);
            continue;
        }
        if (line->startsWith(u"data:")) {
            const QStringView rest = QStringView(*line).mid(5).trimmed();
            // A cheap brace test, not a parse. A line that passes is taken as a whole event at
            // once, and anything buffered before it, such as an id line, is discarded.
            if (rest.startsWith(u'{') && rest.endsWith(u'}')) {
                qCDebug(AppLogs::api, "SSE: Complete JSON detected, parsing immediately...");
                handleEventText(*line);
                buffer.clear();
                bufferBytes = 0;
                continue;
            }
        }
        // With data already buffered, a new id or data line marks the start of the next event. The
        // buffer is handled first, then this line is added to the emptied buffer below.
        if ((line->startsWith(u"id:") || line->startsWith(u"data:")) && buffer.contains(u"data:")) {
            qCDebug(AppLogs::api, "SSE buffer complete (fallback), parsing...");
            handleEventText(buffer);
            buffer.clear();
            bufferBytes = 0;
        }
        const qsizetype lineBytes = line->toUtf8().size();
        const qsizetype n = bufferBytes + lineBytes + 1;
        // The extra byte is the newline. With 10,000 bytes buffered, a 239-byte line reaches
        // 10,240 and is kept; one of 240 bytes makes 10,241, and both the buffer and that line are
        // dropped. Reading then goes on with the next line.
        if (n > maxBufferBytes) {
            qCCritical(AppLogs::api, "User SSE: Buffer exceeded %ld bytes (%ld), dropping event", long(maxBufferBytes),
                long(n));
            QCoro::Task<> warning = RemoteLogger::shared().appendWarning(
                QStringLiteral("SSE buffer overflow: %1 bytes, cap=%2").arg(n).arg(maxBufferBytes),
                RemoteLogger::Category::general);
            co_await std::move(warning);
            buffer.clear();
            bufferBytes = 0;
            continue;
        }
        buffer += *line + u'\n';
        bufferBytes = n;
    }
    // The last event has no following line to push it out, so it is handled here, before the
    // channel is finished.
    if (!buffer.isEmpty())
        handleEventText(buffer);
    qCInfo(AppLogs::api, "User SSE: Stream closed");
    channel->finish();
    connection.close();
}

} // namespace corvane
