/*
 * Looks up stored transcriptions by the identifiers a server event carries, and saves the context
 * they live in. The finder asks the repository for the server id first, then the job id, then the
 * note id, and repeats the round after a pause while nothing matches. A fetch that throws a
 * standard exception counts as a miss, so it leads to the next identifier or round and not to an
 * error for the caller.
 */
#include "app/transcription/local/TranscriptionRepository.h"

#include "app/diagnostics/DevLogService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/util/ErrorDescription.h"
#include "platform/persistence/ModelContext.h"

#include <QMetaObject>

namespace corvane {

namespace {

// `key` is the stored property to compare with `id`. Null stands both for no match and for a
// failed fetch; callers can't tell the two apart.
std::shared_ptr<LocalTranscription> firstWhere(ModelContext& context, const QString& key, const QUuid& id)
{
    try {
        FetchDescriptor<LocalTranscription> descriptor;
        descriptor.predicate = Where(key) == id;
        descriptor.fetchLimit = 1;
        const auto found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

QString toRaw(TranscriptionMatch match)
{
    switch (match) {
    case TranscriptionMatch::serverTranscriptionId:
        return QStringLiteral("serverTranscriptionId");
    case TranscriptionMatch::jobId:
        return QStringLiteral("jobId");
    case TranscriptionMatch::noteId:
        return QStringLiteral("noteId");
    }
    return {};
}

TranscriptionRepository::TranscriptionRepository(ModelContext& context, DevLog devLog)
    : m_context(context)
    , m_devLog(std::move(devLog))
{
    if (!m_devLog) {
        m_devLog = [](const QString& message, bool isError) {
            if (isError)
                DevLogService::logError(message, QStringLiteral("Repository"));
            else
                DevLogService::logInfo(message, QStringLiteral("Repository"));
        };
    }
}

std::shared_ptr<LocalTranscription> TranscriptionRepository::byServerTranscriptionId(const QUuid& id) const
{
    return firstWhere(m_context, QStringLiteral("serverTranscriptionId"), id);
}

std::shared_ptr<LocalTranscription> TranscriptionRepository::byRemoteJobId(const QUuid& id) const
{
    return firstWhere(m_context, QStringLiteral("remoteJobId"), id);
}

std::shared_ptr<LocalTranscription> TranscriptionRepository::byNoteId(const QUuid& noteId) const
{
    std::vector<std::shared_ptr<Note>> notes;
    try {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == noteId;
        descriptor.fetchLimit = 1;
        notes = m_context.fetch(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (notes.empty())
        return nullptr;
    std::vector<std::shared_ptr<LocalTranscription>> all;
    std::vector<std::shared_ptr<LocalTranscription>> unlinked;
    for (const auto& recording : notes.front()->recordings()) {
        if (const auto transcription = recording->transcription()) {
            all.push_back(transcription);
            if (!transcription->serverTranscriptionId())
                unlinked.push_back(transcription);
        }
    }
    // A lone transcription is taken even when it already has a server id.
    if (all.size() == 1)
        return all.front();
    // If recording A's transcription has a server id and B's has none, B's is the answer. If both
    // lack one, or both have one, the choice stays open and the result is null.
    return unlinked.size() == 1 ? unlinked.front() : nullptr;
}

void TranscriptionRepository::save(const QString& label)
{
    // The outcome is kept in locals because it is logged later from the event loop. The queued
    // call holds copies of the log function and the message, so it doesn't touch this repository,
    // and Qt drops it if the context is destroyed first.
    QString message;
    bool failed = false;
    try {
        m_context.save();
        message = QStringLiteral("💾 Context saved: ") + label;
    } catch (const std::exception& error) {
        failed = true;
        message = QStringLiteral("❌ Failed to save context (") + label + QStringLiteral("): ")
            + localizedDescription(error);
    }
    // Added on a later turn, after the save has returned.
    QMetaObject::invokeMethod(
        &m_context, [log = m_devLog, message, failed] { log(message, failed); }, Qt::QueuedConnection);
}

TranscriptionFinder::TranscriptionFinder(TranscriptionRepository& repository, Clock& clock)
    : m_repository(repository)
    , m_clock(clock)
{
}

std::optional<TranscriptionFinder::Found> TranscriptionFinder::attempt(const TranscriptionLookup& lookup) const
{
    if (auto found = m_repository.byServerTranscriptionId(lookup.serverTranscriptionId))
        return Found { std::move(found), TranscriptionMatch::serverTranscriptionId };
    if (lookup.jobId) {
        if (auto found = m_repository.byRemoteJobId(*lookup.jobId))
            return Found { std::move(found), TranscriptionMatch::jobId };
    }
    if (lookup.noteId) {
        if (auto found = m_repository.byNoteId(*lookup.noteId))
            return Found { std::move(found), TranscriptionMatch::noteId };
    }
    return std::nullopt;
}

// The lookup and the token are taken by value because the coroutine may outlast the caller's
// arguments while it pauses. The repository and the clock are held by reference and must live
// until it ends.
QCoro::Task<std::optional<TranscriptionFinder::Found>> TranscriptionFinder::find(
    TranscriptionLookup lookup, int attemptCount, qint64 pauseNs, CancellationToken token)
{
    for (int n = 1; n <= std::max(1, attemptCount); ++n) {
        std::optional<Found> found = attempt(lookup);
        if (found)
            co_return found;
        // With 3 attempts and 500 ms, pauses follow the first and second attempts, so a complete
        // miss takes about a second.
        if (n == attemptCount)
            break;
        try {
            QCoro::Task<> pausing = cancellableSleep(m_clock, pauseNs / 1'000'000, token);
            co_await std::move(pausing);
        } catch (const CancellationError&) {
            // A cut-short pause starts the next attempt at once.
        }
    }
    co_return std::nullopt;
}

} // namespace corvane
