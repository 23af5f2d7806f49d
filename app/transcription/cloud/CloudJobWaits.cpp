// The processor's waits for a job: its event stream raced against a time-out,
// and the status polling that follows or replaces it.
#include "app/diagnostics/AppLogs.h"
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/Race.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"

namespace corvane {

namespace {

using Metadata = RemoteLogger::Metadata;
constexpr auto kApi = RemoteLogger::Category::api;

// Keeps the transcript and everything else of `raw` and takes just the enhanced text from the job,
// whose own transcript may be empty. A job without a result clears the enhanced text.
TranscriptionResult enhancedCopy(const TranscriptionResult& raw, const TranscriptionJob& job)
{
    TranscriptionResult result = raw;
    result.enhancedText = job.result ? job.result->enhancedText : std::nullopt;
    return result;
}

// Counts UTF-16 units for the log lines; absent text counts as 0.
qsizetype lengthOf(const std::optional<QString>& text) { return text ? text->size() : 0; }

} // namespace

// A completed job counts only with non-empty enhanced text, so its `result` is then certain to
// exist. The enhanced status counts by itself, even without a result, and callers must check for
// one before reading it.
bool carriesEnhancement(const TranscriptionJob& job)
{
    return job.status == TranscriptionJobStatus::enhanced
        || (job.status == TranscriptionJobStatus::completed && job.result && job.result->enhancedText
            && !job.result->enhancedText->isEmpty());
}

// Runs the listener against a timer that can end only by throwing, so a returned result always
// comes from the listener. `SSETimeoutError` lets a caller tell an expired wait from a server
// failure.
QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::waitForJobEvents(
    QUuid jobId, QUuid transcriptionId, ModelContext* context, double timeoutSeconds, CancellationToken token)
{
    Racer<TranscriptionResult> listener = [this, jobId, transcriptionId, context](CancellationToken racing) {
        return listenForJobEvents(jobId, transcriptionId, context, std::move(racing));
    };
    Clock* clock = &m_clock;
    // Whole milliseconds, the rest cut off: 300.5 s gives 300500.
    const auto timeoutMs = qint64(timeoutSeconds * 1000.0);
    Racer<TranscriptionResult> timer
        = [clock, timeoutMs](CancellationToken racing) -> QCoro::Task<TranscriptionResult> {
        QCoro::Task<> sleeping = cancellableSleep(*clock, timeoutMs, racing);
        co_await std::move(sleeping);
        throw SSETimeoutError();
    };
    QCoro::Task<TranscriptionResult> racing = race<TranscriptionResult>(std::move(listener), std::move(timer), token);
    TranscriptionResult result = co_await std::move(racing);
    co_return result;
}

// Reads events until the job has its enhanced text, fails, or the stream ends. The first
// transcript is handed to the delegate at once and kept in `accumulated`; from then on a failed
// enhancement or a closed stream no longer loses it.
QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::listenForJobEvents(
    QUuid jobId, QUuid transcriptionId, ModelContext* context, CancellationToken token)
{
    qCDebug(AppLogs::transcription, "SSE: Starting to listen for job %s", qUtf8Printable(uuidString(jobId)));
    const QDateTime connectionStart = m_clock.now();
    const Metadata ids { { QStringLiteral("job_id"), uuidString(jobId) },
        { QStringLiteral("transcription_id"), uuidString(transcriptionId) } };
    Metadata connected = ids;
    connected.insert(QStringLiteral("endpoint"), QStringLiteral("job_events"));
    m_remote.log(QStringLiteral("Job SSE connected"), RemoteLogger::Level::info, kApi, connected);
    // Held at zero or above in case the clock was set back during the connection.
    const auto connectionSeconds
        = [&] { return QString::asprintf("%.1f", std::max(0.0, secondsSince(connectionStart))); };

    std::exception_ptr failure;
    try {
        // An optional, so that the cancellation callback can destroy the stream while a read is
        // pending. It is declared before the registration and therefore outlives it.
        std::optional<JobUpdateStream> stream;
        stream.emplace(m_api.jobUpdates(jobId));
        // Dropping the stream closes its connection and wakes a pending read.
        const CancellationRegistration closing(token, [&stream] { stream.reset(); });
        std::optional<TranscriptionResult> accumulated;
        for (;;) {
            // The callback may have emptied the optional while a delegate call was awaited in the
            // previous round.
            if (!stream)
                throw CancellationError();
            QCoro::Task<std::optional<TranscriptionJob>> reading = stream->next();
            const std::optional<TranscriptionJob> event = co_await std::move(reading);
            // Must come before the end-of-stream test: a read woken by the dropped stream could
            // otherwise pass for a normal end and start the enhancement polling.
            token.throwIfCancelled();
            if (!event)
                break;
            qCDebug(AppLogs::transcription, "SSE event received: status=%s", qUtf8Printable(toRaw(event->status)));
            // Every status is passed on before it is acted on, failures included. The delegate is
            // asked for anew at each use, not held across waits, and skipped when there is none.
            if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                QCoro::Task<> updating = owner->updateTranscriptionStatus(transcriptionId, event->status, context);
                co_await std::move(updating);
            }
            switch (event->status) {
            case TranscriptionJobStatus::completed: {
                if (!event->result) {
                    qCCritical(AppLogs::transcription, "SSE: completed event received but job.result is nil!");
                    throw CloudTranscriptionError::noResult();
                }
                const TranscriptionResult& raw = *event->result;
                qCDebug(AppLogs::transcription, "SSE: Raw transcription ready, text=%ld chars, segments=%ld",
                    long(raw.text.size()), long(raw.segments ? raw.segments->size() : 0));
                // Empty text is only logged; it is still stored and kept like any other
                // transcript.
                if (raw.text.isEmpty())
                    qCCritical(AppLogs::transcription, "SSE: received empty transcription text from server!");
                qCDebug(AppLogs::transcription, "SSE: Saving raw transcription immediately...");
                if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                    QCoro::Task<bool> completing = owner->completeTranscription(transcriptionId, raw, context);
                    [[maybe_unused]] const bool stored = co_await std::move(completing);
                }
                qCDebug(AppLogs::transcription, "SSE: Raw transcription saved, continuing to wait for enhancement...");
                // Copied, because `raw` refers into the event, which ends with this round. The
                // `break` below leaves the switch and not the loop, so reading goes on for the
                // enhancement.
                accumulated = raw;
                break;
            }
            case TranscriptionJobStatus::enhanced: {
                const std::optional<QString> enhanced = event->result ? event->result->enhancedText : std::nullopt;
                qCInfo(AppLogs::transcription, "SSE: Enhancement complete! enhancedText=%ld chars",
                    long(lengthOf(enhanced)));
                if (accumulated) {
                    TranscriptionResult result = enhancedCopy(*accumulated, *event);
                    // An enhanced event without text still ends the wait, returning the transcript
                    // with no enhanced text and storing nothing.
                    if (enhanced) {
                        if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                            QCoro::Task<> storing = owner->updateEnhancedText(transcriptionId, *enhanced, context);
                            co_await std::move(storing);
                        }
                    }
                    qCDebug(AppLogs::transcription, "SSE: Returning result with text=%ld chars, enhanced=%ld chars",
                        long(result.text.size()), long(lengthOf(result.enhancedText)));
                    co_return result;
                }
                qCCritical(AppLogs::transcription, "SSE: No accumulatedResult! Enhanced arrived before completed.");
                // An enhanced-text event carries no transcript: polling fetches the whole job instead of an
                // empty transcript being stored as silence.
                if (!event->result || event->result->text.isEmpty())
                    throw CloudTranscriptionError::noResult();
                TranscriptionResult result = *event->result;
                co_return result;
            }
            case TranscriptionJobStatus::failed: {
                const QString error = event->error.value_or(QStringLiteral("unknown"));
                qCCritical(AppLogs::transcription, "SSE: Job failed - %s", qUtf8Printable(error));
                logJobFailure(
                    QStringLiteral("Cloud transcription failed (SSE): "), *event, jobId, transcriptionId, std::nullopt);
                // With a transcript in hand the failure concerns the enhancement alone, so the
                // caller gets the plain transcript instead of an error.
                if (accumulated) {
                    TranscriptionResult result = *accumulated;
                    co_return result;
                }
                throw CloudTranscriptionError::serverError(event->error.value_or(QStringLiteral("Unknown error")));
            }
            default:
                break;
            }
        }

        Metadata ended = ids;
        ended.insert(QStringLiteral("connection_duration_seconds"), connectionSeconds());
        ended.insert(QStringLiteral("reason"), QStringLiteral("stream_ended"));
        m_remote.warning(QStringLiteral("Job SSE disconnected"), kApi, ended);
        // An end before any transcript is an error; an end after one hands over to
        // `pollForEnhancement`, which looks for the remaining text by status requests.
        if (!accumulated) {
            qCCritical(AppLogs::transcription, "SSE: Stream ended without completion");
            throw CloudTranscriptionError::streamEnded();
        }
        qCDebug(AppLogs::transcription, "SSE: Stream ended after completed, polling for enhancement...");
        QCoro::Task<TranscriptionResult> enhancing
            = pollForEnhancement(jobId, *accumulated, transcriptionId, context, token);
        TranscriptionResult result = co_await std::move(enhancing);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // A listener stopped by the time-out or its caller has nothing to report.
    if (!isCancellationError(failure)) {
        Metadata errored = ids;
        errored.insert(QStringLiteral("connection_duration_seconds"), connectionSeconds());
        errored.insert(QStringLiteral("reason"), localizedDescription(failure));
        m_remote.warning(QStringLiteral("Job SSE error"), kApi, errored);
    }
    // Passed on unchanged, so that a caller can still tell cancellation, a server failure and an
    // ended stream apart by type.
    std::rethrow_exception(failure);
}

// Asks for the status once and sorts the answer three ways: a job, a passing failure returned as a
// value for the caller to count, or an exception for cancellation and lasting failures.
QCoro::Task<CloudTranscriptionProcessor::PollOutcome> CloudTranscriptionProcessor::pollStatusOnce(
    QUuid jobId, CancellationToken token)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionJob> reading = m_api.getJobStatus(jobId);
        TranscriptionJob job = co_await std::move(reading);
        // A status that arrives after cancellation is dropped; the throw lands in the handler
        // below and leaves as a `CancellationError`.
        token.throwIfCancelled();
        PollOutcome outcome { std::move(job) };
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the token is cancelled, whatever the request failed with is reported as cancellation,
    // so that a broken-off connection is not counted as a network failure.
    if (isCancellationError(failure) || token.isCancelled())
        throw CancellationError();
    const bool decodeError = [&] {
        try {
            std::rethrow_exception(failure);
        } catch (const JobService::TranscriptionDecodeError&) {
            return true;
        } catch (...) {
            return false;
        }
    }();
    if (decodeError || isTransientServiceError(failure) || isTransientURLError(failure)) {
        PollOutcome outcome { failure };
        co_return outcome;
    }
    std::rethrow_exception(failure);
}

// Polls until the enhanced text is there, the job fails or the budget runs out. Once a transcript
// has been seen, each of these ends, and repeated passing failures too, returns at least that
// transcript.
QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::pollForResult(
    QUuid jobId, QUuid transcriptionId, ModelContext* context, double budgetSeconds, CancellationToken token)
{
    qCDebug(AppLogs::transcription, "Polling: Starting for job %s, maxDuration: %lds",
        qUtf8Printable(uuidString(jobId)), long(budgetSeconds));
    const QDateTime start = m_clock.now();
    // `attempt` counts all polls and sets the pause, while `consecutive` counts failures in a row.
    // After two failures, a success and another failure they stand at 4 and 1.
    int attempt = 0;
    int consecutive = 0;
    std::exception_ptr lastTransient;
    std::optional<TranscriptionResult> raw;
    std::optional<QDateTime> rawAt;

    // The budget is tested between polls only, so a slow request or the last pause can run past
    // it. A budget of zero skips the loop and ends in the time-out error.
    while (secondsSince(start) < budgetSeconds) {
        token.throwIfCancelled();
        // `raw` and `rawAt` are set together, so a set time guarantees a transcript to return.
        if (rawAt && secondsSince(*rawAt) > enhancementGraceSeconds) {
            qCCritical(AppLogs::transcription, "Enhancement timeout after %lds, returning raw result",
                long(secondsSince(*rawAt)));
            TranscriptionResult result = *raw;
            co_return result;
        }
        qCDebug(AppLogs::transcription, "Polling attempt %ld...", long(attempt + 1));
        QCoro::Task<PollOutcome> polling = pollStatusOnce(jobId, token);
        PollOutcome outcome = co_await std::move(polling);
        if (outcome.isStatus()) {
            const TranscriptionJob job = std::get<TranscriptionJob>(std::move(outcome.value));
            qCDebug(AppLogs::transcription, "Poll result: status=%s", qUtf8Printable(toRaw(job.status)));
            if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                QCoro::Task<> updating = owner->updateTranscriptionStatus(transcriptionId, job.status, context);
                co_await std::move(updating);
            }
            if (job.status == TranscriptionJobStatus::failed) {
                logJobFailure(QStringLiteral("Cloud transcription failed (polling): "), job, jobId, transcriptionId,
                    QStringLiteral("polling"));
                if (raw) {
                    TranscriptionResult result = *raw;
                    co_return result;
                }
                throw CloudTranscriptionError::serverError(job.error.value_or(QStringLiteral("Unknown error")));
            }
            if (carriesEnhancement(job)) {
                qCInfo(AppLogs::transcription, "Enhancement complete!");
                // A completed job with enhanced text holds the whole result. An enhanced one may
                // lack the transcript, so the copy seen earlier is preferred and the job's own
                // result is used only without one.
                if (job.status == TranscriptionJobStatus::completed) {
                    TranscriptionResult result = *job.result;
                    co_return result;
                }
                if (raw) {
                    TranscriptionResult result = enhancedCopy(*raw, job);
                    co_return result;
                }
                if (!job.result)
                    throw CloudTranscriptionError::noResult();
                TranscriptionResult result = *job.result;
                co_return result;
            }
            // Reached only when the enhanced text is still missing, because `carriesEnhancement`
            // has already taken the other completed jobs.
            if (job.status == TranscriptionJobStatus::completed) {
                qCDebug(AppLogs::transcription, "Raw transcription ready, waiting for enhancement...");
                if (!job.result)
                    throw CloudTranscriptionError::noResult();
                raw = *job.result;
                // Set once, although the transcript is refreshed at each completed poll; moving it
                // along would restart the grace period every time and it would never expire.
                if (!rawAt)
                    rawAt = m_clock.now();
                if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                    // Runs at every completed poll, so the delegate can receive the same
                    // transcript repeatedly.
                    QCoro::Task<bool> completing = owner->completeTranscription(transcriptionId, *raw, context);
                    [[maybe_unused]] const bool stored = co_await std::move(completing);
                }
            }
            QCoro::Task<> pausing = pause(pollingPauseMs(attempt), token);
            co_await std::move(pausing);
            ++attempt;
            consecutive = 0;
            continue;
        }

        const std::exception_ptr failure = std::get<std::exception_ptr>(outcome.value);
        const int n = consecutive + 1;
        logTransientPoll(n, jobId, transcriptionId, failure, QStringLiteral("polling"));
        lastTransient = failure;
        // At the limit a known transcript is returned, and a network or decoding failure is
        // thrown. Overload carries on with a growing count, so a network failure right after it is
        // thrown at once.
        if (n >= transientFailureLimit) {
            if (raw) {
                TranscriptionResult result = *raw;
                co_return result;
            }
            // Overloaded servers are waited out until the budget ends.
            if (!isTransientServiceError(failure))
                std::rethrow_exception(failure);
        }
        QCoro::Task<> pausing = pause(pollingPauseMs(attempt), token);
        co_await std::move(pausing);
        ++attempt;
        consecutive = n;
    }

    // At the end of the budget a transcript comes first, then the last passing failure, and the
    // plain time-out only when neither exists.
    if (raw) {
        qCCritical(AppLogs::transcription, "Polling timeout, returning raw result without enhancement");
        TranscriptionResult result = *raw;
        co_return result;
    }
    if (lastTransient)
        std::rethrow_exception(lastTransient);
    throw CloudTranscriptionError::timeout();
}

// Waits for the enhanced text of a transcript already in hand. Running out of time, a failed job
// and repeated passing failures all return `raw`; only cancellation and lasting request failures
// throw.
QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::pollForEnhancement(
    QUuid jobId, TranscriptionResult raw, QUuid transcriptionId, ModelContext* context, CancellationToken token)
{
    const QDateTime start = m_clock.now();
    int cycle = 0;
    int consecutive = 0;
    for (;;) {
        // Tested before the token, so once the grace period is over the transcript is returned
        // even to a cancelled caller.
        if (secondsSince(start) >= enhancementGraceSeconds) {
            qCCritical(AppLogs::transcription, "Enhancement poll timeout, returning raw result");
            co_return raw;
        }
        token.throwIfCancelled();
        // Pauses before the first request as well, unlike `pollForResult`, which asks first.
        QCoro::Task<> pausing = pause(enhancementPauseMs(cycle), token);
        co_await std::move(pausing);
        qCDebug(AppLogs::transcription, "Enhancement poll %ld...", long(cycle + 1));
        QCoro::Task<PollOutcome> polling = pollStatusOnce(jobId, token);
        PollOutcome outcome = co_await std::move(polling);
        if (outcome.isStatus()) {
            const TranscriptionJob job = std::get<TranscriptionJob>(std::move(outcome.value));
            if (carriesEnhancement(job)) {
                qCInfo(AppLogs::transcription, "Enhancement ready!");
                if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
                    // Reports the enhanced status even when the job still says completed but
                    // already carries the text. The text itself travels only in the returned
                    // result.
                    QCoro::Task<> updating
                        = owner->updateTranscriptionStatus(transcriptionId, TranscriptionJobStatus::enhanced, context);
                    co_await std::move(updating);
                }
                TranscriptionResult result = enhancedCopy(raw, job);
                co_return result;
            }
            if (job.status == TranscriptionJobStatus::failed) {
                logJobFailure(QStringLiteral("Cloud transcription enhancement failed: "), job, jobId, transcriptionId,
                    QStringLiteral("enhancement_poll"));
                co_return raw;
            }
            // Also reached by a completed job without enhanced text, which simply means waiting
            // on.
            ++cycle;
            consecutive = 0;
            continue;
        }
        const int n = consecutive + 1;
        logTransientPoll(
            n, jobId, transcriptionId, std::get<std::exception_ptr>(outcome.value), QStringLiteral("enhancement_poll"));
        // Overload is not waited out here as it is in `pollForResult`, since the transcript is
        // there to return.
        if (n >= transientFailureLimit) {
            qCCritical(
                AppLogs::transcription, "Enhancement poll: persistent transient poll failures — returning raw result");
            co_return raw;
        }
        consecutive = n;
        ++cycle;
    }
}

} // namespace corvane
