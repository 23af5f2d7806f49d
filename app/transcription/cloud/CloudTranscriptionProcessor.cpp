/*
 * Runs an audio transcription as a remote job and sees it through to a stored result. process
 * converts the audio if needed, creates the job, hands the job id to the delegate, waits, then has
 * the delegate store, acknowledge and report the result. recoverJob takes up a job that already
 * exists: it fetches the status with retries and either finishes from that status or joins the
 * same wait. waitForJobResult is shared by both paths; it listens for server events first and
 * falls back to polling on failures that are neither terminal nor a cancellation. Both paths
 * record the job in m_jobMappings, and timeouts are measured on the injected clock.
 */
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/SpeechLanguage.h"
#include "app/server/APIService.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/media/RawAudioWriter.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/network/UrlError.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Metadata = RemoteLogger::Metadata;
constexpr auto kProcessorApi = RemoteLogger::Category::api;

// Ends the job's entry in the map on every way out of a recovery.
class MappingScope {
public:
    MappingScope(std::map<QUuid, QUuid>& mappings, QUuid jobId, QUuid transcriptionId)
        : m_mappings(mappings)
        , m_jobId(jobId)
    {
        // Replaces an entry the job may already have.
        m_mappings[jobId] = transcriptionId;
    }
    ~MappingScope() { m_mappings.erase(m_jobId); }
    // A copy would erase the entry when it died, while the first scope still relied on it.
    MappingScope(const MappingScope&) = delete;
    MappingScope& operator=(const MappingScope&) = delete;

private:
    std::map<QUuid, QUuid>& m_mappings;
    QUuid m_jobId;
};

// Tests an exception held as a pointer by rethrowing it and catching it as E, which also matches
// types derived from E. A null pointer or an exception of another type gives false. Callers must
// name E, because it cannot be deduced from a lambda passed as std::function.
template <typename E> bool holds(const std::exception_ptr& error, const std::function<bool(const E&)>& test)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return test(e);
    } catch (...) {
        return false;
    }
}

} // namespace

// serverError shows the message it carries unchanged; the other cases map to fixed localized
// texts.
QString CloudTranscriptionError::description() const
{
    switch (m_case) {
    case Case::serverError:
        return m_message;
    case Case::noResult:
        return localized("service.no_transcription_result_received", "No transcription result was received.");
    case Case::streamEnded:
        return localized(
            "service.connection_to_server_ended_unexpectedly", "The connection to the server ended unexpectedly.");
    case Case::timeout:
        return localized("service.transcription_timed_out", "The transcription timed out.");
    case Case::serverUnavailable:
        return localized("service.server_unavailable_during_recovery",
            "The server could not be reached to resume the transcription.");
    case Case::resultNotSaved:
        return localized("service.transcription_result_not_saved",
            "The transcription is ready on the server but could not be saved locally. Retry to retrieve it.");
    }
    // Reached only if m_case holds a value outside the listed cases. With no default label,
    // compilers can warn when a new case is left out of the switch.
    return {};
}

// Decides whether waiting any longer is pointless: the server reported the job as failed, or
// answered 404 for it. waitForJobResult rethrows such errors instead of starting to poll.
bool isTerminalCloudJobError(const std::exception_ptr& error)
{
    return holds<CloudTranscriptionError>(
               error, [](const auto& e) { return e.errorCase() == CloudTranscriptionError::Case::serverError; })
        || holds<APIError>(error,
            [](const APIError& e) { return e.errorCase() == APIError::Case::serviceError && e.statusCode() == 404; });
}

// Gateway-type answers (502, 503, 504) say nothing about the job itself. fetchRecoveryStatus keeps
// retrying them until its time window ends, without counting them against the attempt limit. Other
// codes, such as 500, give false.
bool isTransientServiceError(const std::exception_ptr& error)
{
    return holds<APIError>(error, [](const APIError& e) {
        return e.errorCase() == APIError::Case::serviceError
            && (e.statusCode() == 502 || e.statusCode() == 503 || e.statusCode() == 504);
    });
}

// Covers failures to reach the host or keep the connection. Other UrlError codes, other exception
// types and a null pointer give false.
bool isTransientURLError(const std::exception_ptr& error)
{
    return holds<UrlError>(error, [](const UrlError& e) {
        switch (e.code()) {
        case UrlError::timedOut:
        case UrlError::networkConnectionLost:
        case UrlError::cannotConnectToHost:
        case UrlError::notConnectedToInternet:
        case UrlError::dnsLookupFailed:
            return true;
        default:
            return false;
        }
    });
}

CloudTranscriptionProcessor::CloudTranscriptionProcessor()
    : CloudTranscriptionProcessor(Services {})
{
}

// Services left null fall back to the shared instances, so a caller can replace just the ones it
// needs. Replaced objects are not owned here and must outlive the processor.
CloudTranscriptionProcessor::CloudTranscriptionProcessor(Services services)
    : m_api(services.api ? *services.api : static_cast<CloudTranscriptionJobAPI&>(APIService::shared()))
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_sleep(std::move(services.sleep))
{
    // The default sleep uses the same clock that secondsSince reads, so a substituted clock drives
    // both pauses and timeouts. Nanoseconds are cut down to whole milliseconds: 1,999,999 becomes
    // 1.
    if (!m_sleep) {
        Clock* clock = &m_clock;
        m_sleep = [clock](quint64 nanoseconds, CancellationToken token) {
            return cancellableSleep(*clock, qint64(nanoseconds / 1'000'000), std::move(token));
        };
    }
}

// The delegate may be replaced or cleared while a coroutine is suspended, so the code below asks
// delegate() again after a wait and handles null each time.
void CloudTranscriptionProcessor::setDelegate(CloudTranscriptionProcessorDelegate* delegate, QObject* lifetime)
{
    m_delegate = delegate;
    m_delegateLifetime = lifetime;
}

// Allows 60% of the recording length, kept between the minimum and maximum wait. A 1000 s
// recording gives 600 s before the limits apply.
double CloudTranscriptionProcessor::adaptiveTimeout(double duration)
{
    double t = 0.6 * duration;
    // Written as a negated comparison so that NaN also ends up at the minimum.
    if (!(t > minimumWaitSeconds))
        t = minimumWaitSeconds;
    if (t > maximumWaitSeconds)
        t = maximumWaitSeconds;
    return t;
}

// Gives polling whatever the event wait left over, but at least the larger of 120 s and 30% of the
// recording. With timeout 600, elapsed 500 and duration 1000, 100 s remain, so the 300 s floor
// wins. A wait that used up its whole timeout therefore still leaves time to poll.
double CloudTranscriptionProcessor::pollingBudget(double timeout, double elapsed, double duration)
{
    double floor = 0.3 * duration;
    if (!(floor > 120))
        floor = 120;
    double budget = timeout - elapsed;
    if (!(budget > floor))
        budget = floor;
    return budget;
}

TranscriptionOptions CloudTranscriptionProcessor::jobOptions(
    const std::optional<QString>& language, bool noteEnhancement)
{
    TranscriptionOptions options = TranscriptionOptions::meeting(std::nullopt, DiarizationSetting::meeting);
    if (language) {
        // Automatic detection is expressed by leaving the language as the meeting preset set it,
        // not by sending a code for it.
        const SpeechLanguage normalized = fromLanguageCode(*language);
        if (normalized != SpeechLanguage::automatic)
            options.language = toRaw(normalized);
    }
    if (!noteEnhancement)
        options.skipWorkflow = true;
    return options;
}

// Returns where the M4A copy should go, or nullopt when the extension is not one of the
// uncompressed types and the file can be uploaded as it is. The test ignores case and looks at the
// name, not the contents.
std::optional<QString> CloudTranscriptionProcessor::convertedUploadPath(const QString& audioPath)
{
    const QFileInfo info(audioPath);
    static const QStringList uncompressed
        = { QStringLiteral("caf"), QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif") };
    if (!uncompressed.contains(info.suffix().toLower()))
        return std::nullopt;
    const QString name = info.fileName();
    // Cuts just the last suffix and keeps its dot, so take.2.WAV becomes take.2.m4a in the same
    // directory.
    return info.dir().filePath(name.left(name.size() - info.suffix().size()) + QStringLiteral("m4a"));
}

// Doubles from 500 ms: attempts 0 to 3 give 500, 1000, 2000 and 4000, and later ones 5000. Testing
// for 4 first also keeps the shift small for large counts. The attempt must not be negative.
qint64 CloudTranscriptionProcessor::pollingPauseMs(int attempt)
{
    return attempt >= 4 ? 5000 : std::min<qint64>(500LL << attempt, 5000);
}

// Grows by half each cycle: 2000, 3000, 4500, then 5000 from cycle 3 on. Capping the exponent
// keeps the power small however long the polling runs.
qint64 CloudTranscriptionProcessor::enhancementPauseMs(int cycle)
{
    return qint64(std::min(2000.0 * std::pow(1.5, std::min(cycle, 8)), 5000.0));
}

// Millisecond resolution, so 1500 ms gives 1.5. The result is negative if the clock has been set
// back past start.
double CloudTranscriptionProcessor::secondsSince(const QDateTime& start) const
{
    return double(start.msecsTo(m_clock.now())) / 1000.0;
}

// Callers count in milliseconds while m_sleep takes nanoseconds. A negative value would wrap to a
// huge unsigned one, so ms must be zero or more.
QCoro::Task<> CloudTranscriptionProcessor::pause(qint64 ms, CancellationToken token)
{
    QCoro::Task<> sleeping = m_sleep(quint64(ms) * 1'000'000ULL, std::move(token));
    co_await std::move(sleeping);
}

QCoro::Task<QString> CloudTranscriptionProcessor::uploadablePath(QString audioPath)
{
    const std::optional<QString> destination = convertedUploadPath(audioPath);
    if (!destination)
        co_return audioPath;
    // Kept as a named variable because the log calls on both sides of the conversion take a raw
    // pointer into it.
    const QByteArray extension = QFileInfo(audioPath).suffix().toUpper().toUtf8();
    qCDebug(AppLogs::transcription, "Converting %s to M4A for server upload...", extension.constData());
    using Outcome = std::variant<QString, std::exception_ptr>;
    // Conversion runs on a pool thread so the caller's thread is not blocked. The paths are
    // captured by value, which keeps the worker independent of the coroutine's locals.
    QFuture<Outcome> converting = QtConcurrent::run([source = audioPath, target = *destination]() -> Outcome {
        try {
            return RawAudioWriter::convertToM4A(source, target, false, uploadBitRate, 1);
        } catch (...) {
            // Returned as a value so the original exception type survives the thread change;
            // QFuture would otherwise deliver a type not derived from QException as
            // QUnhandledException.
            return std::current_exception();
        }
    });
    const Outcome outcome = co_await converting;
    if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
        qCCritical(AppLogs::transcription, "%s→M4A conversion failed: %s", extension.constData(),
            qUtf8Printable(localizedDescription(*failure)));
        std::rethrow_exception(*failure);
    }
    const QString converted = std::get<QString>(outcome);
    qCInfo(AppLogs::transcription, "Converted to M4A: %s", qUtf8Printable(QFileInfo(converted).fileName()));
    co_return converted;
}

QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::process(QUuid transcriptionId, QString audioPath,
    std::optional<QString> language, ModelContext* context, double duration, CancellationToken token)
{
    QCoro::Task<QString> preparing = uploadablePath(audioPath);
    const QString upload = co_await std::move(preparing);

    // Read once, so the log line and the job options agree even if the setting changes meanwhile.
    const bool enhancement = m_settings.noteEnhancement.value();
    if (!enhancement)
        qCDebug(AppLogs::transcription, "LLM enhancement disabled, skipping workflow");
    QCoro::Task<QUuid> creating = m_api.createTranscriptionJob(upload, jobOptions(language, enhancement));
    const QUuid jobId = co_await std::move(creating);

    qCInfo(AppLogs::transcription, "Cloud job created: %s", uuidBytes(jobId).constData());
    m_jobMappings[jobId] = transcriptionId;
    if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
        // The job id reaches the delegate before the long wait begins, since recoverJob needs that
        // id to pick the job up again.
        QCoro::Task<> saving = owner->saveRemoteJobId(transcriptionId, jobId, context);
        co_await std::move(saving);
    }

    QCoro::Task<TranscriptionResult> waiting = waitForJobResult(jobId, transcriptionId, context, duration, token);
    TranscriptionResult result = co_await std::move(waiting);
    // A cancellation that arrives together with the result stops here, before anything is stored.
    token.throwIfCancelled();

    CloudTranscriptionProcessorDelegate* owner = delegate();
    if (!owner)
        throw CloudTranscriptionError::resultNotSaved();
    QCoro::Task<bool> completing = owner->completeTranscription(transcriptionId, result, context);
    const bool stored = co_await std::move(completing);
    if (!stored)
        throw CloudTranscriptionError::resultNotSaved();
    owner = delegate();
    if (!owner)
        throw CloudTranscriptionError::resultNotSaved();
    // Acknowledgement comes after a confirmed store, so a result the delegate could not keep is
    // not acknowledged. A missing delegate, a refused store and a refused acknowledgement all end
    // in resultNotSaved.
    QCoro::Task<bool> acknowledging = owner->acknowledgeCloudDelivery(transcriptionId, jobId, result, context);
    const bool acknowledged = co_await std::move(acknowledging);
    if (!acknowledged)
        throw CloudTranscriptionError::resultNotSaved();
    // Reporting is optional: by now the result is stored and acknowledged, so a missing delegate
    // is no error.
    if (CloudTranscriptionProcessorDelegate* reporter = delegate()) {
        QCoro::Task<> reporting = reporter->reportCloudCompletion(result, transcriptionId, context);
        co_await std::move(reporting);
    }
    qCInfo(AppLogs::transcription, "Cloud completed for %s", qUtf8Printable(QFileInfo(audioPath).fileName()));
    co_return result;
}

QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::waitForJobResult(
    QUuid jobId, QUuid transcriptionId, ModelContext* context, double duration, CancellationToken token)
{
    const double timeout = adaptiveTimeout(duration);
    qCDebug(AppLogs::transcription, "Waiting for job result: %s, adaptive timeout: %lds (recording: %lds)",
        uuidBytes(jobId).constData(), long(timeout), long(duration));
    if (duration <= 0)
        qCCritical(AppLogs::transcription, "Recording duration is 0, using minimum timeout: %lds", long(timeout));

    const QDateTime start = m_clock.now();
    qCDebug(AppLogs::transcription, "Trying SSE...");
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResult> listening = waitForJobEvents(jobId, transcriptionId, context, timeout, token);
        TranscriptionResult result = co_await std::move(listening);
        co_return result;
    } catch (...) {
        // Kept for use after the handler, because co_await is not allowed inside a catch block and
        // the polling fallback needs it.
        failure = std::current_exception();
    }
    // Checked before the error is examined, so a cancelled wait surfaces as CancellationError
    // whatever the connection reported.
    if (token.isCancelled())
        throw CancellationError();
    if (isTerminalCloudJobError(failure) || isCancellationError(failure))
        std::rethrow_exception(failure);

    const bool timedOut = holds<SSETimeoutError>(failure, [](const auto&) { return true; });
    const QString reason = timedOut ? QStringLiteral("timeout") : localizedDescription(failure);
    qCCritical(AppLogs::transcription, "SSE failed, falling back to polling: %s", qUtf8Printable(reason));
    m_remote.warning(QStringLiteral("Polling fallback triggered"), kProcessorApi,
        Metadata { { QStringLiteral("job_id"), uuidString(jobId) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) }, { QStringLiteral("reason"), reason },
            { QStringLiteral("adaptive_timeout_seconds"), QString::number(qint64(timeout)) } });

    // Time already spent listening counts against the timeout: an early failure leaves nearly all
    // of it to polling.
    const double budget = pollingBudget(timeout, secondsSince(start), duration);
    QCoro::Task<TranscriptionResult> polling = pollForResult(jobId, transcriptionId, context, budget, token);
    TranscriptionResult result = co_await std::move(polling);
    co_return result;
}

// Asks for the job status until it gets one or gives up. Two limits apply: the recovery window
// bounds all failures by time, and transientFailureLimit also bounds those that are not 502, 503
// or 504 by count. Failures come back inside PollOutcome as values, so the loop can log them and
// pause.
QCoro::Task<TranscriptionJob> CloudTranscriptionProcessor::fetchRecoveryStatus(
    QUuid jobId, QUuid transcriptionId, CancellationToken token)
{
    const QDateTime start = m_clock.now();
    int attempt = 0;
    std::exception_ptr last;
    for (;;) {
        // Tested at the top, so a pause that used up the window ends in the last real failure.
        // serverUnavailable stands in when no failure has been recorded.
        if (secondsSince(start) >= recoveryWindowSeconds) {
            if (last)
                std::rethrow_exception(last);
            throw CloudTranscriptionError::serverUnavailable();
        }
        token.throwIfCancelled();
        QCoro::Task<PollOutcome> polling = pollStatusOnce(jobId, token);
        PollOutcome outcome = co_await std::move(polling);
        if (outcome.isStatus()) {
            TranscriptionJob job = std::get<TranscriptionJob>(std::move(outcome.value));
            co_return job;
        }
        const std::exception_ptr failure = std::get<std::exception_ptr>(outcome.value);
        ++attempt;
        last = failure;
        m_remote.warning(QStringLiteral("Cloud transcription: transient recovery status failure — retrying"),
            kProcessorApi,
            Metadata { { QStringLiteral("job_id"), uuidString(jobId) },
                { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
                { QStringLiteral("attempt"), QString::number(attempt) },
                { QStringLiteral("reason"), localizedDescription(failure) },
                { QStringLiteral("phase"), QStringLiteral("recovery_status") } });
        if (!isTransientServiceError(failure) && attempt >= transientFailureLimit)
            std::rethrow_exception(failure);
        const double remaining = recoveryWindowSeconds - secondsSince(start);
        if (remaining <= 0)
            std::rethrow_exception(failure);
        // attempt was already raised, so subtracting one makes the first pause 500 ms. The pause
        // is also cut to the time left: with 1.2 s remaining after the fourth failure, it waits
        // 1200 ms instead of 4000.
        const qint64 pauseMs = std::min<qint64>(pollingPauseMs(attempt - 1), qint64(remaining * 1000.0));
        QCoro::Task<> pausing = pause(pauseMs, token);
        co_await std::move(pausing);
    }
}

QCoro::Task<TranscriptionResult> CloudTranscriptionProcessor::recoverJob(QUuid jobId, QUuid transcriptionId,
    bool awaitEnhancement, ModelContext* context, double duration, CancellationToken token)
{
    // Must be a named local; an unnamed temporary would drop the entry at the end of this
    // statement.
    const MappingScope mapping(m_jobMappings, jobId, transcriptionId);
    QCoro::Task<TranscriptionJob> fetching = fetchRecoveryStatus(jobId, transcriptionId, token);
    const TranscriptionJob job = co_await std::move(fetching);
    token.throwIfCancelled();

    const QByteArray status = toRaw(job.status).toUtf8();
    qCInfo(AppLogs::transcription, "Recovery: server status for %s is %s", uuidBytes(jobId).constData(),
        status.constData());
    if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
        QCoro::Task<> updating = owner->updateTranscriptionStatus(transcriptionId, job.status, context);
        co_await std::move(updating);
    }

    switch (job.status) {
    case TranscriptionJobStatus::completed: {
        if (!job.result)
            throw CloudTranscriptionError::noResult();
        // The plain result goes to the delegate before any wait for enhancement, so it has been
        // handed over even if that wait fails or is cancelled.
        if (CloudTranscriptionProcessorDelegate* owner = delegate()) {
            QCoro::Task<bool> completing = owner->completeTranscription(transcriptionId, *job.result, context);
            [[maybe_unused]] const bool stored = co_await std::move(completing);
        }
        // Returns at once if the caller does not want enhancement or the enhanced text has already
        // arrived.
        if (!awaitEnhancement || job.result->enhancedText) {
            TranscriptionResult result = *job.result;
            co_return result;
        }
        QCoro::Task<TranscriptionResult> enhancing
            = pollForEnhancement(jobId, *job.result, transcriptionId, context, token);
        TranscriptionResult result = co_await std::move(enhancing);
        co_return result;
    }
    case TranscriptionJobStatus::enhanced: {
        if (!job.result)
            throw CloudTranscriptionError::noResult();
        qCInfo(AppLogs::transcription, "Recovery: job already enhanced, returning result directly");
        TranscriptionResult result = *job.result;
        co_return result;
    }
    case TranscriptionJobStatus::failed:
        throw CloudTranscriptionError::serverError(job.error.value_or(QStringLiteral("Job failed on server")));
    // Every other status counts as still running and goes on to the normal wait, with a fresh
    // timeout computed from duration.
    default:
        break;
    }
    qCInfo(AppLogs::transcription, "Recovery: job still processing, subscribing to updates...");
    QCoro::Task<TranscriptionResult> waiting = waitForJobResult(jobId, transcriptionId, context, duration, token);
    TranscriptionResult result = co_await std::move(waiting);
    co_return result;
}

// The failure number is supplied by the caller and appears only in the message text; phase tells
// which polling stage logged it.
void CloudTranscriptionProcessor::logTransientPoll(
    int n, const QUuid& jobId, const QUuid& transcriptionId, const std::exception_ptr& failure, const QString& phase)
{
    m_remote.warning(QStringLiteral("Cloud transcription: transient poll failure ") + QString::number(n)
            + QStringLiteral(" — retrying"),
        kProcessorApi,
        Metadata { { QStringLiteral("job_id"), uuidString(jobId) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
            { QStringLiteral("reason"), localizedDescription(failure) }, { QStringLiteral("phase"), phase } });
}

void CloudTranscriptionProcessor::logJobFailure(const QString& message, const TranscriptionJob& job, const QUuid& jobId,
    const QUuid& transcriptionId, const std::optional<QString>& phase)
{
    const QString error = job.error.value_or(QStringLiteral("unknown"));
    Metadata metadata { { QStringLiteral("error_message"), error },
        { QStringLiteral("provider"), QStringLiteral("Cloud") },
        { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
        { QStringLiteral("remote_job_id"), uuidString(jobId) } };
    // The key is left out altogether when no phase is given, instead of being sent empty.
    if (phase)
        metadata.insert(QStringLiteral("phase"), *phase);
    // The error text is appended directly, so message must bring its own separator. A job without
    // an error text is logged as unknown.
    m_remote.error(message + error, RemoteLogger::Category::transcription, metadata);
}

} // namespace corvane
