/*
 * Decides when an editor snapshot has to be saved into its note, and carries the save out through
 * a sink. A session is activated first, its snapshots are accepted in revision order, and
 * persistLatest then stages the newest body and commits it. A failed commit leaves the body
 * staged, so the next call is a retry of the same cycle and records no second history revision
 * unless the body was taken back in between. The sink at the end of the file writes to the note
 * and its model context and asks for a sync after the save.
 */
#include "app/editor/NoteBodyPersistence.h"

#include "app/editor/EditorTelemetry.h"
#include "app/runmode/LaunchSwitches.h"
#include "core/model/GuardedSave.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRevision.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncTarget.h"

namespace corvane {

void RecentEditorSessionIDs::insert(const QUuid& id)
{
    // A known id keeps its place in the order; adding it twice would let the first removal drop it
    // from the set while the list still held it.
    if (values.contains(id))
        return;
    order.append(id);
    values.insert(id);
    // The oldest ids go first: with room for two, inserting A, B and C leaves B and C.
    while (order.size() > capacity)
        values.remove(order.takeFirst());
}

NoteBodyPersistenceCoordinator::NoteBodyPersistenceCoordinator(
    QString lastPersistedMarkdown, std::shared_ptr<NoteBodyPersistenceSink> sink)
    : NoteBodyPersistenceCoordinator(std::move(lastPersistedMarkdown), std::move(sink), Options {})
{
}

NoteBodyPersistenceCoordinator::NoteBodyPersistenceCoordinator(
    QString lastPersistedMarkdown, std::shared_ptr<NoteBodyPersistenceSink> sink, Options options)
    : m_sink(std::move(sink))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_telemetry(options.telemetry.log ? std::move(options.telemetry) : RemoteLogSink::shared())
    , m_lastPersistedMarkdown(std::move(lastPersistedMarkdown))
{
}

bool NoteBodyPersistenceCoordinator::activate(const QUuid& sessionID)
{
    // A session that was replaced cannot come back while its id is remembered, so its late
    // callbacks do not take over from the current one.
    if (m_retiredSessionIDs.contains(sessionID))
        return false;
    if (m_activeSessionID == sessionID)
        return true;
    if (m_activeSessionID)
        m_retiredSessionIDs.insert(*m_activeSessionID);
    m_activeSessionID = sessionID;
    // The new session's revisions are not compared with the old one's. m_latestSnapshot stays, so
    // a body the old session left unsaved can still be persisted.
    m_lastAcceptedRevision.reset();
    return true;
}

std::optional<NoteBodyPersistenceCoordinator::Acceptance> NoteBodyPersistenceCoordinator::refusal(
    const EditorSnapshot& snapshot) const
{
    if (m_activeSessionID != snapshot.sessionID || m_retiredSessionIDs.contains(snapshot.sessionID))
        return Acceptance::mismatch;
    return std::nullopt;
}

NoteBodyPersistenceCoordinator::Acceptance NoteBodyPersistenceCoordinator::accept(const EditorSnapshot& snapshot)
{
    if (const auto refused = refusal(snapshot))
        return *refused;
    // After revision 5, both 4 and 5 are duplicates and 6 is accepted.
    if (m_lastAcceptedRevision && *m_lastAcceptedRevision >= snapshot.revision)
        return Acceptance::duplicate;
    m_lastAcceptedRevision = snapshot.revision;
    m_latestSnapshot = snapshot;
    return Acceptance::accepted;
}

bool NoteBodyPersistenceCoordinator::acceptIfNotOlder(const EditorSnapshot& snapshot)
{
    // Unlike accept, this lets an equal revision through: after 5, another 5 replaces the latest
    // snapshot and 4 is refused.
    if (refusal(snapshot) || (m_lastAcceptedRevision && *m_lastAcceptedRevision > snapshot.revision))
        return false;
    m_lastAcceptedRevision = snapshot.revision;
    m_latestSnapshot = snapshot;
    return true;
}

bool NoteBodyPersistenceCoordinator::holdsUnpersisted(const EditorSnapshot& snapshot) const
{
    // A staged body counts even when the text equals the last saved one. If "a" is saved, "ab"
    // fails to save and the user returns to "a", the note still holds "ab" and needs another save.
    return m_activeSessionID == snapshot.sessionID && m_latestSnapshot == snapshot
        && (m_preparedSnapshot || snapshot.markdown != m_lastPersistedMarkdown);
}

bool NoteBodyPersistenceCoordinator::isAlreadyPersisted(const QString& markdown, quint64 revision) const
{
    if (markdown == m_lastPersistedMarkdown)
        return true;
    // An earlier body counts only if it was saved at the asked revision or later. A text saved at
    // 7 answers true for 5 but false for 9, where the user may have typed the same text again.
    for (const auto& [stored, storedRevision] : m_recentPersistedMarkdown)
        if (stored == markdown && storedRevision >= revision)
            return true;
    return false;
}

// For a body that reached the store without persistLatest: the pending and staged snapshots are
// dropped, so the next persistLatest has nothing to do.
void NoteBodyPersistenceCoordinator::markPersisted(const QString& markdown)
{
    m_lastPersistedMarkdown = markdown;
    m_latestSnapshot.reset();
    m_preparedSnapshot.reset();
    m_failureCount = 0;
}

PersistResult NoteBodyPersistenceCoordinator::persistLatest()
{
    // No value means there was nothing to save, which callers can tell apart from a success.
    if (!m_latestSnapshot)
        return std::nullopt;
    // A copy, so that a snapshot accepted while the sink is working cannot change what is recorded
    // as saved below.
    const EditorSnapshot latest = *m_latestSnapshot;
    if (!m_preparedSnapshot && latest.markdown == m_lastPersistedMarkdown)
        return std::nullopt;

    // A retry whose staged body was taken back (a rollback after the failed
    // save) would save nothing and call it a success: stage it again.
    if (m_preparedSnapshot && !m_sink->holdsBody(m_preparedSnapshot->markdown))
        m_preparedSnapshot.reset();

    // One save cycle records at most one history revision: of the body as
    // it was before the cycle began.
    if (!m_preparedSnapshot) {
        // Must come before applyBody, which overwrites the body that the revision is meant to
        // keep.
        m_sink->recordRevision();
        m_sink->applyBody(latest.markdown);
        m_preparedSnapshot = latest;
    } else if (*m_preparedSnapshot != latest) {
        // The text changed since the failed attempt: only the body is replaced, since this cycle
        // already has its revision.
        m_sink->applyBody(latest.markdown);
        m_preparedSnapshot = latest;
    }

    const qint64 attempt = m_failureCount + 1;
    const QString bucket = EditorTelemetry::sizeBucket(latest.markdown);
    const QString revision = QString::number(latest.revision);
    if (attempt > 1)
        EditorTelemetry::emitEvent(m_telemetry, QStringLiteral("save_retry"),
            { { QStringLiteral("size_bucket"), bucket }, { QStringLiteral("revision"), revision },
                { QStringLiteral("attempt"), QString::number(attempt) } },
            EditorTelemetry::severity(QStringLiteral("save_retry"), std::nullopt));

    const qint64 started = m_clock.monotonicMs();
    std::exception_ptr error;
    try {
        // Whatever is thrown is held until the save event is sent, then returned as a failure
        // instead of being thrown on.
        m_sink->commit();
    } catch (...) {
        error = std::current_exception();
    }
    const auto result = error ? EditorTelemetryResult::failure : EditorTelemetryResult::success;
    EditorTelemetry::emitEvent(m_telemetry, QStringLiteral("save"),
        { { QStringLiteral("duration_ms"), QString::number(qMax<qint64>(0, m_clock.monotonicMs() - started)) },
            { QStringLiteral("result"), toRaw(result) }, { QStringLiteral("size_bucket"), bucket },
            { QStringLiteral("revision"), revision }, { QStringLiteral("attempt"), QString::number(attempt) } },
        EditorTelemetry::severity(QStringLiteral("save"), result));

    if (error) {
        // The body stays staged in the note for the next attempt.
        ++m_failureCount;
        return PersistOutcome::failure(error);
    }
    // The body being replaced moves to the recent list together with its revision, before both are
    // overwritten.
    m_recentPersistedMarkdown.append({ m_lastPersistedMarkdown, m_lastPersistedRevision });
    while (m_recentPersistedMarkdown.size() > recentPersistedCapacity)
        m_recentPersistedMarkdown.removeFirst();
    m_lastPersistedMarkdown = latest.markdown;
    m_lastPersistedRevision = latest.revision;
    // Ends the cycle, so the next changed body records a revision of its own.
    m_preparedSnapshot.reset();
    m_failureCount = 0;
    return PersistOutcome::success();
}

ModelContextNoteBodySink::ModelContextNoteBodySink(std::shared_ptr<Note> note, ModelContext& context)
    : ModelContextNoteBodySink(std::move(note), context, Options {})
{
}

ModelContextNoteBodySink::ModelContextNoteBodySink(std::shared_ptr<Note> note, ModelContext& context, Options options)
    : m_note(std::move(note))
    , m_context(context)
    , m_requestSync(std::move(options.requestSync))
    , m_screenshotMode(options.screenshotMode.value_or(isScreenshotMode()))
    , m_clock(options.clock ? *options.clock : Clock::system())
{
    if (!m_requestSync)
        m_requestSync
            = [](ModelContext& context, const SyncTarget& target) { SyncClient::shared().syncNow(context, target); };
}

void ModelContextNoteBodySink::recordRevision()
{
    NoteHistoryStore::captureRevision(*m_note, NoteRevisionReason::bodySave, m_context, m_clock);
    // Read again after the capture so that m_history includes its effect.
    m_history = NoteHistoryStore::revisions(m_note->id(), m_context);
}

void ModelContextNoteBodySink::applyBody(const QString& markdown)
{
    // Both fields get the same text, and holdsBody requires both to match. Nothing is saved until
    // commit.
    m_note->setUserNotesMarkdown(markdown);
    m_note->setUserNotes(markdown);
    m_note->markModified(m_clock);
}

bool ModelContextNoteBodySink::holdsBody(const QString& markdown) const
{
    return m_note->userNotesMarkdown() == markdown && m_note->userNotes() == markdown;
}

void ModelContextNoteBodySink::commit()
{
    // If the save throws, the sync request below is not reached, so a sync is asked for only after
    // a completed save.
    saveCatchingException(m_context);
    // The demo store of screenshot mode never syncs.
    if (!m_screenshotMode)
        m_requestSync(m_context, syncTarget(*m_note));
}

} // namespace corvane
