// A recording transcribed live while it was made takes its transcript from
// the live result; only when that cannot be used is the file transcribed.
#include "app/diagnostics/AppLogs.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/Persistence.h"

namespace corvane {

namespace {

// Completed or enhanced: the recording has its transcript.
bool hasTranscript(TranscriptionStatus status)
{
    return status == TranscriptionStatus::completed || status == TranscriptionStatus::enhanced;
}

} // namespace

// Finds the recording by id and returns it only while its note exists and is neither deleted nor
// asked to be deleted. A failed fetch, an unknown id and a recording without a note all give null
// too, so callers may use recording->note() without a test. The coroutines here carry ids and call
// this again after a wait, because the note can be deleted while they are suspended.
std::shared_ptr<NoteRecording> NoteTranscriptionService::recordingOfLiveNote(
    const QUuid& recordingId, ModelContext& context)
{
    std::shared_ptr<NoteRecording> recording;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == recordingId;
        const auto found = context.fetch(descriptor);
        recording = found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto note = recording ? recording->note() : nullptr;
    if (!note || note->deletedAt() || note->deleteRequestedAt())
        return nullptr;
    return recording;
}

void NoteTranscriptionService::awaitRealtimeResult(
    const std::shared_ptr<NoteRecording>& recording, ModelContext& context, LiveResultTask liveResult)
{
    if (!recording || !liveResult)
        return;
    std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    if (transcription && hasTranscript(transcription->status()))
        return;
    const std::optional<QUuid> account = m_realtime->accountID();
    // The account is what the run is compared with later; without one the live attempt is
    // cancelled before the record is touched.
    if (!account) {
        liveResult->cancel();
        return;
    }
    if (!transcription) {
        transcription = std::make_shared<LocalTranscription>(QString(), m_clock);
        recording->setTranscription(transcription);
    }
    transcription->setProviderType(TranscriptionProviderType::cloud);
    transcription->setExpectsEnhancement(m_settings.noteEnhancement.value());
    // A failed record stays failed here: the status rules do not leave it.
    transcription->updateStatus(TranscriptionStatus::transcribing, m_clock);
    // Saved before the wait starts: an unfinished cloud record without a server job is what
    // recoverStuckCloudTranscriptions looks for at launch, should the app end while waiting.
    saveContext(context, QStringLiteral("await realtime result"));

    quint64 serial = 0;
    const CancellationToken token = enterActiveTask(transcription->id(), serial);
    // Dropping the returned task does not stop the coroutine, since a QCoro task starts at once
    // and runs on detached. It gets a QPointer and ids by value, as the service and the records
    // may be gone when it resumes; the context is a raw pointer and has to outlive the run.
    [[maybe_unused]] QCoro::Task<> waiting = runRealtimeWait(
        QPointer(this), serial, transcription->id(), recording->id(), std::move(liveResult), account, &context, token);
}

QCoro::Task<> NoteTranscriptionService::runRealtimeWait(QPointer<NoteTranscriptionService> service, quint64 serial,
    QUuid transcriptionId, QUuid recordingId, LiveResultTask liveResult, std::optional<QUuid> account,
    ModelContext* context, CancellationToken token)
{
    if (!service)
        co_return;
    std::optional<RealtimeRecordingLiveResult> result;
    {
        // Giving up on the wait gives up on the live attempt too.
        const CancellationRegistration onCancel(token, [liveResult] {
            // Resolving with nullopt is what wakes the co_await below after a cancel. The lambda
            // keeps its own copy of liveResult, and the enclosing block ends the registration's
            // life together with the wait.
            liveResult->cancel();
            liveResult->value.resolve(std::nullopt);
        });
        const Promise<std::optional<RealtimeRecordingLiveResult>> value = liveResult->value;
        result = co_await value;
    }
    if (!service)
        co_return;
    LiveResultPersistence& persistence = *service->m_realtime;
    // Used when the run was cancelled or the account changed: the attempt is cancelled under the
    // result's key. With no result there is no key, and nothing is done.
    const auto acknowledge = [&]() -> QCoro::Task<> {
        if (!result)
            co_return;
        QCoro::Task<> giving = persistence.cancelAttempt(result->key);
        co_await std::move(giving);
    };
    // No entry is removed here: when enterActiveTask cancels this token, it puts the newer run's
    // entry under the same transcription id.
    if (token.isCancelled()) {
        QCoro::Task<> acknowledging = acknowledge();
        co_await std::move(acknowledging);
        co_return;
    }
    // Another account's recording is left to its own session.
    const auto sameAccount = [&] { return service && service->m_realtime->accountID() == account; };
    // A sign-out counts as a change too: accountID() is then empty and differs from the account
    // kept at the start.
    if (!sameAccount()) {
        QCoro::Task<> acknowledging = acknowledge();
        co_await std::move(acknowledging);
        if (service)
            service->removeActiveTask(transcriptionId, serial);
        co_return;
    }

    // The file road: the entry goes first so that the new run can start.
    const auto transcribeFile = [&] {
        const auto recording = recordingOfLiveNote(recordingId, *context);
        if (!recording) {
            service->removeActiveTask(transcriptionId, serial);
            return;
        }
        const auto transcription = recording->transcription();
        const TranscriptionProviderType provider
            = transcription ? transcription->providerType() : TranscriptionProviderType::cloud;
        service->removeActiveTask(transcriptionId, serial);
        service->transcribe(recording, *context, provider);
    };
    // A note deleted meanwhile keeps the live result in the journal for the
    // next launch.
    bool fileRoad = false;
    const auto recording = recordingOfLiveNote(recordingId, *context);
    if (!recording) {
        service->removeActiveTask(transcriptionId, serial);
        co_return;
    }
    // A transcript that arrived during the wait stands: the live result is not stored over it and
    // no file run is started.
    if (const auto transcription = recording->transcription();
        transcription && hasTranscript(transcription->status())) {
        service->removeActiveTask(transcriptionId, serial);
        co_return;
    }

    if (!result) {
        fileRoad = true;
    } else {
        std::optional<RealtimeRecordingPersistenceOutcome> outcome;
        // Any exception leaves outcome empty, which below means the file road; a cancelled run is
        // still stopped by the token check before that road is taken.
        try {
            QCoro::Task<RealtimeRecordingPersistenceOutcome> persisting
                = persistence.store(recordingId, *result, context, token);
            outcome = co_await std::move(persisting);
        } catch (...) {
        }
        if (!service)
            co_return;
        if (!outcome) {
            service->m_remote.warning(QStringLiteral("Realtime finalization needs file recovery"),
                RemoteLogger::Category::transcription,
                RemoteLogger::Metadata {
                    { QStringLiteral("event_type"), QStringLiteral("realtime.result.file_recovery") },
                    { QStringLiteral("recording_id"), uuidString(recordingId) },
                    { QStringLiteral("reason"), QStringLiteral("finalization_failed") } });
            fileRoad = true;
        } else if (*outcome == RealtimeRecordingPersistenceOutcome::stored) {
            // Cancel and account are tested again because store() may have suspended. If either
            // changed, the code falls through: a cancelled run returns, a changed account only
            // drops the active entry. Dereferencing account is fine, as awaitRealtimeResult starts
            // no run without one.
            if (!token.isCancelled() && sameAccount()) {
                service->removeActiveTask(transcriptionId, serial);
                service->finishStoredRealtimeResult(recordingId, *account, *context);
                co_return;
            }
        } else if (*outcome == RealtimeRecordingPersistenceOutcome::fileRecovery) {
            fileRoad = true;
        }
    }
    if (token.isCancelled())
        co_return;
    if (fileRoad && sameAccount()) {
        transcribeFile();
        co_return;
    }
    service->removeActiveTask(transcriptionId, serial);
}

// Follow-up shared by the live wait and the restart reconciliation once a result is stored:
// completion callback, then sync, then enhancement if wanted. It reads the transcript back from
// the record and does nothing if the account differs or the record has no transcript.
void NoteTranscriptionService::finishStoredRealtimeResult(
    const QUuid& recordingId, const QUuid& accountId, ModelContext& context)
{
    if (m_realtime->accountID() != accountId)
        return;
    const auto recording = recordingOfLiveNote(recordingId, context);
    const auto transcription = recording ? recording->transcription() : nullptr;
    if (!transcription || !hasTranscript(transcription->status()))
        return;
    const auto note = recording->note();
    if (m_onTranscriptionCompleted)
        m_onTranscriptionCompleted(note->id(), note->title(), transcription->text().left(120));
    m_scheduleSync(context);
    // Text of only spaces trims to empty and stops here, as does text already enhanced; the
    // callback and the sync have run by then.
    if (!m_settings.noteEnhancement.value() || transcription->text().trimmed().isEmpty()
        || transcription->status() == TranscriptionStatus::enhanced)
        return;

    QList<TranscriptionSegment> segments;
    for (const StoredSegment& stored : transcription->segments())
        segments << TranscriptionSegment { stored.id, stored.start, stored.end, stored.text, stored.speaker };
    const QString text = formatDiarizedText(segments, transcription->text());
    const double duration = transcription->audioDuration().value_or(recording->duration());
    // Only a synced note passes its id on; for any other sync status the submission goes without
    // one.
    const std::optional<QUuid> noteId
        = note->syncStatus() == SyncStatus::synced ? std::optional<QUuid>(note->id()) : std::nullopt;
    startEnhancementSubmission(transcription->id(), text, transcription->language(), duration, noteId, &context);
}

} // namespace corvane
