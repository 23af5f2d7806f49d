// One run of the local transcription queue: the race against its time-out,
// the fallback without speakers, and the report of its outcome.
#include "app/diagnostics/AppLogs.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/models/LocalModelRuntime.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/NextTurn.h"
#include "core/async/Race.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/TextValues.h"
#include "core/util/UuidString.h"

#include <QSet>

#include <cmath>

namespace corvane {

namespace {

using Metadata = RemoteLogger::Metadata;
constexpr auto kRunCategory = RemoteLogger::Category::transcription;

// The segment list is assigned even when the engine found no segments, so the result then carries
// an empty list rather than none.
TranscriptionResult converted(const LocalTranscriptionResult& local)
{
    TranscriptionResult result;
    result.text = local.text;
    QList<TranscriptionSegment> segments;
    segments.reserve(qsizetype(local.segments.size()));
    for (const LocalTranscriptionResult::LocalSegment& segment : local.segments)
        segments.append({ segment.id, segment.start, segment.end, segment.text, segment.speaker });
    result.segments = std::move(segments);
    result.language = local.language;
    result.duration = local.duration;
    return result;
}

// Errors after which a transcription without speakers cannot do better.
bool endsTheFallback(const std::exception_ptr& error)
{
    // Cancellation is asked first: a run that was stopped must not start a second pass over the
    // same file.
    if (isCancellationError(error))
        return true;
    // The type of a held exception can only be seen by throwing it again, so it is rethrown and
    // caught on the spot.
    try {
        std::rethrow_exception(error);
    } catch (const LocalModelRuntimeError&) {
        return true;
    } catch (const OnDeviceSpeechError& speech) {
        // A plain pass would meet the same missing models or unsupported language. Other speech
        // errors return false and let it try.
        return speech.kind() == OnDeviceSpeechError::Case::unsupportedLanguage
            || speech.kind() == OnDeviceSpeechError::Case::modelsNotDownloaded;
    } catch (...) {
        return false;
    }
}

} // namespace

// The coroutine can outlive the queue, so it holds a guarded pointer that turns null when the
// queue is destroyed, and tests it after a suspension before touching the queue again. The run is
// taken by value and lives in the coroutine frame.
QCoro::Task<> LocalTranscriptionQueue::runTranscription(QPointer<LocalTranscriptionQueue> queue, Run run)
{
    co_await NextTurn();
    if (!queue)
        co_return;
    // Plain pointer for the calls below, valid only as long as the guarded pointer is not null.
    LocalTranscriptionQueue* self = queue;
    // Read before the race, so a setting changed during the run does not alter what reportSuccess
    // compares with the speakers found.
    const bool diarizationRequested
        = self->m_settings.localDiarizationEnabled.value() && self->m_engine.diarizationModelState().isReady();

    std::optional<TranscriptionResult> result;
    std::exception_ptr error;
    // A run cancelled before its start skips the race but still passes through reportError and
    // finishRun, so it leaves the queue like the others.
    if (run.token.isCancelled()) {
        error = std::make_exception_ptr(CancellationError());
    } else {
        try {
            // Each lambda only forwards to a member coroutine that takes its own copy of the run,
            // so nothing in those frames points back into the lambda.
            const Racer<TranscriptionResult> transcribing
                = [self, run](CancellationToken token) { return self->transcribeItem(run, token); };
            const Racer<TranscriptionResult> watching
                = [self, run](CancellationToken token) { return self->timeoutWatch(run, token); };
            // timeoutWatch has no normal return and ends only by throwing, so a value out of the
            // race is the transcription's.
            QCoro::Task<TranscriptionResult> racing = race(transcribing, watching, run.token);
            result = co_await racing;
        } catch (...) {
            // The error is kept for later because co_await is not allowed inside a catch handler,
            // and reporting has to await.
            error = std::current_exception();
        }
    }
    if (!queue)
        co_return;
    // A result that arrives after a cancel is dropped.
    if (result && run.token.isCancelled()) {
        // Swapping the result for a cancellation error sends the run down the quiet path of
        // reportError, and the delegate gets no text for something already stopped.
        result.reset();
        error = std::make_exception_ptr(CancellationError());
    }
    // Exactly one of result and error is set here.
    if (result) {
        QCoro::Task<> reporting = self->reportSuccess(run, std::move(*result), diarizationRequested);
        co_await reporting;
    } else {
        QCoro::Task<> reporting = self->reportError(run, error);
        co_await reporting;
    }
    if (!queue)
        co_return;
    // This comes after the awaited report, so the next item is not started from here while the
    // delegate is still handling this one. The counts are refreshed in any case, but the queue
    // moves on only if this call removed the run.
    const bool removed = self->finishRun(run.transcriptionId, run.runId);
    self->refreshCounts();
    if (removed)
        self->processQueue();
}

QCoro::Task<TranscriptionResult> LocalTranscriptionQueue::transcribeItem(Run run, CancellationToken token)
{
    const bool enabled = m_settings.localDiarizationEnabled.value();
    const bool ready = m_engine.diarizationModelState().isReady();
    const std::optional<qint64> expectedSpeakers = m_settings.localDiarizationExpectedSpeakers.value();
    // Stops a cancelled run before the engine is given any work.
    token.throwIfCancelled();
    if (enabled && ready) {
        // The log shows 0 when no expected number of speakers is set.
        qCInfo(AppLogs::transcription, "Local transcription + diarization starting for %s, expectedSpeakers=%ld",
            qPrintable(run.fileName), long(expectedSpeakers.value_or(0)));
        std::exception_ptr failure;
        try {
            QCoro::Task<LocalTranscriptionResult> transcribing
                = m_engine.transcribeWithDiarization(run.path, run.language, token, progressOf(run));
            const LocalTranscriptionResult local = co_await transcribing;
            qCInfo(AppLogs::transcription, "Local transcription completed for %s", qPrintable(run.fileName));
            co_return converted(local);
        } catch (...) {
            // Cancellation lands here too; transcribeWithoutSpeakers sorts it from real
            // diarization failures. The call is made after the handler because it must be awaited.
            failure = std::current_exception();
        }
        QCoro::Task<TranscriptionResult> fallback = transcribeWithoutSpeakers(run, failure, token);
        co_return co_await fallback;
    }
    // Speakers are wanted but their model is not ready: the run goes on with plain text instead of
    // failing.
    if (enabled) {
        qCCritical(AppLogs::transcription,
            "Diarization enabled but files are missing, transcribing without diarization: %s",
            qPrintable(run.fileName));
    } else {
        qCInfo(
            AppLogs::transcription, "Local transcription starting for %s, diarization=off", qPrintable(run.fileName));
    }
    QCoro::Task<TranscriptionResult> plain = transcribePlain(run, token);
    co_return co_await plain;
}

QCoro::Task<TranscriptionResult> LocalTranscriptionQueue::transcribeWithoutSpeakers(
    Run run, std::exception_ptr error, CancellationToken token)
{
    // A cancel wins over whatever error the diarization ended with.
    token.throwIfCancelled();
    // Rethrowing the held exception keeps its type, which reportError relies on to tell failures
    // apart.
    if (endsTheFallback(error))
        std::rethrow_exception(error);
    const QString reason = localizedDescription(error);
    qCCritical(AppLogs::transcription, "Diarization failed, transcribing without speakers: %s", qPrintable(reason));
    // Sent before the plain pass runs, so it is logged even if that pass then fails as well.
    m_remote.warning(QStringLiteral("Local diarization failed, transcribed without speakers"), kRunCategory,
        Metadata { { QStringLiteral("reason"), reason } });
    QCoro::Task<TranscriptionResult> plain = transcribePlain(run, token);
    co_return co_await plain;
}

QCoro::Task<TranscriptionResult> LocalTranscriptionQueue::transcribePlain(Run run, CancellationToken token)
{
    // Checked for the plain pass by itself, since the fallback also arrives here after only the
    // diarization model was tested.
    if (!m_engine.asrModelState().isReady())
        throw OnDeviceSpeechError::modelsNotDownloaded();
    QCoro::Task<LocalTranscriptionResult> transcribing
        = m_engine.transcribe(run.path, run.language, token, progressOf(run));
    const LocalTranscriptionResult local = co_await transcribing;
    qCInfo(AppLogs::transcription, "Local transcription completed for %s", qPrintable(run.fileName));
    co_return converted(local);
}

std::function<void(double)> LocalTranscriptionQueue::progressOf(const Run& run)
{
    // The engine keeps this callback while it works, so it copies the ids instead of referring to
    // the run, and holds a guarded pointer so that progress arriving after the queue is gone is
    // ignored.
    return [queue = QPointer<LocalTranscriptionQueue>(this), transcriptionId = run.transcriptionId, runId = run.runId,
               recordingId = run.recordingId](double fraction) {
        if (queue)
            queue->reportRunProgress(transcriptionId, runId, recordingId, fraction);
    };
}

QCoro::Task<TranscriptionResult> LocalTranscriptionQueue::timeoutWatch(Run run, CancellationToken token)
{
    // The limit runs from the run's start, and again from each step of
    // progress: a file that goes on slowly on a busy machine finishes, one
    // that hangs fails.
    const qint64 limitMs = std::llround(run.timeout * 1000);
    // With a limit of 60 s, a start at 0 and the last progress at 45 s, the first wake at 60 s
    // sees the progress and moves the start to 45 s. The next wake is at 105 s, and without newer
    // progress the run fails then, 60 s after its last step.
    qint64 since = m_clock.monotonicMs();
    for (;;) {
        // A late wake can leave the new deadline in the past, so the wait is held at zero and the
        // loop checks again at once.
        QCoro::Task<> sleeping
            = cancellableSleep(m_clock, std::max<qint64>(0, since + limitMs - m_clock.monotonicMs()), token);
        co_await sleeping;
        const auto last = m_lastProgressMs.find(run.runId);
        // No entry, or one not newer than the start of this window, means nothing moved during the
        // whole limit. The stored times must come from the same monotonic clock for this
        // comparison to hold.
        if (last == m_lastProgressMs.end() || last->second <= since)
            throw TranscriptionTimeoutError(run.timeout, run.duration, run.fileName);
        // The window restarts at the progress itself, not at the wake, so time already spent idle
        // still counts.
        since = last->second;
    }
}

QCoro::Task<> LocalTranscriptionQueue::reportSuccess(Run run, TranscriptionResult result, bool diarizationRequested)
{
    const qint64 processTimeMs = run.startedAt.msecsTo(m_clock.now());
    const qsizetype segmentsCount = result.segments ? result.segments->size() : 0;
    QSet<QString> speakers;
    if (result.segments) {
        // Counts distinct speakers; segments without one add nothing. Labels A, none, A give 1.
        for (const TranscriptionSegment& segment : *result.segments) {
            if (segment.speaker)
                speakers.insert(*segment.speaker);
        }
    }
    const QString id = uuidString(run.transcriptionId);
    m_remote.log(QStringLiteral("Local transcription processing completed"), RemoteLogger::Level::info, kRunCategory,
        Metadata { { QStringLiteral("process_time_ms"), QString::number(processTimeMs) },
            { QStringLiteral("segments_count"), QString::number(segmentsCount) },
            { QStringLiteral("speakers_count"), QString::number(speakers.size()) },
            { QStringLiteral("diarization_requested"), boolText(diarizationRequested) },
            { QStringLiteral("transcription_id"), id } });
    // Also true when diarization failed and the fallback delivered plain text, because the request
    // was noted before the race. The result is still handed on below.
    if (diarizationRequested && speakers.isEmpty()) {
        qCCritical(AppLogs::transcription,
            "Silent diarization failure: diarization requested but 0 speakers in result (segments=%ld) — "
            "transcription completed without speaker labels",
            long(segmentsCount));
        m_remote.warning(QStringLiteral("Diarization requested but produced 0 speakers"), kRunCategory,
            Metadata { { QStringLiteral("segments_count"), QString::number(segmentsCount) },
                { QStringLiteral("transcription_id"), id } });
    }
    LocalTranscriptionQueueDelegate* delegate = m_delegate;
    if (!delegate)
        co_return;
    // The result is moved away here, so everything that needs its segments has to come before.
    QCoro::Task<> completing = delegate->transcriptionCompleted(run.transcriptionId, std::move(result), run.context);
    co_await completing;
}

QCoro::Task<> LocalTranscriptionQueue::reportError(Run run, std::exception_ptr error)
{
    // A cancelled run is not a failure: nothing goes to the remote log and the delegate is not
    // called.
    if (run.token.isCancelled() || isCancellationError(error)) {
        qCDebug(AppLogs::transcription, "Local transcription cancelled");
        co_return;
    }
    const QString id = uuidString(run.transcriptionId);
    std::optional<TranscriptionTimeoutError> timeout;
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionTimeoutError& timedOut) {
        // Copied out of the handler so that the report below can be awaited. Other types fall
        // through and are described from the held error.
        timeout = timedOut;
    } catch (...) {
    }
    if (timeout) {
        const QString description = timeout->errorDescription();
        qCCritical(AppLogs::transcription, "Local transcription failed: %s", qPrintable(description));
        m_remote.error(QStringLiteral("Local transcription failed: ") + description, kRunCategory,
            Metadata { { QStringLiteral("error_message"), description },
                { QStringLiteral("provider"), QStringLiteral("Local") }, { QStringLiteral("transcription_id"), id },
                { QStringLiteral("timeout_seconds"), QString::number(qint64(timeout->timeoutSeconds)) },
                { QStringLiteral("recording_duration"), QString::number(timeout->recordingDuration, 'f', 1) },
                { QStringLiteral("file_name"), timeout->fileName } });
        // A time-out can always be retried; the file is not examined, unlike for other errors
        // below.
        QCoro::Task<> reporting
            = reportFailure(run.transcriptionId, description, run.context, true, QStringLiteral("retryable"));
        co_await reporting;
        co_return;
    }

    const QString description = localizedDescription(error);
    // A too short recording is recognised by its message alone. If the wording of the error and
    // the hint drift apart, it would be treated and logged as an ordinary failure.
    const bool tooShort = description.contains(TranscriptionErrorMessage::minimumDurationHint());
    bool unreadable = isUnreadableAudioError(error);
    if (!unreadable) {
        // When the error does not itself point to bad audio, the file is checked: one without a
        // readable size, or smaller than the minimum, will not improve on a retry. A size equal to
        // the minimum passes.
        const std::optional<qint64> size = audioFileSize(run.path);
        unreadable = !size || *size < minimumFileSize;
    }
    const bool retryable = !tooShort && !unreadable;
    // Too short recordings are kept out of the error logs, but the delegate still hears of them
    // below, as fatal.
    if (!tooShort) {
        qCCritical(AppLogs::transcription, "Local transcription failed: %s", qPrintable(description));
        m_remote.error(QStringLiteral("Local transcription failed: ") + description, kRunCategory,
            Metadata { { QStringLiteral("error_message"), description },
                { QStringLiteral("provider"), QStringLiteral("Local") }, { QStringLiteral("transcription_id"), id },
                { QStringLiteral("recording_id"), uuidString(run.recordingId) },
                { QStringLiteral("file_name"), run.fileName },
                { QStringLiteral("unreadable_audio_file"), boolText(unreadable) } });
    }
    QCoro::Task<> reporting = reportFailure(run.transcriptionId, description, run.context, retryable,
        retryable ? QStringLiteral("retryable") : QStringLiteral("fatal"));
    co_await reporting;
}

} // namespace corvane
