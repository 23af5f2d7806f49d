// How a finished capture reaches its note: the placeholder made at stop, the
// routing of the conversion's result, the hand-over of the file, the segment
// fallback, and the bookkeeping that ends a session.

#include "app/session/AudioRecordingCoordinator.h"

#include "app/recording/RecordingLogText.h"
#include "app/recording/RecordingRecoveryService.h"
#include "app/recording/RecordingSessionMarker.h"
#include "core/model/GuardedSave.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Log.h"
#include "platform/persistence/Persistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace corvane {

namespace {

using namespace recordinglog;

// Turns a conversion's result into saved note recordings and ends the session behind it.
// createPlaceholderRecording leaves an entry in the note at stop; finalizeRecording later routes
// the result to a completion, straight to the note, or into a stash. handleFileReady or
// handleSegmentsFallback then stores and saves the audio, and settleSession clears the marker and
// deletes the sources. That order matters: sources go after a successful save or a discard, while
// a deferred outcome leaves them for recovery. Maps keyed by session or file path link the steps.
QString errorText(const std::exception& error)
{
    if (const auto* caught = dynamic_cast<const CaughtExceptionError*>(&error))
        return caught->localizedDescription();
    return QString::fromUtf8(error.what());
}

// Saves through the store's guard; the error's text, or nothing on success.
std::optional<QString> guardedSave(ModelContext& context)
{
    // Standard exceptions end here as text, so callers can branch on the result and return
    // deferred instead of unwinding through half-finished session bookkeeping.
    try {
        saveCatchingException(context);
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// Soft-deleted recordings do not count, and a note without others gives -1, so that adding 1
// yields 0 for the first recording. With orders 0 and 1 alive and 5 deleted the result is 1, and
// the next recording gets 2.
qint64 highestSortOrder(const Note& note)
{
    qint64 highest = -1;
    for (const auto& recording : note.recordings())
        if (!recording->isDeleted())
            highest = std::max(highest, recording->sortOrder());
    return highest;
}

} // namespace

namespace {

// The object with `id`, or nothing, also when the store cannot be read.
template <class T> std::shared_ptr<T> fetchById(const QUuid& id, ModelContext& context)
{
    // A failed read and a missing object look alike to the caller: both give null, and no
    // exception from the store reaches the delivery steps.
    try {
        FetchDescriptor<T> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == id;
        const auto found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::shared_ptr<Note> AudioRecordingCoordinator::fetchNote(const QUuid& id, ModelContext& context)
{
    return fetchById<Note>(id, context);
}

std::shared_ptr<NoteRecording> AudioRecordingCoordinator::fetchRecording(const QUuid& id, ModelContext& context)
{
    return fetchById<NoteRecording>(id, context);
}

// Gives the note as an object of the given context, since recordings are added to it and saved
// through that context. The caller's object serves when it already belongs there; otherwise the
// note is looked up by id, and null means the context does not yield one.
std::shared_ptr<Note> AudioRecordingCoordinator::liveNote(
    const std::shared_ptr<Note>& note, ModelContext& context) const
{
    // The qualified call asks the persistence layer whether the object was removed from its
    // context. The note's own isDeleted() is the soft-delete flag, so a soft-deleted note passes
    // here and callers that care must test it separately.
    if (note->modelContext() == &context && !note->PersistentModel::isDeleted())
        return note;
    return fetchNote(note->id(), context);
}

// ---- Placeholder

void AudioRecordingCoordinator::createPlaceholderRecording(
    const std::shared_ptr<Note>& note, ModelContext& modelContext)
{
    if (m_isStopPending) {
        qCDebug(Log::audio(), "Ignoring duplicate createPlaceholderRecording (stop already pending)");
        return;
    }
    // Set ahead of the early returns below, so a stop whose placeholder is skipped still counts as
    // pending and a repeated call does not try again.
    m_isStopPending = true;
    const QString noteId = uuidText(note->id());
    // An unset service counts as a healthy store. The test comes before liveNote so that a
    // degraded store is neither queried nor given new objects.
    if (m_services.isStoreDegraded && m_services.isStoreDegraded()) {
        qCCritical(Log::audio(),
            "createPlaceholder: store degraded — skipping placeholder; audio recovers via session marker");
        remote(QStringLiteral("createPlaceholder skipped: store degraded"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("placeholder_skipped_store_degraded") },
                { QStringLiteral("note_id"), noteId } });
        return;
    }
    const std::shared_ptr<Note> live = liveNote(note, modelContext);
    if (!live) {
        qCCritical(Log::audio(),
            "createPlaceholder: note %s absent from the live store — skipping placeholder; recovery restores audio "
            "via the session marker",
            qUtf8Printable(noteId));
        remote(QStringLiteral("createPlaceholder: note not in live context — skipped"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("placeholder_note_not_live") },
                { QStringLiteral("note_id"), noteId } });
        return;
    }
    const auto scopeText = [](const Note& n) {
        return n.scope() == NoteScope::workspace ? QStringLiteral("workspace") : QStringLiteral("personal");
    };
    const auto workspaceText
        = [](const Note& n) { return n.workspaceId() ? uuidText(*n.workspaceId()) : QStringLiteral("nil"); };
    // The note is still in the store but flagged as deleted, which liveNote lets through. No entry
    // is attached to it; the details go to the remote log under the sync category.
    if (live->isDeleted()) {
        qCCritical(Log::audio(), "createPlaceholder: note was deleted — skipping placeholder creation");
        RemoteLogger::Metadata meta { { QStringLiteral("event_type"), QStringLiteral("note_lifecycle_diag") },
            { QStringLiteral("phase"), QStringLiteral("stopped_on_deleted") }, { QStringLiteral("note_id"), noteId },
            { QStringLiteral("recordings"), QString::number(live->recordings().size()) },
            { QStringLiteral("scope"), scopeText(*live) }, { QStringLiteral("workspace_id"), workspaceText(*live) },
            { QStringLiteral("sync_status"), toRaw(live->syncStatus()) } };
        remote(QStringLiteral("note-diag: recording stopped but note already soft-deleted"),
            RemoteLogger::Level::warning, RemoteLogger::Category::sync, meta);
        return;
    }

    // The live display's length is provisional: handleFileReady replaces it with the duration that
    // arrives with the finished file.
    const double duration = m_liveAudio.recordingDuration();
    auto placeholder = std::make_shared<NoteRecording>(duration, 0, defaultLanguage(), clock());
    placeholder->setOriginalFilename(NoteRecording::defaultFileName(clock().now()));
    // Places the entry after the note's last undeleted recording; it has to be computed before the
    // placeholder itself is added.
    placeholder->setSortOrder(highestSortOrder(*live) + 1);
    auto transcription = std::make_shared<LocalTranscription>(QString(), clock());
    placeholder->setTranscription(transcription);
    live->addToRecordings(placeholder);
    modelContext.insert(placeholder);
    modelContext.insert(transcription);

    QPointer<AudioRecordingCoordinator> self(this);
    const QUuid liveId = live->id();
    ModelContext* context = &modelContext;
    // The save waits for a later turn of the event loop, so stopping does not wait for the store.
    // The note is passed by id and fetched again, because it may be gone by then; the context is a
    // plain pointer and has to stay alive until the call has run.
    QMetaObject::invokeMethod(
        this,
        [self, liveId, context] {
            if (self)
                self->savePlaceholder(liveId, context);
        },
        Qt::QueuedConnection);

    // Links the placeholder to the running session. finalizeRecording later moves the link to the
    // file's path, and handleFileReady uses it to fill this entry instead of adding a second
    // recording.
    if (m_recordingSessionId)
        m_pendingRecordingsBySession.insert(*m_recordingSessionId, placeholder->id());
    qCInfo(Log::audio(), "Created placeholder recording %s", qUtf8Printable(uuidText(placeholder->id())));

    const NoteVisibility visibility = m_services.noteVisibility ? m_services.noteVisibility() : NoteVisibility {};
    // A note counts as hidden when three things hold together: teams are off, the note has a
    // workspace, and that workspace belongs to a team. With teams off, a note without a workspace
    // is visible, and so is one whose workspace is not in the team set.
    const bool visible = visibility.teamsEnabled || !live->workspaceId()
        || !visibility.teamWorkspaceIds.contains(*live->workspaceId());
    logRecordingAttached(visible,
        { { QStringLiteral("event_type"), QStringLiteral("note_lifecycle_diag") },
            { QStringLiteral("phase"), QStringLiteral("recording_attached") }, { QStringLiteral("note_id"), noteId },
            { QStringLiteral("recordings"), QString::number(live->recordings().size()) },
            { QStringLiteral("scope"), scopeText(*live) }, { QStringLiteral("workspace_id"), workspaceText(*live) },
            { QStringLiteral("is_deleted"), boolText(live->isDeleted()) },
            { QStringLiteral("sync_status"), toRaw(live->syncStatus()) },
            { QStringLiteral("duration_s"), QString::number(std::llround(duration)) },
            { QStringLiteral("would_be_visible"), boolText(visible) },
            { QStringLiteral("hidden_reason"),
                visible ? QStringLiteral("visible") : QStringLiteral("workspace_hidden") },
            { QStringLiteral("teams_enabled"), boolText(visibility.teamsEnabled) },
            { QStringLiteral("team_ws_count"), QString::number(visibility.teamWorkspaceIds.size()) } });
}

// Second half of createPlaceholderRecording, run from the event loop. A null context or a note
// that can no longer be fetched ends it without a save; a failed save is logged and reported, and
// nothing is rolled back here.
void AudioRecordingCoordinator::savePlaceholder(const QUuid& noteId, ModelContext* modelContext)
{
    if (!modelContext)
        return;
    const QString noteText = uuidText(noteId);
    if (!fetchNote(noteId, *modelContext)) {
        qCCritical(Log::audio(), "createPlaceholder: note %s unavailable before deferred save — skipped",
            qUtf8Printable(noteText));
        remote(QStringLiteral("createPlaceholder: note deleted before deferred save — skipped"),
            RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("placeholder_note_deleted_deferred") },
                { QStringLiteral("note_id"), noteText } });
        return;
    }
    if (const std::optional<QString> error = guardedSave(*modelContext)) {
        qCCritical(Log::audio(), "Failed to save placeholder recording: %s", qUtf8Printable(*error));
        remote(QStringLiteral("Failed to save placeholder recording"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("error"), *error }, { QStringLiteral("note_id"), noteText } });
    }
}

// The local log gets a line for visible and hidden notes alike, with a question mark for a missing
// key; the remote log hears of hidden ones alone.
void AudioRecordingCoordinator::logRecordingAttached(bool wouldBeVisible, const RemoteLogger::Metadata& diagnostics)
{
    qCInfo(Log::sync(), "note-diag recording_attached: %s note=%s",
        qUtf8Printable(diagnostics.value(QStringLiteral("hidden_reason"), QStringLiteral("?"))),
        qUtf8Printable(diagnostics.value(QStringLiteral("note_id"), QStringLiteral("?"))));
    if (!wouldBeVisible)
        remote(QStringLiteral("note-diag: recording attached but hidden from notes list"), RemoteLogger::Level::warning,
            RemoteLogger::Category::sync, diagnostics);
}

// ---- Finalization

void AudioRecordingCoordinator::finalizeRecording(const ParallelRecordingManager::ConversionResult& result,
    const std::optional<QUuid>& sessionId, const std::optional<QString>& markerSessionId, double duration)
{
    using Kind = ParallelRecordingManager::ConversionResult::Kind;
    // Stored before the first branch, because settleSession finds the marker to clear through this
    // map, and that holds for a discarded session too.
    if (sessionId && markerSessionId)
        m_markerSessionBySessionId.insert(*sessionId, *markerSessionId);
    // Has to come before the routing below: a session marked for discarding must reach neither a
    // completion nor a note, whatever kind of result it produced.
    if (discardIfMarked(sessionId, markerSessionId, result))
        return;
    const bool finalized = sessionId && m_sessionRegistry.finalizedSessions.contains(*sessionId);
    // Called where a branch needs the note, so the store is not queried for results that a
    // completion handles. The target can be set while the note is null, for example when the note
    // has been removed, so callers test the note first; a note that is present implies a target
    // with a context.
    const auto targetNote = [&]() -> std::pair<std::shared_ptr<Note>, std::optional<SessionTarget>> {
        if (!sessionId || !m_targetsBySessionId.contains(*sessionId))
            return {};
        const SessionTarget target = m_targetsBySessionId.value(*sessionId);
        if (!target.modelContext)
            return {};
        return { fetchNote(target.noteId, *target.modelContext), target };
    };

    if (result.kind == Kind::success) {
        const QString url = result.url;
        qCInfo(Log::audio(), "M4A ready: %s, duration: %ss, sessionId: %s", qUtf8Printable(fileName(url)),
            qUtf8Printable(oneDecimal(duration)), qUtf8Printable(uuidText(sessionId)));
        // Tested before the maps below are filled, so a repeated result leaves no entries behind
        // for a session that is already over.
        if (finalized) {
            handleDuplicateFinalization(*sessionId, { url });
            return;
        }
        // The closure from fileReadyCompletion passes no session id; handleFileReady recovers it
        // from the file's path through this entry.
        if (sessionId)
            m_sessionByM4AURL.insert(url, *sessionId);
        // While a recording is running the model describes that one, so a file that arrives late
        // from an earlier session must not replace what it shows.
        if (!m_recording.isRecording())
            m_recording.setRecordedFile(url);
        // Moves the placeholder's link from the session to the file: if session S held placeholder
        // P, afterwards the path leads to P and S has no pending entry. The insert comes first
        // because erasing invalidates the iterator it reads from.
        if (sessionId) {
            const auto placeholder = m_pendingRecordingsBySession.constFind(*sessionId);
            if (placeholder != m_pendingRecordingsBySession.constEnd()) {
                m_placeholderByM4AURL.insert(url, *placeholder);
                m_pendingRecordingsBySession.erase(placeholder);
            }
        }
        // The routes are tried in a fixed order, and the first that applies wins: the session's
        // completion, then the note registered for it, then a stash for the running session, and
        // last leaving the file where it is.
        if (Completion completion = takeCompletion(sessionId)) {
            if (sessionId != m_recordingSessionId)
                qCInfo(Log::audio(), "M4A ready for stale session — processing via per-session completion");
            completion(url, duration);
            return;
        }
        const auto [note, target] = targetNote();
        if (note) {
            qCCritical(Log::audio(),
                "M4A ready but no completion handler — salvaging via handleFileReady for note '%s'",
                qUtf8Printable(note->title()));
            remote(QStringLiteral("M4A salvaged (no completion handler)"), RemoteLogger::Level::info,
                RemoteLogger::Category::audio,
                { { QStringLiteral("session_id"), uuidText(sessionId) },
                    { QStringLiteral("note_title"), note->title() }, { QStringLiteral("m4a_file"), fileName(url) } });
            // Runs at once and names the session, unlike the closure from fileReadyCompletion,
            // which queues the same call and leaves the session to be found by path.
            handleFileReady(note, url, target->language, *target->modelContext, sessionId, duration);
            return;
        }
        // A stash helps the current session alone, because attachLateCompletion looks under
        // m_recordingSessionId. An older session without a handler or note falls through to the
        // branch below.
        if (sessionId && sessionId == m_recordingSessionId) {
            m_pendingM4ABySession.insert(*sessionId, { url, duration });
            qCCritical(Log::audio(),
                "M4A ready before completion handler — stashed for deferred delivery (session: %s)",
                qUtf8Printable(uuidText(sessionId)));
            remote(QStringLiteral("M4A stashed (deferred)"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
                { { QStringLiteral("session_id"), uuidText(sessionId) }, { QStringLiteral("m4a_file"), fileName(url) },
                    { QStringLiteral("duration"), oneDecimal(duration) },
                    { QStringLiteral("has_note"), boolText(m_currentNote != nullptr) } });
            return;
        }
        // From here on things are reported and nothing is settled, so the file and the session's
        // marker both stay in place.
        const QString detail = QStringLiteral("sessionId=") + uuidText(sessionId)
            + QStringLiteral(", currentSessionId=") + uuidText(m_recordingSessionId)
            + QStringLiteral(", completionsBySession=") + QString::number(m_completionsBySessionId.size())
            + QStringLiteral(", onRecordingComplete=") + boolText(bool(m_onRecordingComplete))
            + QStringLiteral(", hasNote=") + boolText(m_currentNote != nullptr);
        qCCritical(
            Log::audio(), "M4A ready but no live session target; retained for recovery. %s", qUtf8Printable(detail));
        remote(QStringLiteral("M4A retained for recovery (no live target)"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("captured_session_id"), uuidText(sessionId) },
                { QStringLiteral("current_session_id"), uuidText(m_recordingSessionId) },
                { QStringLiteral("completions_count"), QString::number(m_completionsBySessionId.size()) },
                { QStringLiteral("has_on_recording_complete"), boolText(bool(m_onRecordingComplete)) },
                { QStringLiteral("has_note"), boolText(m_currentNote != nullptr) },
                { QStringLiteral("m4a_file"), fileName(url) } });
        return;
    }

    if (result.kind == Kind::partialSuccess) {
        QList<Segment> segments;
        QStringList urls;
        for (const auto& piece : result.pieces) {
            segments.append({ piece.url, piece.duration });
            urls.append(piece.url);
        }
        if (finalized) {
            handleDuplicateFinalization(*sessionId, urls);
            return;
        }
        // Taken out and dropped on purpose: a completion accepts one file, so the pieces go to the
        // note directly, and the handler must not remain to be called for a later result.
        takeCompletion(sessionId);
        const auto [note, target] = targetNote();
        if (note) {
            handleSegmentsFallback(note, segments, target->language, *target->modelContext, sessionId, markerSessionId);
            return;
        }
        if (!sessionId) {
            qCCritical(Log::audio(), "partialSuccess without a coordinator session; retaining files for recovery");
            remote(QStringLiteral("partialSuccess orphaned"), RemoteLogger::Level::error, RemoteLogger::Category::audio,
                { { QStringLiteral("segments_count"), QString::number(segments.size()) },
                    { QStringLiteral("session_id"), QStringLiteral("nil") } });
            return;
        }
        // The marker id is kept with the pieces so that a later hand-over has what
        // handleSegmentsFallback asks for. The session is not settled, so the files and the marker
        // stay as well.
        m_pendingSegmentsBySession.insert(*sessionId, { segments, markerSessionId });
        qCCritical(Log::audio(), "partialSuccess deferred until original session target is available");
        remote(QStringLiteral("finalize_partial_deferred"), RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), uuidText(sessionId) } });
        return;
    }

    // Reached when the result is neither a full nor a partial success. Without a call to
    // settleSession the marker survives, which is what recovery depends on.
    qCCritical(Log::audio(), "No M4A produced — retaining session marker for recovery");
    remote(QStringLiteral("finalize_failed_no_m4a"), RemoteLogger::Level::warning, RemoteLogger::Category::audio,
        { { QStringLiteral("duration_s"), QString::number(std::llround(duration)) },
            { QStringLiteral("session_id"), uuidText(sessionId) } });
    takeCompletion(sessionId);
    const auto [note, target] = targetNote();
    // With no file to store, this call serves to remove the waiting placeholder, so the note is
    // not left with an entry that has no audio. It also checks for an already finished session,
    // which this branch has not done itself.
    if (note)
        handleFileReady(note, std::nullopt, target->language, *target->modelContext, sessionId, 0);
}

// Sets a mark and deletes nothing yet, since the capture may still be writing; the work is done in
// discardIfMarked when the result arrives. Without a running session the call has no effect.
void AudioRecordingCoordinator::discardCurrentSessionWhenFinished()
{
    if (m_recordingSessionId)
        m_sessionsToDiscard.insert(*m_recordingSessionId);
}

bool AudioRecordingCoordinator::discardIfMarked(const std::optional<QUuid>& sessionId,
    const std::optional<QString>& markerSessionId, const ParallelRecordingManager::ConversionResult& result)
{
    // remove() tests and clears the mark in one step. A second result for the same session
    // therefore passes through here and is caught by the check for finished sessions instead.
    if (!sessionId || !m_sessionsToDiscard.remove(*sessionId))
        return false;
    QStringList files;
    if (!result.url.isEmpty())
        files << result.url;
    for (const auto& piece : result.pieces)
        files << piece.url;
    // The capture files a failed conversion leaves behind would be found
    // and recovered at the next start.
    if (markerSessionId && !markerSessionId->isEmpty() && m_services.tempRecordingsDirectory) {
        const QDir folder(m_services.tempRecordingsDirectory());
        // Looks at plain files directly in the folder, not in subfolders, and picks those whose
        // name carries this marker's id. Files already listed from the result are left out, so the
        // count that is logged and reported does not include them twice.
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
            if (RecordingRecoveryService::sessionIdOf(file.fileName()) == *markerSessionId
                && !files.contains(file.filePath()))
                files << file.filePath();
        }
    }
    // The handler is dropped without being called, so the note hears nothing of the discarded
    // audio. settleSession would clear the per-session entry but not m_onRecordingComplete, which
    // this call empties as well for the current session.
    takeCompletion(sessionId);
    qCInfo(Log::audio(), "Discarding recording of session %s (%lld files)", qUtf8Printable(uuidText(sessionId)),
        static_cast<long long>(files.size()));
    settleSession(sessionId, files, FinalizationOutcome::discarded);
    return true;
}

// Gives out a session's handler at most once, by removing it before the caller can run it. The
// per-session entry is preferred; m_onRecordingComplete is used for the current session alone, so
// a late file from an older session cannot reach a newer one's handler. The result is empty
// without a session or a handler.
AudioRecordingCoordinator::Completion AudioRecordingCoordinator::takeCompletion(const std::optional<QUuid>& sessionId)
{
    if (!sessionId)
        return {};
    const bool current = sessionId == m_recordingSessionId;
    const auto found = m_completionsBySessionId.constFind(*sessionId);
    if (found != m_completionsBySessionId.constEnd()) {
        // Copied out before the erase, which destroys the stored handler and invalidates the
        // iterator.
        Completion completion = *found;
        m_completionsBySessionId.erase(found);
        m_languageBySessionId.remove(*sessionId);
        // For the current session the same handler can sit in both places, as attachLateCompletion
        // puts it there. Left in one of them, it could be run again for a second result.
        if (current)
            m_onRecordingComplete = nullptr;
        return completion;
    }
    if (current && m_onRecordingComplete) {
        m_languageBySessionId.remove(*sessionId);
        return std::exchange(m_onRecordingComplete, nullptr);
    }
    return {};
}

// Ends a session and deletes its source files. Pass persisted once the audio has been stored and
// saved, since the sources do not survive the call. A deferred outcome changes nothing: files,
// marker and map entries remain. Without a session id the files are still deleted, but there is no
// session state to clear.
void AudioRecordingCoordinator::settleSession(
    const std::optional<QUuid>& sessionId, const QStringList& sourceFiles, FinalizationOutcome outcome)
{
    if (outcome == FinalizationOutcome::deferred)
        return;
    if (outcome == FinalizationOutcome::discarded)
        remote(QStringLiteral("finalize_discarded"), RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), uuidText(sessionId) },
                { QStringLiteral("source_files"), QString::number(sourceFiles.size()) } });
    if (sessionId) {
        if (m_sessionRegistry.finalizedSessions.contains(*sessionId)) {
            handleDuplicateFinalization(*sessionId, sourceFiles);
            return;
        }
        // This entry is what turns later results for the session into duplicates, so it is made
        // before the rest of the session's state is taken apart.
        m_sessionRegistry.finalizedSessions.insert(*sessionId);
        if (const auto marker = m_markerSessionBySessionId.constFind(*sessionId);
            marker != m_markerSessionBySessionId.constEnd()) {
            // The id is copied because the iterator is no longer valid after the erase, while the
            // marker still has to be cleared by that id.
            const QString markerId = *marker;
            m_markerSessionBySessionId.erase(marker);
            RecordingSessionMarker::clear(markerId);
        }
        m_targetsBySessionId.remove(*sessionId);
        m_pendingSegmentsBySession.remove(*sessionId);
        m_pendingM4ABySession.remove(*sessionId);
        m_pendingRecordingsBySession.remove(*sessionId);
        m_completionsBySessionId.remove(*sessionId);
        m_languageBySessionId.remove(*sessionId);
        endRealtimeAttempt(*sessionId);
    }
    // Sources go last, after the marker is cleared. The path's placeholder link goes with the
    // file, so a later file at the same path cannot pick up an old placeholder.
    for (const QString& file : sourceFiles) {
        QFile::remove(file);
        m_placeholderByM4AURL.remove(file);
    }
}

// Handles a second result for a session that is already finished: the files are deleted and the
// event is reported, while the note, the maps and the marker are left alone. An empty list leads
// to a report and no deletion.
void AudioRecordingCoordinator::handleDuplicateFinalization(const QUuid& sessionId, const QStringList& sourceFiles)
{
    qCCritical(
        Log::audio(), "Ignoring duplicate recording finalization for session %s", qUtf8Printable(uuidText(sessionId)));
    QStringList names;
    for (const QString& file : sourceFiles)
        names.append(fileName(file));
    remote(QStringLiteral("recording_finalization_duplicate"), RemoteLogger::Level::warning,
        RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), uuidText(sessionId) },
            { QStringLiteral("source_files"), names.join(QLatin1Char(',')) } });
    for (const QString& file : sourceFiles)
        QFile::remove(file);
}

// Reports and changes nothing; what happens to the recording and the source is up to the caller. A
// size of -1 means the source was gone when it was measured, as opposed to 0 for an empty file.
void AudioRecordingCoordinator::reportEmptyFinalizedFile(const QString& fileURL, qint64 sourceBytes,
    const std::optional<QUuid>& sessionId, const Note& note, double duration)
{
    qCCritical(Log::audio(), "Recording finalized with empty/unwritable audio file: %s sourceBytes=%lld",
        qUtf8Printable(fileName(fileURL)), static_cast<long long>(sourceBytes));
    remote(QStringLiteral("Recording finalized with empty/unwritable audio file"), RemoteLogger::Level::error,
        RemoteLogger::Category::audio,
        { { QStringLiteral("file_name"), fileName(fileURL) },
            { QStringLiteral("source_bytes"), QString::number(sourceBytes) },
            { QStringLiteral("duration_seconds"), oneDecimal(duration) },
            { QStringLiteral("session_id"), uuidText(sessionId) },
            { QStringLiteral("note_id"), uuidText(note.id()) } });
}

// Names the origin stored with a recording. Take session S with marker M: while a live attempt
// exists the answer is S, without one it is M, and with no marker either it is S again. Call it
// before settleSession, which ends the attempt and erases the marker entry.
std::optional<QString> AudioRecordingCoordinator::sourceSessionIdentifier(const std::optional<QUuid>& sessionId) const
{
    if (!sessionId)
        return std::nullopt;
    if (m_realtimeAttempts.contains(*sessionId))
        return uuidText(*sessionId);
    return m_markerSessionBySessionId.value(*sessionId, uuidText(*sessionId));
}

// ---- Delivery to the note

void AudioRecordingCoordinator::removePlaceholder(
    const std::optional<QUuid>& sessionId, ModelContext& context, const char* failureLog, const QString& remoteMessage)
{
    if (!sessionId)
        return;
    const auto pending = m_pendingRecordingsBySession.constFind(*sessionId);
    if (pending == m_pendingRecordingsBySession.constEnd())
        return;
    const QUuid placeholderId = *pending;
    // The link goes before the lookup, so it is gone even when the recording can no longer be
    // fetched and no later step tries to use it.
    m_pendingRecordingsBySession.erase(pending);
    const std::shared_ptr<NoteRecording> placeholder = fetchRecording(placeholderId, context);
    if (!placeholder)
        return;
    context.deleteObject(placeholder);
    if (const std::optional<QString> error = guardedSave(context)) {
        // failureLog is used as a printf format, so it has to contain exactly one %s for the
        // error's text. An empty remoteMessage keeps the failure in the local log.
        qCCritical(Log::audio(), failureLog, qUtf8Printable(*error));
        if (!remoteMessage.isEmpty())
            remote(remoteMessage, RemoteLogger::Level::error, RemoteLogger::Category::audio,
                { { QStringLiteral("error"), *error } });
    }
}

// Stores one finished file in a note, in its placeholder if there is one and otherwise as a new
// recording. The outcome tells what became of the session: persisted means saved and settled;
// discarded means the session was already finished or its placeholder is gone; deferred means
// nothing was settled, so the source, if there is one, and the marker stay for recovery.
AudioRecordingCoordinator::FinalizationOutcome AudioRecordingCoordinator::handleFileReady(
    const std::shared_ptr<Note>& note, const std::optional<QString>& fileURL, const std::optional<QString>& language,
    ModelContext& modelContext, const std::optional<QUuid>& sessionIdArgument, double duration)
{
    // Only the caller or the finished file names the session: a file this
    // coordinator does not know is never charged to whichever session ran last.
    std::optional<QUuid> sessionId = sessionIdArgument;
    // A session named by the caller takes precedence; the path is consulted when none was given,
    // as with the closure from fileReadyCompletion.
    if (!sessionId && fileURL && m_sessionByM4AURL.contains(*fileURL))
        sessionId = m_sessionByM4AURL.value(*fileURL);

    // Comes before the note is looked up, so a repeated delivery is dropped even if the note has
    // vanished in the meantime.
    if (sessionId && m_sessionRegistry.finalizedSessions.contains(*sessionId)) {
        handleDuplicateFinalization(*sessionId, fileURL ? QStringList { *fileURL } : QStringList {});
        return FinalizationOutcome::discarded;
    }
    const std::shared_ptr<Note> live = liveNote(note, modelContext);
    if (!live) {
        qCCritical(Log::audio(),
            "handleFileReady: note %s absent from live context — retaining finalized source for recovery",
            qUtf8Printable(uuidText(note->id())));
        remote(QStringLiteral("handleFileReady: note not in live context"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("note_id"), uuidText(note->id()) },
                { QStringLiteral("session_id"), uuidText(sessionId) },
                { QStringLiteral("m4a_file"), fileName(fileURL) } });
        return FinalizationOutcome::deferred;
    }
    if (!fileURL) {
        qCCritical(Log::audio(), "Recording completed but no file URL");
        removePlaceholder(sessionId, modelContext, "Failed to cleanup failed placeholder: %s",
            QStringLiteral("Failed to cleanup failed placeholder"));
        return FinalizationOutcome::deferred;
    }
    const QString url = *fileURL;
    if (!QFileInfo::exists(url)) {
        qCCritical(Log::audio(), "handleFileReady: M4A file does not exist at %s — treating as failed recording",
            qUtf8Printable(url));
        remote(QStringLiteral("M4A file missing on disk"), RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("expected_path"), fileName(url) },
                { QStringLiteral("session_id"), uuidText(sessionId) } });
        removePlaceholder(sessionId, modelContext, "Failed to cleanup placeholder for missing M4A: %s", QString());
        return FinalizationOutcome::deferred;
    }

    std::optional<QUuid> placeholderId;
    // The path is tried first because finalizeRecording has moved the link there; the session map
    // serves callers that did not come through it. Either way the link is removed, so one
    // placeholder is used for one file.
    if (const auto byFile = m_placeholderByM4AURL.constFind(url); byFile != m_placeholderByM4AURL.constEnd()) {
        placeholderId = *byFile;
        m_placeholderByM4AURL.erase(byFile);
    } else if (sessionId && m_pendingRecordingsBySession.contains(*sessionId)) {
        placeholderId = m_pendingRecordingsBySession.take(*sessionId);
    }
    const QFileInfo source(url);
    // Measured before storing, so that the report of an empty file shows the size the source had
    // beforehand.
    const qint64 sourceBytes = source.exists() ? source.size() : -1;
    const QString noteId = uuidText(live->id());

    std::shared_ptr<NoteRecording> recording;
    if (placeholderId) {
        recording = fetchRecording(*placeholderId, modelContext);
        // A link whose recording cannot be fetched is taken as a deletion by the user. Falling
        // through to create a new recording would bring the entry back, so the session is settled
        // and the source deleted.
        if (!recording) {
            qCInfo(Log::audio(), "Placeholder %s was deleted by user — skipping recording creation",
                qUtf8Printable(uuidText(*placeholderId)));
            settleSession(sessionId, { url }, FinalizationOutcome::discarded);
            return FinalizationOutcome::discarded;
        }
        if (!recording->storeAudioFile(QUrl::fromLocalFile(url), false, true)) {
            reportEmptyFinalizedFile(url, sourceBytes, sessionId, *live, duration);
            // The placeholder has no audio to offer, so it leaves the note, but the session is not
            // settled: the source and its marker remain for recovery.
            modelContext.deleteObject(recording);
            if (const std::optional<QString> error = guardedSave(modelContext))
                qCCritical(Log::audio(), "Failed to discard empty-finalized placeholder: %s", qUtf8Printable(*error));
            return FinalizationOutcome::deferred;
        }
        recording->setSourceRecordingSessionId(sourceSessionIdentifier(sessionId));
        // No index marks a recording that holds the whole session; the segment fallback numbers
        // its parts from 0.
        recording->setSourceRecordingPartIndex(std::nullopt);
        recording->setDuration(duration);
        // Must succeed before settleSession is reached further down, because that deletes the
        // source. After a failed save the source is still there to recover from.
        if (const std::optional<QString> error = guardedSave(modelContext)) {
            qCCritical(Log::audio(), "Failed to save M4A to placeholder: %s", qUtf8Printable(*error));
            remote(QStringLiteral("Failed to save M4A to placeholder"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio,
                { { QStringLiteral("error"), *error }, { QStringLiteral("note_id"), noteId } });
            return FinalizationOutcome::deferred;
        }
        qCInfo(Log::audio(), "Placeholder updated with M4A: %ss", qUtf8Printable(oneDecimal(duration)));
    } else {
        recording = std::make_shared<NoteRecording>(duration, 0, language, clock());
        recording->setOriginalFilename(NoteRecording::defaultFileName(clock().now()));
        // Tried before the recording is added to the note or inserted, so a failure leaves nothing
        // in the context to undo.
        if (!recording->storeAudioFile(QUrl::fromLocalFile(url), false, true)) {
            reportEmptyFinalizedFile(url, sourceBytes, sessionId, *live, duration);
            return FinalizationOutcome::deferred;
        }
        recording->setSourceRecordingSessionId(sourceSessionIdentifier(sessionId));
        recording->setSourceRecordingPartIndex(std::nullopt);
        live->addToRecordings(recording);
        modelContext.insert(recording);
        if (const std::optional<QString> error = guardedSave(modelContext)) {
            qCCritical(Log::audio(), "Failed to save recording (no placeholder): %s", qUtf8Printable(*error));
            remote(QStringLiteral("Failed to save recording (no placeholder)"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio,
                { { QStringLiteral("error"), *error }, { QStringLiteral("note_id"), noteId } });
            return FinalizationOutcome::deferred;
        }
        qCInfo(Log::audio(), "Recording saved (no placeholder): %ss", qUtf8Printable(oneDecimal(duration)));
    }

    // Has to be taken before settleSession, which ends the session's live attempt. The
    // transcription may receive null here when there is no live result.
    const std::shared_ptr<RealtimeResultTask> live_result = takeRealtimeResult(sessionId);
    settleSession(sessionId, { url }, FinalizationOutcome::persisted);
    if (m_services.transcribe)
        m_services.transcribe(recording, modelContext, live_result);
    return FinalizationOutcome::persisted;
}

// Saves the pieces of a partly failed conversion as separate recordings, all of them or none. The
// audio of every piece is stored first, and the note is touched after the last one succeeded.
// Outcomes mean the same as in handleFileReady, and a deferred one leaves the source pieces in
// place.
AudioRecordingCoordinator::FinalizationOutcome AudioRecordingCoordinator::handleSegmentsFallback(
    const std::shared_ptr<Note>& note, const QList<Segment>& segments, const std::optional<QString>& language,
    ModelContext& modelContext, const std::optional<QUuid>& sessionId, const std::optional<QString>& markerSessionId)
{
    if (segments.isEmpty())
        return FinalizationOutcome::deferred;
    QStringList urls;
    for (const Segment& segment : segments)
        urls.append(segment.url);
    if (sessionId && m_sessionRegistry.finalizedSessions.contains(*sessionId)) {
        handleDuplicateFinalization(*sessionId, urls);
        return FinalizationOutcome::discarded;
    }
    // sourceSessionIdentifier and settleSession both read this map below. finalizeRecording has
    // filled it already, but a caller that comes another way, with pieces that were kept waiting,
    // may not have.
    if (sessionId && markerSessionId)
        m_markerSessionBySessionId.insert(*sessionId, *markerSessionId);
    const std::shared_ptr<Note> live = liveNote(note, modelContext);
    if (!live) {
        qCCritical(Log::audio(),
            "handleSegmentsFallback: note %s absent from live context — retaining segments for recovery",
            qUtf8Printable(uuidText(note->id())));
        return FinalizationOutcome::deferred;
    }
    std::shared_ptr<NoteRecording> placeholder;
    if (sessionId && m_pendingRecordingsBySession.contains(*sessionId)) {
        // One placeholder cannot stand for several parts, so it is to be replaced. If it can no
        // longer be fetched it counts as deleted by the user, and the pieces are discarded with
        // it.
        const QUuid placeholderId = m_pendingRecordingsBySession.take(*sessionId);
        placeholder = fetchRecording(placeholderId, modelContext);
        if (!placeholder) {
            settleSession(sessionId, urls, FinalizationOutcome::discarded);
            return FinalizationOutcome::discarded;
        }
    }

    // Worked out once, ahead of settleSession, so that all parts carry the same origin and can be
    // recognized as belonging together.
    const std::optional<QString> source = sourceSessionIdentifier(sessionId);
    std::vector<std::shared_ptr<NoteRecording>> made;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto recording = std::make_shared<NoteRecording>(segments[i].duration, 0, language, clock());
        recording->setOriginalFilename(NoteRecording::defaultFileName(clock().now()));
        if (!recording->storeAudioFile(QUrl::fromLocalFile(segments[i].url), false, true)) {
            // All or nothing: copies made so far go again.
            for (const auto& copy : made)
                if (const std::optional<QUrl> stored = copy->fileURL())
                    QFile::remove(stored->toLocalFile());
            return FinalizationOutcome::deferred;
        }
        recording->setSourceRecordingSessionId(source);
        // Keeps the order of the pieces: three segments get the indexes 0, 1 and 2 under the same
        // source id.
        recording->setSourceRecordingPartIndex(i);
        made.push_back(recording);
    }
    // Waits until every piece is stored, so a failed copy above returns with the placeholder still
    // in the note.
    if (placeholder)
        modelContext.deleteObject(placeholder);
    for (const auto& recording : made) {
        // Computed anew for each part, because the one before it has just been added: if the
        // highest order is 2, two parts get 3 and 4.
        recording->setSortOrder(highestSortOrder(*live) + 1);
        live->addToRecordings(recording);
        modelContext.insert(recording);
        auto transcription = std::make_shared<LocalTranscription>(QString(), clock());
        recording->setTranscription(transcription);
        modelContext.insert(transcription);
    }
    if (const std::optional<QString> error = guardedSave(modelContext)) {
        qCCritical(Log::audio(), "Failed to save fallback segments: %s", qUtf8Printable(*error));
        remote(QStringLiteral("Failed to save fallback segments"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio, { { QStringLiteral("error"), *error } });
        return FinalizationOutcome::deferred;
    }
    // Follows the successful save and deletes the source pieces, so the transcriptions started
    // next work from the stored recordings.
    settleSession(sessionId, urls, FinalizationOutcome::persisted);
    // The parts get no live result; settleSession has just ended any attempt the session had, so
    // each one is transcribed from its own audio.
    if (m_services.transcribe)
        for (const auto& recording : made)
            m_services.transcribe(recording, modelContext, nullptr);
    qCInfo(Log::audio(), "Fallback: saved %lld individual segments as separate recordings",
        static_cast<long long>(made.size()));
    remote(QStringLiteral("Recording fallback to segments"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("segments_saved"), QString::number(made.size()) },
            { QStringLiteral("note_title"), live->title() } });
    return FinalizationOutcome::persisted;
}

// The closure may outlive both the note and the coordinator, so it holds them weakly and carries
// its own copy of the log sink, with which it can still report when the coordinator is gone. The
// context is a plain pointer and has to be alive when the queued delivery runs.
AudioRecordingCoordinator::Completion AudioRecordingCoordinator::fileReadyCompletion(
    const std::shared_ptr<Note>& note, const std::optional<QString>& language, ModelContext& modelContext)
{
    std::weak_ptr<Note> weakNote = note;
    QPointer<AudioRecordingCoordinator> self(this);
    ModelContext* context = &modelContext;
    RemoteLogSink log = m_services.remoteLog;
    return [weakNote, self, language, context, log](const std::optional<QString>& fileURL, double duration) {
        const std::shared_ptr<Note> held = weakNote.lock();
        if (!held) {
            qCCritical(Log::audio(), "Recording completion: note was deallocated — M4A discarded");
            log.write(QStringLiteral("Recording completion: note deallocated"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio, { { QStringLiteral("m4a_file"), fileName(fileURL) } });
            return;
        }
        if (!self) {
            qCCritical(Log::audio(), "Recording completion: coordinator was deallocated — M4A discarded");
            log.write(QStringLiteral("Recording completion: coordinator deallocated"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio, { { QStringLiteral("m4a_file"), fileName(fileURL) } });
            return;
        }
        // Queued, so finalizeRecording returns before the file is stored. The locked note travels
        // along and stays alive until then, whereas the coordinator is checked again. No session
        // id is passed: handleFileReady finds it by the file's path, which keeps the file with its
        // own session even if a newer one has started.
        QMetaObject::invokeMethod(
            self.data(),
            [self, held, fileURL, language, context, duration] {
                if (self)
                    self->handleFileReady(held, fileURL, language, *context, std::nullopt, duration);
            },
            Qt::QueuedConnection);
    };
}

void AudioRecordingCoordinator::attachLateCompletion(
    const std::weak_ptr<Note>& note, ModelContext* modelContext, const QString& source, RecordingFinished finished)
{
    Completion completion
        = [note, modelContext, source, finished](const std::optional<QString>& fileURL, double duration) {
              if (const std::shared_ptr<Note> held = note.lock(); held && finished)
                  finished(held, fileURL, duration, modelContext, source);
          };
    // Set even when no session is running. With a session the handler also goes into the
    // per-session map, where it is still found for this session once a newer one has become
    // current.
    m_onRecordingComplete = completion;
    if (!m_recordingSessionId)
        return;
    const QUuid sessionId = *m_recordingSessionId;
    m_completionsBySessionId.insert(sessionId, completion);
    // Also registers the note as the session's target, which finalizeRecording needs for pieces
    // and for files without a handler. A language is passed along when one was recorded for the
    // session.
    if (m_currentNote)
        registerSessionTarget(sessionId, m_currentNote,
            m_languageBySessionId.contains(sessionId) ? std::optional(m_languageBySessionId.value(sessionId))
                                                      : std::nullopt,
            m_currentNote->modelContext());
    // The file may have been finished before the handler came. Without a stash there is nothing
    // more to do, and the handler waits for finalizeRecording.
    const auto stashed = m_pendingM4ABySession.constFind(sessionId);
    if (stashed == m_pendingM4ABySession.constEnd())
        return;
    // Copied before the erase, which invalidates the iterator; the copy is used for the log and
    // the delivery below.
    const Segment file = *stashed;
    m_pendingM4ABySession.erase(stashed);
    qCInfo(Log::audio(), "Delivering deferred M4A to late completion handler: %s", qUtf8Printable(fileName(file.url)));
    remote(QStringLiteral("Deferred M4A delivered"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), uuidText(sessionId) }, { QStringLiteral("m4a_file"), fileName(file.url) },
            { QStringLiteral("duration"), oneDecimal(file.duration) } });
    // The stashed file uses up the handler, so both places are emptied before the delivery is
    // queued; otherwise another result for this session could run it a second time.
    m_completionsBySessionId.remove(sessionId);
    m_onRecordingComplete = nullptr;
    const std::shared_ptr<Note> held = note.lock();
    if (!held) {
        qCCritical(Log::audio(), "Meeting recording completed but note was deallocated");
        return;
    }
    QPointer<AudioRecordingCoordinator> self(this);
    // Delivered on a later turn, so the caller finishes attaching before `finished` runs. The
    // captured note is a strong reference that lasts until then, and nothing is delivered if the
    // coordinator has been destroyed in between.
    QMetaObject::invokeMethod(
        this,
        [self, held, file, modelContext, source, finished] {
            if (self && finished)
                finished(held, file.url, file.duration, modelContext, source);
        },
        Qt::QueuedConnection);
}

} // namespace corvane
