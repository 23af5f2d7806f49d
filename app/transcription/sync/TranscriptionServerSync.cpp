#include "app/transcription/sync/TranscriptionServerSync.h"

#include "app/entry/AppLogs.h"
#include "app/entry/DevLogService.h"
#include "app/entry/SettingsModel.h"
#include "app/entry/TranscriptionSettings.h"
#include "app/server/APIService.h"
#include "app/server/TranscriptionService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QMetaObject>

namespace corvane {

namespace {

QCoro::Task<> pauseIgnoringCancellation(Clock& clock, qint64 ms, CancellationToken token)
{
    try {
        QCoro::Task<> sleeping = cancellableSleep(clock, ms, std::move(token));
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
    }
}

} // namespace

TranscriptionServerSync::TranscriptionServerSync()
    : TranscriptionServerSync(Services {})
{
}

TranscriptionServerSync::TranscriptionServerSync(Services services, QObject* parent)
    : QObject(parent)
    , m_transcription(services.transcription)
    , m_isAuthenticated(std::move(services.isAuthenticated))
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_devLog(std::move(services.devLog))
    , m_events(std::make_shared<SyncEventChannel>())
{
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
    if (transcriptionId)
        metadata.insert(QStringLiteral("transcription_id"), uuidString(*transcriptionId));
    m_remote.log(QStringLiteral("Enhancement completed"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription, metadata);
}

QCoro::Task<std::optional<EnhancementResult>> TranscriptionServerSync::submitToServer(QString text,
    std::optional<QString> language, double duration, std::optional<QUuid> noteId, std::optional<QUuid> transcriptionId,
    CancellationToken token)
{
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

    const qint64 started = m_clock.monotonicMs();
    TranscriptionService& service = m_transcription ? *m_transcription : APIService::shared().transcription();
    token.throwIfCancelled();
    QCoro::Task<TranscriptionService::LocalTranscriptionResponse> sending
        = service.submitLocalTranscription(text, language, duration, noteId, std::nullopt, std::nullopt);
    const TranscriptionService::LocalTranscriptionResponse answer = co_await std::move(sending);
    // A submission cancelled while its request ran stops here.
    token.throwIfCancelled();
    qCInfo(AppLogs::api, "Server sync complete, serverId=%s", qUtf8Printable(uuidString(answer.id)));

    if (answer.enhancedText && !answer.enhancedText->isEmpty()) {
        qCInfo(AppLogs::api, "Enhanced text received synchronously");
        reportEnhancement(m_clock.monotonicMs() - started, answer.id, false, transcriptionId);
        std::optional<EnhancementResult> result = EnhancementResult { answer.id, answer.enhancedText };
        co_return result;
    }
    if (answer.isEnhancementQueued) {
        qCInfo(AppLogs::api, "LLM enhancement queued, polling for enhanced text");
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
        if (polled) {
            qCInfo(AppLogs::api, "Enhanced text received via polling");
            reportEnhancement(m_clock.monotonicMs() - started, answer.id, true, transcriptionId);
        }
        std::optional<EnhancementResult> result = EnhancementResult { answer.id, polled };
        co_return result;
    }
    std::optional<EnhancementResult> result = EnhancementResult { answer.id, answer.enhancedText };
    co_return result;
}

void TranscriptionServerSync::startSubmission(QUuid transcriptionId, QString text, std::optional<QString> language,
    double duration, std::optional<QUuid> noteId, SuccessCallback onSuccess, FailureCallback onFailure)
{
    // A replaced entry keeps running; it just is no longer the one listed.
    const quint64 serial = m_nextSerial++;
    const CancellationToken token;
    m_submissions[transcriptionId] = Submission { serial, token };
    [[maybe_unused]] QCoro::Task<> running = runSubmission(QPointer(this), serial, transcriptionId, std::move(text),
        std::move(language), duration, noteId, std::move(onSuccess), std::move(onFailure), token);
}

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
        if (result) {
            QCoro::Task<> reporting = onSuccess(*result);
            co_await std::move(reporting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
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
    if (entry != sync->m_submissions.end() && entry->second.serial == serial)
        sync->m_submissions.erase(entry);
    Q_EMIT sync->submissionEnded(transcriptionId);
}

void TranscriptionServerSync::cancelSubmission(const QUuid& transcriptionId)
{
    const auto entry = m_submissions.find(transcriptionId);
    if (entry == m_submissions.end())
        return;
    const CancellationToken token = entry->second.token;
    m_submissions.erase(entry);
    token.cancel();
}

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
        descriptor.predicate = Where(QStringLiteral("serverSyncPending")) == true
            && Where(QStringLiteral("serverTranscriptionId")).isNull()
            && Where(QStringLiteral("providerRaw")) == QStringLiteral("Local");
        pending = context->fetch(descriptor);
    } catch (const std::exception& error) {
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
        if (!record->needsServerSyncRetry()) {
            devLog(QStringLiteral("⏭️ Skipping ") + idText + QStringLiteral(" - max retries exceeded"));
            continue;
        }
        if (hasSubmission(id)) {
            devLog(QStringLiteral("⏭️ Skipping ") + idText + QStringLiteral(" - already in progress"));
            continue;
        }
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
        if (!failure && !result)
            continue;
        if (result) {
            devLog(QStringLiteral("✅ Retry succeeded for ") + idText);
            QCoro::Task<> reporting = onSuccess(id, *result);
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

} // namespace corvane
