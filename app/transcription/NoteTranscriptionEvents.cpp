// The note transcription service's side of the user event stream: workflow
// progress, enhanced texts and workflow failures written into the records.
#include "app/diagnostics/AppLogs.h"
#include "app/server/APIService.h"
#include "app/server/TranscriptionService.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/local/TranscriptionRepository.h"
#include "core/async/Clock.h"
#include "core/async/NextEmission.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <limits>

namespace corvane {

namespace {

// Shared by the three event handlers. An event may name a record by ids other than its server id,
// and the finder then matches it another way. The server id written in that case is not saved
// here: it reaches the store with the save each handler makes after its own changes. An empty
// result means that no record matched.
QCoro::Task<std::optional<TranscriptionFinder::Found>> lookUp(TranscriptionRepository& repository, Clock& clock,
    QUuid transcriptionId, std::optional<QUuid> jobId, std::optional<QUuid> noteId)
{
    TranscriptionFinder finder(repository, clock);
    QCoro::Task<std::optional<TranscriptionFinder::Found>> finding
        = finder.find(TranscriptionLookup { transcriptionId, jobId, noteId });
    std::optional<TranscriptionFinder::Found> found = co_await std::move(finding);
    // Found another way: later events find it directly.
    if (found && found->match != TranscriptionMatch::serverTranscriptionId)
        found->transcription->setServerTranscriptionId(transcriptionId);
    co_return found;
}

} // namespace

// Can be called again to replace a running listener. The old token is cancelled first, because
// both listeners would read from the same channel and each event can be taken only once.
void NoteTranscriptionService::startSyncEventListener()
{
    if (m_syncEventTask)
        m_syncEventTask->cancel();
    const CancellationToken token;
    m_syncEventTask = token;
    [[maybe_unused]] QCoro::Task<> listening
        = runSyncEventListener(QPointer(this), m_serverSync->eventsChannel(), token);
}

// Takes events from the channel one by one and waits for each handler to finish before taking the
// next. That keeps them in order of arrival: a step event still searching for its record cannot
// write progress after the enhanced text that followed it has cleared it.
QCoro::Task<> NoteTranscriptionService::runSyncEventListener(
    QPointer<NoteTranscriptionService> service, std::shared_ptr<SyncEventChannel> events, CancellationToken token)
{
    for (;;) {
        // A loop rather than a single wait, since a signal does not prove that an event is there.
        // Pending events are tested before the end of the channel, so a channel that finishes with
        // two events left still delivers both, and the pass after that returns.
        while (!events->hasPending() && !events->isFinished() && !token.isCancelled() && service)
            co_await NextEmission(static_cast<StreamChannelSignals*>(events.get()), &StreamChannelSignals::updated);
        // A replaced listener leaves the next event to its successor.
        if (token.isCancelled() || !service || !events->hasPending())
            co_return;
        const SyncEvent event = events->take();
        // Read afresh for each event, so a changed context applies from the next event on. The
        // event has already been taken at this point; without a context it is passed over and not
        // put back.
        ModelContext* context = service->m_sseModelContext;
        if (!context)
            continue;
        if (const auto* started = std::get_if<SyncEvent::StepStarted>(&event.value)) {
            QCoro::Task<> handling = service->handleWorkflowStepStarted(*started, context);
            co_await std::move(handling);
        } else if (const auto* enhanced = std::get_if<SyncEvent::EnhancedText>(&event.value)) {
            QCoro::Task<> handling = service->handleEnhancedTextEvent(*enhanced, context);
            co_await std::move(handling);
        } else if (const auto* failed = std::get_if<SyncEvent::WorkflowError>(&event.value)) {
            QCoro::Task<> handling = service->handleWorkflowError(
                failed->transcriptionId, failed->noteId, failed->jobId, failed->error, context);
            co_await std::move(handling);
        } else if (const auto* stepFailed = std::get_if<SyncEvent::StepFailed>(&event.value)) {
            // A failed step is handled like a failed workflow, with the step name worked into the
            // message. Step "polish" with error "timeout" becomes "Step 'polish' failed: timeout",
            // which handleWorkflowError() stores as "LLM enhancement failed: Step 'polish' failed:
            // timeout. Click to retry."
            QCoro::Task<> handling
                = service->handleWorkflowError(stepFailed->transcriptionId, stepFailed->noteId, stepFailed->jobId,
                    QStringLiteral("Step '") + stepFailed->stepName + QStringLiteral("' failed: ") + stepFailed->error,
                    context);
            co_await std::move(handling);
        } else if (service && service->onEventStreamReconnected) {
            QCoro::Task<> recovering = service->onEventStreamReconnected(context);
            co_await std::move(recovering);
        }
    }
}

// The event is passed by value so that the coroutine owns its copy while the lookup is suspended.
// If no record is found, the progress is dropped with a log entry and nothing is saved.
QCoro::Task<> NoteTranscriptionService::handleWorkflowStepStarted(SyncEvent::StepStarted event, ModelContext* context)
{
    TranscriptionRepository repository(*context);
    QCoro::Task<std::optional<TranscriptionFinder::Found>> finding
        = lookUp(repository, m_clock, event.transcriptionId, event.jobId, event.noteId);
    const std::optional<TranscriptionFinder::Found> found = co_await std::move(finding);
    if (!found) {
        devLog(QStringLiteral("⚠️ SSE workflow progress: No transcription found after retries"), false,
            QStringLiteral("SSE"));
        co_return;
    }
    const QString by = toRaw(found->match);
    found->transcription->updateWorkflowProgress(
        event.workflowRunId, event.stepIndex, event.stepName, event.totalSteps);
    repository.save(QStringLiteral("SSE workflow progress (by ") + by + u')');
    // The step index counts from zero and is shown from one: index 0 of 3 steps reads [1/3]. The
    // step name is filled in last, so a percent sign followed by a digit in it is not mistaken for
    // a placeholder by a later arg().
    devLog(QStringLiteral("📡 SSE: Updated workflow progress (by %1): [%2/%3] %4")
               .arg(by)
               .arg(event.stepIndex + 1)
               .arg(event.totalSteps)
               .arg(event.stepName),
        false, QStringLiteral("SSE"));
}

// Serves both the live events and recoverMissedEnhancements(), so a text that was polled is stored
// in the same way as one that was delivered. The lookup has no job id to go by here, only the
// transcription and note ids.
QCoro::Task<> NoteTranscriptionService::handleEnhancedTextEvent(SyncEvent::EnhancedText event, ModelContext* context)
{
    devLog(QStringLiteral("🔍 SSE enhanced: Looking for transcription serverTranscriptionId=")
            + uuidString(event.transcriptionId),
        false, QStringLiteral("SSE"));
    TranscriptionRepository repository(*context);
    QCoro::Task<std::optional<TranscriptionFinder::Found>> finding
        = lookUp(repository, m_clock, event.transcriptionId, std::nullopt, event.noteId);
    const std::optional<TranscriptionFinder::Found> found = co_await std::move(finding);
    if (!found) {
        devLog(
            QStringLiteral("⚠️ SSE enhanced: No transcription found after retries"), false, QStringLiteral("SSE"));
        co_return;
    }
    const QString by = toRaw(found->match);
    const auto& record = found->transcription;
    // Text, status and progress change together before the one save. Setting the cleaned text also
    // takes the record out of the recovery query, which asks for records without one, so it is not
    // polled again.
    record->setCleanedText(event.text);
    record->transition(TranscriptionStatus::enhanced);
    record->clearWorkflowProgress();
    repository.save(QStringLiteral("SSE enhanced text update (by ") + by + u')');
    devLog(QStringLiteral("✅ SSE: Enhanced text saved (%1 chars) by %2").arg(event.text.size()).arg(by), false,
        QStringLiteral("SSE"));
    // The remote log gets the length of the text and how the record was found, not the text
    // itself.
    m_remote.log(QStringLiteral("SSE enhanced text delivered"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription,
        RemoteLogger::Metadata { { QStringLiteral("server_transcription_id"), uuidString(event.transcriptionId) },
            { QStringLiteral("text_len"), QString::number(event.text.size()) }, { QStringLiteral("found_by"), by } });
}

// Records that the enhancement failed without touching the cleaned text or the status. The stored
// error also keeps recoverMissedEnhancements() from polling for this record, because it skips
// records that carry one.
QCoro::Task<> NoteTranscriptionService::handleWorkflowError(QUuid transcriptionId, std::optional<QUuid> noteId,
    std::optional<QUuid> jobId, QString message, ModelContext* context)
{
    devLog(QStringLiteral("🔍 SSE workflow failed: Looking for transcription"), false, QStringLiteral("SSE"));
    TranscriptionRepository repository(*context);
    QCoro::Task<std::optional<TranscriptionFinder::Found>> finding
        = lookUp(repository, m_clock, transcriptionId, jobId, noteId);
    const std::optional<TranscriptionFinder::Found> found = co_await std::move(finding);
    if (!found) {
        devLog(QStringLiteral("⚠️ SSE workflow failed: No transcription found after retries"), false,
            QStringLiteral("SSE"));
        co_return;
    }
    const QString by = toRaw(found->match);
    found->transcription->setEnhancementError(
        QStringLiteral("LLM enhancement failed: ") + message + QStringLiteral(". Click to retry."));
    found->transcription->clearWorkflowProgress();
    repository.save(QStringLiteral("SSE workflow error (by ") + by + u')');
    devLog(QStringLiteral("⚠️ Workflow enhancement failed (by %1): %2").arg(by, message));
    m_remote.warning(QStringLiteral("SSE workflow enhancement failed"), RemoteLogger::Category::transcription,
        RemoteLogger::Metadata { { QStringLiteral("server_transcription_id"), uuidString(transcriptionId) },
            { QStringLiteral("error"), message }, { QStringLiteral("found_by"), by } });
}

} // namespace corvane

namespace corvane {

// Hands the retry to the server sync and supplies two callbacks that write the outcome into the
// records. They hold the service through a QPointer, since a submission may finish after the
// service is gone; the result is then ignored.
QCoro::Task<> NoteTranscriptionService::retryPendingServerSubmissions(ModelContext* context)
{
    QPointer<NoteTranscriptionService> self(this);
    QCoro::Task<> retrying = m_serverSync->retryPendingSubmissions(
        context,
        [self, context](QUuid id, EnhancementResult result) -> QCoro::Task<> {
            if (!self)
                co_return;
            // The server id is recorded before the text. The text is optional: when the result has
            // none, the record is left with its server id and no enhanced text is written.
            self->markServerSyncComplete(id, result.serverId, *context);
            if (result.enhancedText) {
                QCoro::Task<> storing = self->updateEnhancedText(id, *result.enhancedText, context);
                co_await std::move(storing);
            }
        },
        [self, context](QUuid id, QString error) -> QCoro::Task<> {
            if (self)
                self->markServerSyncFailed(id, error, *context);
            // Needed although it returns nothing: without a co_ keyword in its body the lambda
            // would not be a coroutine, and it would end without producing the Task it promises.
            co_return;
        });
    co_await std::move(retrying);
}

// Catches up on enhanced texts whose events did not arrive: it picks out local transcriptions that
// are still waiting, asks the server for each in turn, and then stores the text, leaves the record
// for a later run, or marks it as timed out. A null context or a failed fetch ends it quietly.
QCoro::Task<> NoteTranscriptionService::recoverMissedEnhancements(ModelContext* context)
{
    if (!context)
        co_return;
    std::vector<std::shared_ptr<LocalTranscription>> candidates;
    try {
        FetchDescriptor<LocalTranscription> descriptor;
        // The query narrows by provider, server id and missing text. Status, errors and age are
        // tested in memory afterwards.
        descriptor.predicate = Where(QStringLiteral("providerRaw")) == QStringLiteral("Local")
            && Where(QStringLiteral("serverTranscriptionId")).isNotNull()
            && Where(QStringLiteral("cleanedText")).isNull();
        candidates = context->fetch(descriptor);
    } catch (const std::exception&) {
        co_return;
    }
    const QDateTime now = m_clock.now();
    // Age in seconds since completion. A record without a completion time gets the largest
    // possible age, so it fails the limit below and is not polled. All ages are measured against
    // the one "now" taken above, so a record does not grow older while earlier ones are being
    // polled.
    const auto age = [&](const LocalTranscription& record) {
        const std::optional<QDateTime> completed = record.completedAt();
        return completed ? completed->secsTo(now) : std::numeric_limits<qint64>::max();
    };
    std::vector<std::shared_ptr<LocalTranscription>> waiting;
    for (const auto& record : candidates) {
        if (record->status() == TranscriptionStatus::completed && !record->enhancementError()
            && !record->serverSyncError() && age(*record) < enhancementWaitLimitSeconds)
            waiting.push_back(record);
    }
    if (waiting.empty())
        co_return;
    qCInfo(AppLogs::transcription, "SSE recovery: found %ld transcriptions awaiting enhancement", long(waiting.size()));
    m_remote.log(QStringLiteral("SSE recovery: polling for missed enhancements"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription,
        RemoteLogger::Metadata { { QStringLiteral("count"), QString::number(waiting.size()) } });

    QPointer<NoteTranscriptionService> self(this);
    for (const auto& record : waiting) {
        const std::optional<QUuid> serverId = record->serverTranscriptionId();
        const auto recording = record->recording();
        const auto note = recording ? recording->note() : nullptr;
        // The poll needs both the note id and the server id, so a record that has lost its
        // recording or note is passed over unchanged.
        if (!serverId || !note)
            continue;
        TranscriptionService& transcription = m_transcription ? *m_transcription : APIService::shared().transcription();
        QCoro::Task<std::optional<QString>> polling = transcription.pollEnhancedText(note->id(), *serverId, 1, 0, 0);
        const std::optional<QString> text = co_await std::move(polling);
        // The service may have been destroyed during the poll, and the lines below use its
        // members.
        if (!self)
            co_return;
        const QString serverText = uuidString(*serverId);
        if (text) {
            qCInfo(AppLogs::transcription, "SSE recovery: got enhanced text for %s", qUtf8Printable(serverText));
            m_remote.log(QStringLiteral("SSE recovery: enhanced text recovered"), RemoteLogger::Level::info,
                RemoteLogger::Category::transcription,
                RemoteLogger::Metadata { { QStringLiteral("server_transcription_id"), serverText } });
            QCoro::Task<> storing
                = handleEnhancedTextEvent(SyncEvent::EnhancedText { *serverId, note->id(), *text }, context);
            co_await std::move(storing);
            continue;
        }
        // Between the two limits a record without text is given up. If they were 120 and 600
        // seconds, a record aged 90 would be left for a later run, one aged 300 marked as timed
        // out, and one aged 700 would not have been among those waiting.
        if (age(*record) <= enhancementOverdueSeconds)
            continue;
        if (record->hasRecentWorkflowProgress(m_clock))
            record->clearWorkflowProgress();
        // This error ends the waiting: the next run finds it set and leaves the record out.
        record->setEnhancementError(
            localized("service.enhancement_timed_out_tap_to_retry", "Enhancement timed out. Click to retry."));
        // Saved for each record separately. A failed save is logged and the loop goes on, so one
        // record does not keep the others from being polled.
        try {
            context->save();
        } catch (const std::exception& error) {
            qCCritical(AppLogs::transcription, "SSE recovery: failed to save stale enhancement error for %s: %s",
                qUtf8Printable(serverText), qUtf8Printable(localizedDescription(error)));
        }
        qCCritical(AppLogs::transcription, "SSE recovery: marked stale enhancement as failed for %s",
            qUtf8Printable(serverText));
    }
}

} // namespace corvane
