/*
 * Sends local transcriptions to the server for enhancement and keeps a reconnecting listener on
 * the user's event stream. startSubmission lists a submission and runs it as a detached coroutine
 * around submitToServer; retryPendingSubmissions puts stored records through the same function one
 * at a time. The listener reads events, passes them to m_events and waits with growing pauses
 * between connections, refreshing the token when the server refuses it. Coroutines that outlive a
 * call are told apart by a serial (submissions) or a run id (listener), so a replaced one cannot
 * clear the state of its successor. Cancelling goes through the tokens kept beside those.
 */
#include "app/transcription/sync/TranscriptionServerSync.h"

#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/DevLogService.h"
#include "app/server/APIService.h"
#include "app/server/AuthService.h"
#include "app/server/TranscriptionService.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QMetaObject>

#include <algorithm>

namespace corvane {

namespace {

// Returns normally both when the time is up and when the token is cancelled, so the caller cannot
// tell the two apart and has to look at the token or the run itself afterwards. Other exceptions
// still pass through.
QCoro::Task<> pauseIgnoringCancellation(Clock& clock, qint64 ms, CancellationToken token)
{
    try {
        QCoro::Task<> sleeping = cancellableSleep(clock, ms, std::move(token));
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
    }
}

using Metadata = RemoteLogger::Metadata;

const QString kEndpoint = QStringLiteral("user_events");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

std::optional<APIError> apiErrorOf(const std::exception_ptr& failure)
{
    // Rethrowing is the only way to look inside an exception_ptr. The pointer must not be null;
    // the callers pass failures they have just caught.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

// Decides whether the listener tries a token refresh or merely waits. Anything that is not an
// APIError arrives as an empty optional and answers false, so after a true answer the caller may
// dereference the error.
bool isAuthorizationFailure(const std::optional<APIError>& error)
{
    if (!error)
        return false;
    return (error->errorCase() == APIError::Case::serviceError
               && (error->statusCode() == 401 || error->statusCode() == 403))
        || error->errorCase() == APIError::Case::notAuthenticated;
}

// A refresh refused for good: signing in again is the only way on.
bool isPermanentRefreshFailure(const std::exception_ptr& failure)
{
    const std::optional<APIError> error = apiErrorOf(failure);
    if (!error)
        return false;
    // Judges the refresh itself, not the stream. A refresh answered with 401 or 403 ends the
    // listener, while a 500 or a lost connection, which is no APIError of these kinds, counts as
    // temporary and is tried again.
    switch (error->errorCase()) {
    case APIError::Case::notAuthenticated:
    case APIError::Case::sessionExpired:
    case APIError::Case::invalidCredentials:
        return true;
    case APIError::Case::serviceError:
        return error->statusCode() == 401 || error->statusCode() == 403;
    default:
        return false;
    }
}

// "status=<code>: <message>" for a refused connection, else the error's text.
QString describeStreamFailure(const std::exception_ptr& failure)
{
    const std::optional<APIError> error = apiErrorOf(failure);
    if (error && error->errorCase() == APIError::Case::serviceError)
        return QStringLiteral("status=%1: %2").arg(error->statusCode()).arg(error->message());
    return localizedDescription(failure);
}

// Type, domain and code of a failure as the remote log files them.
Metadata failureFields(const std::exception_ptr& failure)
{
    Metadata fields;
    // The handlers are tried in order, so an APIError is filed under its own domain with its case
    // as the code before the general one for std::exception can take it. Something thrown that is
    // neither gets a fixed domain and code 0.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        fields = FeatureUsageEvent::errorFields(QStringLiteral("corvane.APIError"), qint64(error.errorCase()));
    } catch (const std::exception& error) {
        fields = FeatureUsageEvent::errorFields(error);
    } catch (...) {
        fields = FeatureUsageEvent::errorFields(QStringLiteral("corvane.Error"), 0);
    }
    // The type is the last dotted part of the domain: "corvane.APIError" gives "APIError".
    fields.insert(QStringLiteral("error_type"), fields.value(QStringLiteral("error_domain")).section(u'.', -1));
    return fields;
}

} // namespace

TranscriptionServerSync::TranscriptionServerSync()
    : TranscriptionServerSync(Services {})
{
}

// Every service is optional. Settings, logger and clock fall back to the shared ones here, while
// the transcription, event and auth services stay null and are looked up in APIService each time
// they are needed.
TranscriptionServerSync::TranscriptionServerSync(Services services, QObject* parent)
    : QObject(parent)
    , m_transcription(services.transcription)
    , m_isAuthenticated(std::move(services.isAuthenticated))
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_devLog(std::move(services.devLog))
    , m_events(std::make_shared<SyncEventChannel>())
    , m_userEvents(services.userEvents)
    , m_auth(services.auth)
{
    // Asked anew on every call, so signing in or out takes effect without rebuilding this object.
    if (!m_isAuthenticated)
        m_isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    if (!m_devLog)
        m_devLog = [](const QString& message) { DevLogService::logInfo(message, QStringLiteral("ServerSync")); };
}

// Running submissions hold the object weakly and notice its end themselves.
TranscriptionServerSync::~TranscriptionServerSync() = default;

void TranscriptionServerSync::devLog(const QString& message)
{
    // Written on a later turn, as the developer log's readers expect.
    QMetaObject::invokeMethod(
        this, [log = m_devLog, message] { log(message); }, Qt::QueuedConnection);
}

void TranscriptionServerSync::reportEnhancement(
    qint64 latencyMs, const QUuid& serverId, bool wasAsync, const std::optional<QUuid>& transcriptionId)
{
    RemoteLogger::Metadata metadata {
        { QStringLiteral("event_type"), QStringLiteral("enhancement_ms") },
        { QStringLiteral("enhancement_latency"), QString::number(latencyMs) },
        { QStringLiteral("server_transcription_id"), uuidString(serverId) },
        { QStringLiteral("was_async"), wasAsync ? QStringLiteral("true") : QStringLiteral("false") },
    };
    // Present for submissions started through startSubmission; the recovery passes no id, so its
    // log entries are matched by the server's id alone.
    if (transcriptionId)
        metadata.insert(QStringLiteral("transcription_id"), uuidString(*transcriptionId));
    m_remote.log(QStringLiteral("Enhancement completed"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription, metadata);
}

// The three outcomes mean different things to the callers. An empty optional says the submission
// was skipped and nothing was sent; a result says the server accepted it, with or without enhanced
// text; an exception says it failed or was cancelled.
QCoro::Task<std::optional<EnhancementResult>> TranscriptionServerSync::submitToServer(QString text,
    std::optional<QString> language, double duration, std::optional<QUuid> noteId, std::optional<QUuid> transcriptionId,
    CancellationToken token)
{
    // The first reason that applies is the one logged. Writing the last test as !(duration > 0)
    // also catches a duration that is not a number, which would slip past duration <= 0.
    QString skip;
    if (!m_isAuthenticated())
        skip = QStringLiteral("⏭️ Skipping server submission - not authenticated");
    else if (!m_settings.noteEnhancement.value())
        skip = QStringLiteral("⏭️ Skipping server submission - enhancement disabled");
    else if (text.isEmpty())
        skip = QStringLiteral("⏭️ Skipping server submission - empty text");
    else if (!(duration > 0))
        skip = QStringLiteral("⏭️ Skipping server submission - zero or negative duration");
    if (!skip.isEmpty()) {
        devLog(skip);
        co_return std::nullopt;
    }

    // Started before the request, so the reported latency covers the request and, for a queued
    // enhancement, the wait and the polling as well. The monotonic clock keeps it correct if the
    // wall clock is changed meanwhile.
    const qint64 started = m_clock.monotonicMs();
    TranscriptionService& service = m_transcription ? *m_transcription : APIService::shared().transcription();
    token.throwIfCancelled();
    QCoro::Task<TranscriptionService::LocalTranscriptionResponse> sending
        = service.submitLocalTranscription(text, language, duration, noteId, std::nullopt, std::nullopt);
    const TranscriptionService::LocalTranscriptionResponse answer = co_await std::move(sending);
    // A submission cancelled while its request ran stops here.
    token.throwIfCancelled();
    qCInfo(AppLogs::api, "Server sync complete, serverId=%s", qUtf8Printable(uuidString(answer.id)));

    // Text that is present but empty does not count as an enhancement; it falls through to the
    // queued case or to the plain result at the end.
    if (answer.enhancedText && !answer.enhancedText->isEmpty()) {
        qCInfo(AppLogs::api, "Enhanced text received synchronously");
        reportEnhancement(m_clock.monotonicMs() - started, answer.id, false, transcriptionId);
        std::optional<EnhancementResult> result = EnhancementResult { answer.id, answer.enhancedText };
        co_return result;
    }
    if (answer.isEnhancementQueued) {
        qCInfo(AppLogs::api, "LLM enhancement queued, polling for enhanced text");
        // Polling looks the text up by note, so without a note the server's id is all that can be
        // returned. It is still a result and not a failure, because the server has accepted the
        // transcription.
        if (!noteId) {
            qCCritical(AppLogs::api, "No noteId available for polling");
            std::optional<EnhancementResult> result = EnhancementResult { answer.id, answer.enhancedText };
            co_return result;
        }
        // Cancelling cuts the wait short; the polling still runs.
        QCoro::Task<> waiting = pauseIgnoringCancellation(m_clock, enhancementWaitMs, token);
        co_await std::move(waiting);
        QCoro::Task<std::optional<QString>> polling
            = service.pollEnhancedText(*noteId, answer.id, enhancementPolls, firstPollInterval, longestPollInterval);
        const std::optional<QString> polled = co_await std::move(polling);
        // Running out of polls is not an error: the result then carries the server's id without
        // text, and no latency is reported.
        if (polled) {
            qCInfo(AppLogs::api, "Enhanced text received via polling");
            reportEnhancement(m_clock.monotonicMs() - started, answer.id, true, transcriptionId);
        }
        std::optional<EnhancementResult> result = EnhancementResult { answer.id, polled };
        co_return result;
    }
    // Neither enhanced nor queued: the submission is complete, and the result carries the server's
    // id with the answer's text as it came, absent or empty.
    std::optional<EnhancementResult> result = EnhancementResult { answer.id, answer.enhancedText };
    co_return result;
}

void TranscriptionServerSync::startSubmission(QUuid transcriptionId, QString text, std::optional<QString> language,
    double duration, std::optional<QUuid> noteId, SuccessCallback onSuccess, FailureCallback onFailure)
{
    // A replaced entry keeps running; it just is no longer the one listed.
    const quint64 serial = m_nextSerial++;
    const CancellationToken token;
    // Listed before the coroutine is started, because a QCoro task runs at once up to its first
    // suspension. A submission that is skipped finishes within the call below; were it listed only
    // afterwards, its entry would never be removed.
    m_submissions[transcriptionId] = Submission { serial, token };
    // The returned task is dropped on purpose: a QCoro coroutine runs on without it. The same
    // token sits in the map and in the coroutine, which is how cancelSubmission reaches the work.
    [[maybe_unused]] QCoro::Task<> running = runSubmission(QPointer(this), serial, transcriptionId, std::move(text),
        std::move(language), duration, noteId, std::move(onSuccess), std::move(onFailure), token);
}

// Takes its arguments by value, since the coroutine goes on after startSubmission and its
// variables are gone, and reaches the object only through the weak pointer. A skipped submission
// calls neither callback but is still taken off the list and announced as ended.
QCoro::Task<> TranscriptionServerSync::runSubmission(QPointer<TranscriptionServerSync> sync, quint64 serial,
    QUuid transcriptionId, QString text, std::optional<QString> language, double duration, std::optional<QUuid> noteId,
    SuccessCallback onSuccess, FailureCallback onFailure, CancellationToken token)
{
    const QByteArray id = uuidString(transcriptionId).toUtf8();
    std::exception_ptr failure;
    try {
        if (!sync)
            co_return;
        QCoro::Task<std::optional<EnhancementResult>> submitting
            = sync->submitToServer(text, language, duration, noteId, transcriptionId, token);
        const std::optional<EnhancementResult> result = co_await std::move(submitting);
        // Inside the try block, so an exception thrown by onSuccess is reported through onFailure
        // as well.
        if (result) {
            QCoro::Task<> reporting = onSuccess(*result);
            co_await std::move(reporting);
        }
    } catch (...) {
        // Carried out of the handler because C++ does not allow co_await inside a catch block, and
        // onFailure has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled request may surface as some other error, such as a broken connection, so the
        // token is asked too. Cancelling is not a failure to the caller and leaves onFailure
        // uncalled.
        if (isCancellationError(failure) || token.isCancelled()) {
            qCDebug(AppLogs::transcription, "Enhancement cancelled for submission");
            qCDebug(AppLogs::transcription, "Enhancement task cancelled for %s", id.constData());
        } else {
            const QString description = localizedDescription(failure);
            QCoro::Task<> reporting = onFailure(description);
            co_await std::move(reporting);
            qCCritical(AppLogs::transcription, "Enhancement task failed for %s: %s", id.constData(),
                qUtf8Printable(description));
        }
    }
    if (!sync)
        co_return;
    // Only its own entry: a later submission for the same record stays listed.
    const auto entry = sync->m_submissions.find(transcriptionId);
    // With two submissions for one record, serials 7 and 8, the map lists 8. When 7 ends it finds
    // the other serial and leaves the entry alone. After cancelSubmission there is no entry left
    // to find.
    if (entry != sync->m_submissions.end() && entry->second.serial == serial)
        sync->m_submissions.erase(entry);
    // Sent for every submission that reaches its end while the object lives, including cancelled
    // and replaced ones, so it can arrive while a newer submission for the same record is still
    // running.
    Q_EMIT sync->submissionEnded(transcriptionId);
}

void TranscriptionServerSync::cancelSubmission(const QUuid& transcriptionId)
{
    const auto entry = m_submissions.find(transcriptionId);
    if (entry == m_submissions.end())
        return;
    // The token is copied first because erasing invalidates the entry. Erasing before cancelling
    // means that work which resumes during cancel() already finds itself off the list.
    const CancellationToken token = entry->second.token;
    m_submissions.erase(entry);
    token.cancel();
}

// Walks the stored records one after another, awaiting each submission, its callback and a pause
// before going on, so that a long backlog does not reach the server all at once.
QCoro::Task<> TranscriptionServerSync::retryPendingSubmissions(
    ModelContext* context, RecoverySuccess onSuccess, RecoveryFailure onFailure, CancellationToken token)
{
    if (!m_isAuthenticated()) {
        devLog(QStringLiteral("⏭️ Skipping server sync recovery - not authenticated"));
        co_return;
    }
    if (!m_settings.noteEnhancement.value()) {
        devLog(QStringLiteral("⏭️ Skipping server sync recovery - enhancement disabled"));
        co_return;
    }
    if (!context)
        co_return;

    std::vector<std::shared_ptr<LocalTranscription>> pending;
    try {
        token.throwIfCancelled();
        FetchDescriptor<LocalTranscription> descriptor;
        // Picks records marked as pending that have no server id yet and were transcribed locally.
        // One that already has a server id has been accepted, and sending it again would create a
        // second one.
        descriptor.predicate = Where(QStringLiteral("serverSyncPending")) == true
            && Where(QStringLiteral("serverTranscriptionId")).isNull()
            && Where(QStringLiteral("providerRaw")) == QStringLiteral("Local");
        pending = context->fetch(descriptor);
    } catch (const std::exception& error) {
        // A failed fetch ends the recovery quietly: it is logged but not handed to onFailure,
        // which needs the id of a particular record.
        if (dynamic_cast<const CancellationError*>(&error) || token.isCancelled())
            qCDebug(AppLogs::transcription, "Fetch pending server submissions cancelled");
        else
            qCCritical(AppLogs::transcription, "Failed to fetch pending server submissions: %s",
                qUtf8Printable(localizedDescription(error)));
        co_return;
    }
    if (pending.empty()) {
        devLog(QStringLiteral("✅ No pending server submissions to retry"));
        co_return;
    }
    devLog(QStringLiteral("🔄 Found %1 pending server submissions to retry").arg(pending.size()));

    for (const std::shared_ptr<LocalTranscription>& record : pending) {
        const QUuid id = record->id();
        const QString idText = uuidString(id);
        // The record decides for itself whether it may be tried again; a refusal touches neither
        // callback and costs no pause.
        if (!record->needsServerSyncRetry()) {
            devLog(QStringLiteral("⏭️ Skipping ") + idText + QStringLiteral(" - max retries exceeded"));
            continue;
        }
        // Keeps a record that startSubmission is already sending from being sent twice.
        if (hasSubmission(id)) {
            devLog(QStringLiteral("⏭️ Skipping ") + idText + QStringLiteral(" - already in progress"));
            continue;
        }
        // Recording and note may both be missing. Without a note the submission still goes out,
        // but a queued enhancement cannot be polled for.
        const std::shared_ptr<NoteRecording> recording = record->recording();
        const std::shared_ptr<Note> note = recording ? recording->note() : nullptr;
        const std::optional<QUuid> noteId = note ? std::optional<QUuid>(note->id()) : std::nullopt;
        // A record stored without its length takes its recording's, as a fresh submission does.
        double duration = record->audioDuration().value_or(0);
        if (!(duration > 0) && recording && recording->duration() > 0)
            duration = recording->duration();

        std::exception_ptr failure;
        std::optional<EnhancementResult> result;
        try {
            QCoro::Task<std::optional<EnhancementResult>> submitting
                = submitToServer(record->text(), record->language(), duration, noteId, std::nullopt, token);
            result = co_await std::move(submitting);
        } catch (...) {
            failure = std::current_exception();
        }
        // Neither failure nor result means submitToServer skipped the record, for example because
        // the user signed out meanwhile or the text is empty. Nothing was sent, so there is
        // nothing to report and no need to pause.
        if (!failure && !result)
            continue;
        if (result) {
            devLog(QStringLiteral("✅ Retry succeeded for ") + idText);
            QCoro::Task<> reporting = onSuccess(id, *result);
            // A cancelled run does not leave the loop here. For each remaining record
            // submitToServer meets the cancelled token before its request is sent and throws, so
            // the rest pass through this branch without reaching the server.
            co_await std::move(reporting);
        } else if (isCancellationError(failure) || token.isCancelled()) {
            qCDebug(AppLogs::transcription, "Retry submission cancelled for %s", qUtf8Printable(idText));
        } else {
            QCoro::Task<> reporting = onFailure(id, localizedDescription(failure));
            co_await std::move(reporting);
        }
        QCoro::Task<> pausing = pauseIgnoringCancellation(m_clock, recoveryPauseMs, token);
        co_await std::move(pausing);
    }
}

// ---------------------------------------------------------------------------
// The user event stream

qint64 TranscriptionServerSync::backoffMs(qint64 consecutiveFailures)
{
    // The delay doubles with each failure: 1 gives 1,000 ms, 2 gives 2,000, 3 gives 4,000, up to
    // 32,000 from the sixth on, all subject to longestBackoffMs. Clamping the exponent makes zero
    // failures wait 1,000 ms too and keeps the shift from going negative or overflowing.
    const qint64 exponent = std::clamp<qint64>(consecutiveFailures - 1, 0, 5);
    return std::min<qint64>((qint64(1) << exponent) * 1000, longestBackoffMs);
}

// Seconds on the monotonic clock, the time base for every call into UserSSEConnectionState in this
// class; mixing in wall time would distort the lengths it works out.
double TranscriptionServerSync::uptime() const { return double(m_clock.monotonicMs()) / 1000.0; }

bool TranscriptionServerSync::isCurrentRun(const QUuid& runId, const CancellationToken& token) const
{
    // Both halves are needed: the token tells of a stop, and the id of a run that has been
    // replaced or has already ended.
    return !token.isCancelled() && m_sseListenerID == runId;
}

void TranscriptionServerSync::startUserSSEListener()
{
    // The presence of the token marks a listener as running, so a second call changes nothing.
    // endRun and stopUserSSEListener clear it, after which a new start is possible.
    if (m_sseListenerTask) {
        qCInfo(AppLogs::api, "SSE listener already running");
        return;
    }
    if (!m_isAuthenticated()) {
        qCDebug(AppLogs::api, "Not starting SSE listener - not authenticated");
        return;
    }
    qCInfo(AppLogs::api, "Starting user SSE listener");
    const QUuid runId = QUuid::createUuid();
    const CancellationToken token;
    // Both fields are set before the coroutine is started, because it begins running inside the
    // call and checks at once that it is the current run. Without the id in place it would end
    // immediately.
    m_sseListenerID = runId;
    m_sseListenerTask = token;
    [[maybe_unused]] QCoro::Task<> running = runUserSSEListener(QPointer(this), runId, token);
}

void TranscriptionServerSync::stopUserSSEListener()
{
    // The id goes first, so anything that runs while the token is being cancelled already sees
    // that its run is no longer current. The run's own endRun then finds another id and leaves the
    // fields alone, even if a new listener has been started by then.
    m_sseListenerID.reset();
    if (m_sseListenerTask)
        m_sseListenerTask->cancel();
    m_sseListenerTask.reset();
    qCInfo(AppLogs::api, "SSE listener stopped");
}

void TranscriptionServerSync::endRun(const QUuid& runId)
{
    // A newer run, or a stop, owns the fields by now.
    if (m_sseListenerID != runId)
        return;
    m_sseListenerID.reset();
    m_sseListenerTask.reset();
}

void TranscriptionServerSync::recordUserSSESignal(const UserSSEConnectionSignal& signal, const QUuid& runId,
    UserSSEConnectionState& state, const QUuid& attempt, const CancellationToken& token)
{
    // Signals can arrive after a stop or from a run that was replaced; they are dropped before
    // they touch the state or the logs.
    if (!isCurrentRun(runId, token))
        return;
    const UserSSEConnectionState::SignalOutcome outcome = state.record(signal, attempt, uptime());
    if (outcome.openedSource) {
        m_remote.log(QStringLiteral("User SSE connected"), RemoteLogger::Level::info, RemoteLogger::Category::api,
            Metadata { { QStringLiteral("endpoint"), kEndpoint },
                { QStringLiteral("open_source"), UserSSEConnectionSignal::toRaw(*outcome.openedSource) } });
    }
    if (outcome.becameStable) {
        m_remote.log(QStringLiteral("User SSE transport stable"), RemoteLogger::Level::info,
            RemoteLogger::Category::api,
            Metadata { { QStringLiteral("endpoint"), kEndpoint }, { QStringLiteral("backoff_reset"), flag(true) } });
    }
    // Events sent while the connection was down are not in the new stream, so the consumers of
    // m_events are told to look for what they missed.
    if (outcome.isReconnect) {
        qCInfo(AppLogs::api, "SSE reconnect: checking for missed enhancements");
        m_events->yield(SyncEvent { SyncEvent::Reconnected {} });
    }
}

// Translates the service's events into this class's own and logs each. A completed step is only
// logged; the other four kinds are also passed on to m_events. The log counts steps from 1 while
// the forwarded events keep the index from 0: index 0 of 3 is logged as [1/3] and sent on as 0.
void TranscriptionServerSync::forwardUserSSEEvent(const UserSSEEvent& event)
{
    const QByteArray at = m_clock.now().toUTC().toString(Qt::ISODate).toUtf8();
    const auto id = [](const QUuid& value) { return uuidString(value).toUtf8(); };
    if (const auto* enhanced = std::get_if<UserTranscriptionEvent>(&event)) {
        qCInfo(AppLogs::api, "[%s] SSE received: enhanced transcription=%s", at.constData(),
            id(enhanced->transcriptionId).constData());
        m_events->yield(SyncEvent {
            SyncEvent::EnhancedText { enhanced->transcriptionId, enhanced->noteId, enhanced->enhancedText } });
    } else if (const auto* failed = std::get_if<WorkflowErrorEvent>(&event)) {
        qCCritical(AppLogs::api, "[%s] SSE received: workflow failed for transcription=%s, error=%s", at.constData(),
            id(failed->transcriptionId).constData(), qUtf8Printable(failed->error));
        m_events->yield(SyncEvent {
            SyncEvent::WorkflowError { failed->transcriptionId, failed->noteId, failed->jobId, failed->error } });
    } else if (const auto* started = std::get_if<WorkflowStepStartedEvent>(&event)) {
        qCInfo(AppLogs::api, "[%s] SSE received: step started [%ld/%ld] %s", at.constData(),
            long(started->stepIndex + 1), long(started->totalSteps), qUtf8Printable(started->stepName));
        m_events->yield(SyncEvent { SyncEvent::StepStarted { started->transcriptionId, started->noteId, started->jobId,
            int(started->stepIndex), started->stepName, int(started->totalSteps), started->workflowRunId } });
    } else if (const auto* completed = std::get_if<WorkflowStepCompletedEvent>(&event)) {
        qCInfo(AppLogs::api, "[%s] SSE received: step completed [%ld]", at.constData(), long(completed->stepIndex + 1));
    } else if (const auto* stepFailed = std::get_if<WorkflowStepFailedEvent>(&event)) {
        qCCritical(AppLogs::api, "[%s] SSE received: step failed [%ld] %s: %s", at.constData(),
            long(stepFailed->stepIndex + 1), qUtf8Printable(stepFailed->stepName), qUtf8Printable(stepFailed->error));
        m_events->yield(SyncEvent { SyncEvent::StepFailed { stepFailed->transcriptionId, stepFailed->noteId,
            stepFailed->jobId, int(stepFailed->stepIndex), stepFailed->stepName, stepFailed->error } });
    }
}

// Each round of the loop is one connection attempt: subscribe, read until the stream ends or
// fails, record the outcome, wait, try again. It ends on a stop, on a newer run, when the object
// is gone or when the token cannot be renewed. The object is held weakly and has to be checked
// again after each wait.
QCoro::Task<> TranscriptionServerSync::runUserSSEListener(
    QPointer<TranscriptionServerSync> sync, QUuid runId, CancellationToken token)
{
    if (!sync)
        co_return;
    // Kept across the attempts of this run; the signal handler shares it.
    const auto state = std::make_shared<UserSSEConnectionState>();
    // The weak pointer is tested first, so the member call after it is made only on a living
    // object.
    const auto goesOn = [&] { return sync && sync->isCurrentRun(runId, token); };
    // Uses the clock through `sync` without testing it, so it may be called only where the object
    // is known to be alive. The loop's own condition makes the test after the wait.
    const auto pause = [&](qint64 ms) -> QCoro::Task<> {
        QCoro::Task<> sleeping = pauseIgnoringCancellation(sync->m_clock, ms, token);
        co_await std::move(sleeping);
    };
    while (goesOn()) {
        const QUuid attempt = state->beginAttempt(sync->uptime());
        UserEventsService& service = sync->m_userEvents ? *sync->m_userEvents : APIService::shared().userEvents();
        // The optional is shared between this loop and the cancellation handler, either of which
        // may empty it. The signal handler carries the id of its attempt, so a late signal from an
        // earlier connection can be told from one of the current connection.
        const auto stream = std::make_shared<std::optional<UserEventStream>>(
            service.subscribe([sync, runId, state, attempt, token](const UserSSEConnectionSignal& signal) {
                if (sync)
                    sync->recordUserSSESignal(signal, runId, *state, attempt, token);
            }));
        // A stop drops the stream: its connection closes and the pending read
        // ends empty.
        const CancellationRegistration onStop(token, [stream] { stream->reset(); });

        std::exception_ptr failure;
        try {
            for (;;) {
                // A stop may have emptied the stream while the previous event was being handled,
                // so it is looked at again before each read.
                if (!*stream)
                    break;
                QCoro::Task<std::optional<UserSSEEvent>> reading = (*stream)->next();
                const std::optional<UserSSEEvent> event = co_await std::move(reading);
                // An empty event is the ordinary end of the stream. An event that arrives after a
                // stop is thrown away instead of being forwarded.
                if (!event || !goesOn())
                    break;
                if (state->activeAttempt == attempt)
                    ++state->businessEventCount;
                sync->forwardUserSSEEvent(*event);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Dropped before the pause, so the old connection is not held open while waiting to make
        // the next.
        stream->reset();

        if (!failure) {
            if (!goesOn())
                break;
            const auto finished = state->finishAttempt(attempt, false, sync->uptime());
            // An attempt for which no outcome comes back is treated as unstable.
            const bool unstable = !finished || finished->endedUnstable;
            qCInfo(AppLogs::api, "User SSE closed, unstable=%s, disconnect #%ld", qUtf8Printable(flag(unstable)),
                long(state->disconnectCount));
            Metadata metadata = finished ? finished->metadata : Metadata {};
            metadata.insert(QStringLiteral("endpoint"), kEndpoint);
            metadata.insert(QStringLiteral("backoff_reset"), flag(finished && finished->becameStable));
            if (unstable) {
                const qint64 failures = state->consecutiveFailures;
                // Logs the first failure in a row and then every sseDisconnectLogInterval-th, so a
                // server that stays down does not flood the remote log. With an interval of 10
                // that would be failures 1, 10, 20 and so on.
                if (failures == 1 || failures % sseDisconnectLogInterval == 0) {
                    // Tells a connection that was confirmed but ended early from one that never
                    // got as far as being confirmed.
                    metadata.insert(QStringLiteral("reason"),
                        metadata.value(QStringLiteral("transport_confirmed")) == flag(true)
                            ? QStringLiteral("short_lived")
                            : QStringLiteral("unconfirmed_stream"));
                    sync->m_remote.log(QStringLiteral("User SSE disconnected"), RemoteLogger::Level::warning,
                        RemoteLogger::Category::api, metadata);
                }
            } else {
                metadata.insert(QStringLiteral("reason"), QStringLiteral("eof"));
                sync->m_remote.log(QStringLiteral("User SSE transport closed"), RemoteLogger::Level::info,
                    RemoteLogger::Category::api, metadata);
            }
            // Waits after a clean end too: even with no failures counted backoffMs gives a second,
            // which keeps a server that closes each connection at once from being called in a
            // tight loop.
            QCoro::Task<> waiting = pause(backoffMs(state->consecutiveFailures));
            co_await std::move(waiting);
            continue;
        }

        // Past this test the object is alive and the run current, and nothing suspends before the
        // waits and the token refresh below, so `sync` is used without further checks until then.
        if (isCancellationError(failure) || !goesOn()) {
            qCDebug(AppLogs::api, "SSE listener cancelled");
            break;
        }
        const auto finished = state->finishAttempt(attempt, true, sync->uptime());
        const QString described = describeStreamFailure(failure);
        qCCritical(AppLogs::api, "SSE error (attempt %ld): %s", long(state->retryCount),
            qUtf8Printable(localizedDescription(failure)));
        const std::optional<APIError> apiError = apiErrorOf(failure);
        // Thinned out like the disconnects, but by the retry count. The local log above still gets
        // every error.
        if (state->retryCount == 1 || state->retryCount % sseErrorLogInterval == 0) {
            Metadata metadata = finished ? finished->metadata : Metadata {};
            // Merged before the fields that follow, because a later insert replaces an earlier
            // value under the same key; endpoint and reason therefore end up as set here.
            metadata.insert(failureFields(failure));
            metadata.insert(QStringLiteral("endpoint"), kEndpoint);
            metadata.insert(QStringLiteral("reason"), described);
            metadata.insert(QStringLiteral("backoff_reset"), flag(finished && finished->becameStable));
            if (apiError && apiError->errorCase() == APIError::Case::serviceError)
                metadata.insert(QStringLiteral("http_status"), QString::number(apiError->statusCode()));
            sync->m_remote.warning(QStringLiteral("User SSE error"), RemoteLogger::Category::api, metadata);
        }
        // Errors that have nothing to do with authorisation leave the token alone and only wait.
        // Below this point `apiError` is known to hold a value.
        if (!isAuthorizationFailure(apiError)) {
            QCoro::Task<> waiting = pause(backoffMs(state->consecutiveFailures));
            co_await std::move(waiting);
            continue;
        }

        const QString status = apiError->errorCase() == APIError::Case::notAuthenticated
            ? QStringLiteral("no_token")
            : QString::number(apiError->statusCode());
        qCInfo(AppLogs::api, "SSE auth error (%s), refreshing token...", qUtf8Printable(status));
        std::exception_ptr refreshFailure;
        try {
            AuthService& auth = sync->m_auth ? *sync->m_auth : APIService::shared().auth();
            QCoro::Task<> refreshing = auth.refreshToken();
            co_await std::move(refreshing);
        } catch (...) {
            refreshFailure = std::current_exception();
        }
        // The refresh may have taken long enough for the object to be destroyed, and everything
        // after this line uses it.
        if (!sync)
            break;
        if (!refreshFailure) {
            qCInfo(AppLogs::api, "SSE token refreshed, reconnecting...");
            // Waits even though the new token may work at once. If the server refuses fresh tokens
            // as well, the growing delay limits how often refresh and connection are repeated.
            QCoro::Task<> waiting = pause(backoffMs(state->consecutiveFailures));
            co_await std::move(waiting);
            continue;
        }
        if (isCancellationError(refreshFailure) || token.isCancelled()) {
            qCDebug(AppLogs::api, "SSE: Token refresh cancelled (auth error path)");
            break;
        }
        const QString refreshError = localizedDescription(refreshFailure);
        // Retrying cannot help until the user signs in again, so the loop ends. endRun then clears
        // the fields, which lets a later startUserSSEListener begin a new run.
        if (isPermanentRefreshFailure(refreshFailure)) {
            qCCritical(AppLogs::api, "SSE: Token refresh permanently failed (%s), stopping listener",
                qUtf8Printable(refreshError));
            sync->m_remote.warning(QStringLiteral("User SSE stopped — auth permanently failed"),
                RemoteLogger::Category::api,
                Metadata { { QStringLiteral("endpoint"), kEndpoint }, { QStringLiteral("original_error"), described },
                    { QStringLiteral("refresh_error"), refreshError },
                    { QStringLiteral("retry_count"), QString::number(state->retryCount) } });
            break;
        }
        qCCritical(AppLogs::api, "SSE token refresh failed (temporary: %s), will retry with backoff",
            qUtf8Printable(refreshError));
        sync->m_remote.warning(QStringLiteral("User SSE token refresh failed (temporary)"), RemoteLogger::Category::api,
            Metadata { { QStringLiteral("endpoint"), kEndpoint }, { QStringLiteral("refresh_error"), refreshError } });
        // The old token is still in place, so the next attempt will probably be refused again and
        // lead back to another refresh.
        QCoro::Task<> waiting = pause(backoffMs(state->consecutiveFailures));
        co_await std::move(waiting);
    }
    // Every way out of the loop comes through here. After a stop or a replacement endRun does
    // nothing; otherwise it marks the listener as no longer running.
    if (sync)
        sync->endRun(runId);
}

} // namespace corvane
