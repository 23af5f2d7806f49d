#include "core/sync/SyncRecordings.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/model/StoredSegments.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"

#include <QSet>

#include <algorithm>

namespace corvane::SyncRecordings {

void backfillServerIds(ModelContext& context)
{
    // Only rows without a server id can take one: in a synced library that is
    // next to none, and loading every synced note with its recordings to find
    // them held a 50,000-note library's whole text at once. Copied pages: the
    // predicates are looked at on every row, and mapped, the tables would stay
    // resident for the rest of the round.
    const QString status = QStringLiteral("syncStatusRaw");
    const QString serverId = QStringLiteral("serverId");
    FetchDescriptor<Note> unnamedNotes;
    unnamedNotes.predicate = Where(serverId).isNull() && Where(status) != toRaw(SyncStatus::local);
    qsizetype notes = 0;
    qsizetype recordings = 0;
    for (const auto& note : fetchOrEmpty(context, unnamedNotes, ModelContext::PageReads::copied)) {
        if (fromRaw<SyncStatus>(note->syncStatusRaw()) != SyncStatus::local) {
            note->setServerId(note->id());
            ++notes;
        }
    }
    // A synced note adopts ids for its recordings with audio and none yet.
    // Only the recordings' notes are read first, and only synced notes are
    // loaded, a window at a time: in a library never pushed every recording
    // is unnamed, and loading them all with their notes held its whole text.
    FetchDescriptor<NoteRecording> unnamedRecordings;
    unnamedRecordings.predicate = Where(serverId).isNull() && Where(QStringLiteral("duration")) > 0.0;
    std::vector<ModelContext::PropertyRow> rows;
    try {
        rows = context.fetchProperties(unnamedRecordings, { QStringLiteral("note") }, ModelContext::PageReads::copied);
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync).noquote() << "SyncClient: fetch failed, treated as empty:" << error.reason();
    }
    std::vector<qint64> noteKeys;
    noteKeys.reserve(rows.size());
    bool unsavedNotes = false;
    for (const auto& row : rows) {
        const auto key = row.value<qint64>(0);
        if (key && *key)
            noteKeys.push_back(*key);
        else
            unsavedNotes = true;
    }
    rows = {};
    std::sort(noteKeys.begin(), noteKeys.end());
    noteKeys.erase(std::unique(noteKeys.begin(), noteKeys.end()), noteKeys.end());
    const auto adopt = [&recordings](Note& note) {
        if (fromRaw<SyncStatus>(note.syncStatusRaw()) == SyncStatus::synced)
            recordings += SyncClient::adoptRecordingServerIds(note);
    };
    constexpr size_t window = 500;
    for (size_t from = 0; from < noteKeys.size(); from += window) {
        const size_t to = std::min(noteKeys.size(), from + window);
        FetchDescriptor<Note> synced;
        synced.predicate = Predicate::storedKeyIn({ noteKeys.begin() + std::ptrdiff_t(from),
                               noteKeys.begin() + std::ptrdiff_t(to) })
            && Where(status) == toRaw(SyncStatus::synced);
        synced.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings") };
        for (const auto& note : fetchOrEmpty(context, synced, ModelContext::PageReads::copied))
            adopt(*note);
    }
    // A recording of a note not saved yet (as a pull inserts them).
    if (unsavedNotes) {
        for (const auto& model : context.insertedModels()) {
            if (auto note = std::dynamic_pointer_cast<Note>(model))
                adopt(*note);
        }
    }
    if (notes > 0)
        qCInfo(Log::sync).noquote() << QStringLiteral("SyncClient: Backfilled server IDs for %1 notes").arg(notes);
    if (recordings > 0)
        qCInfo(Log::sync).noquote()
            << QStringLiteral("SyncClient: Backfilled server IDs for %1 recordings").arg(recordings);
}

void applyServerRecordings(const std::shared_ptr<Note>& note, const std::optional<QList<SyncRecording>>& recordings,
    ModelContext& context, bool updateOnly, const QSet<QUuid>& deletedRecordingIds, const Clock& clock)
{
    if (!recordings)
        return;
    for (const SyncRecording& server : *recordings) {
        if (deletedRecordingIds.contains(server.id)) {
            qCInfo(Log::sync).noquote() << QStringLiteral("SyncClient: Skipping server recording %1 — deleted locally")
                                               .arg(uuidString(server.id));
            continue;
        }
        const auto local = note->recordings();
        const auto found = std::find_if(
            local.begin(), local.end(), [&](const auto& recording) { return recording->id() == server.id; });
        if (found != local.end()) {
            const auto& recording = *found;
            if (recording->isLocallyTrimmed())
                continue;
            // Written only where they differ, so an echo of what the device
            // holds leaves the recording unchanged.
            if (recording->serverId() != server.id)
                recording->setServerId(server.id);
            if (server.sortOrder && recording->sortOrder() != *server.sortOrder)
                recording->setSortOrder(*server.sortOrder);
            applyServerTranscriptions(recording, server.transcriptions, note, context, clock);
            continue;
        }
        if (updateOnly)
            continue;

        qint64 sortOrder = 0;
        if (server.sortOrder) {
            sortOrder = *server.sortOrder;
        } else if (!local.empty()) {
            const auto highest = std::max_element(local.begin(), local.end(),
                [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
            sortOrder = (*highest)->sortOrder() + 1;
        }
        // The server's language and size stay with the server: the device
        // learns them when it has the audio.
        auto recording = std::make_shared<NoteRecording>(server.duration, sortOrder, std::nullopt, clock);
        recording->setId(server.id);
        recording->setServerId(server.id);
        recording->setOriginalFilename(server.filename);
        recording->setRecordedAt(server.createdAt);
        recording->setLocalFilePath(std::nullopt);
        note->addToRecordings(recording);
        context.insert(recording);
        createTranscriptionsFromServer(recording, server.transcriptions, context);
    }
}

void createTranscriptionsFromServer(const std::shared_ptr<NoteRecording>& recording,
    const std::optional<QList<SyncTranscription>>& transcriptions, ModelContext& context)
{
    if (!transcriptions)
        return;
    // Each server transcription that differs from the one linked so far would
    // replace it; only the last of them is kept, so no earlier one is left
    // behind in the store without a recording.
    const auto current = recording->transcription();
    std::optional<QUuid> linkedId = current ? current->serverTranscriptionId() : std::nullopt;
    const SyncTranscription* chosen = nullptr;
    for (const SyncTranscription& server : *transcriptions) {
        if (linkedId == server.id)
            continue;
        chosen = &server;
        linkedId = server.id;
    }
    if (!chosen)
        return;

    auto transcription = std::make_shared<LocalTranscription>(chosen->text.value_or(QString()));
    transcription->setServerTranscriptionId(chosen->id);
    transcription->setCleanedText(chosen->enhancedText);
    transcription->setLanguage(chosen->language);
    transcription->setAudioDuration(chosen->duration);
    transcription->setProviderRaw(chosen->provider);
    if (chosen->storedSegments)
        transcription->setSegmentsData(chosen->storedSegments);
    else if (chosen->segments)
        transcription->setSegments(*chosen->segments);
    const bool enhanced = chosen->enhancedText && !chosen->enhancedText->isEmpty();
    transcription->setStatus(enhanced ? TranscriptionStatus::enhanced : TranscriptionStatus::completed);
    transcription->setCreatedAt(chosen->createdAt);
    transcription->setCompletedAt(chosen->createdAt);
    transcription->setServerSyncPending(false);
    recording->setTranscription(transcription);
    context.insert(transcription);
    if (const auto note = recording->note())
        note->invalidateMergedTextCache();
}

void applyServerTranscriptions(const std::shared_ptr<NoteRecording>& recording,
    const std::optional<QList<SyncTranscription>>& transcriptions, const std::shared_ptr<Note>& note,
    ModelContext& context, const Clock& clock)
{
    if (recording->isLocallyTrimmed())
        return;
    const auto local = recording->transcription();
    if (!transcriptions || !local) {
        if (!local)
            createTranscriptionsFromServer(recording, transcriptions, context);
        return;
    }
    for (const SyncTranscription& server : *transcriptions) {
        if (const auto known = local->serverTranscriptionId(); known && *known != server.id)
            continue;
        const bool pendingLocalContent
            = local->segmentsData() && (local->serverSyncPending() || !local->serverTranscriptionId());
        if (!local->serverTranscriptionId()) {
            local->setServerTranscriptionId(server.id);
            local->setServerSyncPending(pendingLocalContent);
        }
        // Usually the server echoes what the device holds: compared in the
        // stored form first, which spares reading the stored list and
        // writing the same bytes back.
        std::optional<bool> storedAsEchoed;
        const auto segmentsStoredAsEchoed = [&] {
            if (!storedAsEchoed) {
                const auto stored = local->segmentsData();
                const auto echoed = server.segmentsInStoredForm();
                storedAsEchoed = stored && echoed && *stored == *echoed;
            }
            return *storedAsEchoed;
        };
        if (pendingLocalContent) {
            const bool acknowledged = server.text && *server.text == local->text() && server.hasSegments()
                && (segmentsStoredAsEchoed() || server.segmentList() == local->segments());
            if (!acknowledged)
                continue; // the device's content wins until the server has it
            local->setServerSyncPending(false);
        }
        if (server.hasSegments()) {
            if (!segmentsStoredAsEchoed()) {
                if (server.storedSegments)
                    local->setSegmentsData(server.storedSegments);
                else
                    local->setSegments(*server.segments);
            }
            note->invalidateMergedTextCache();
        }
        if (server.enhancedText && !server.enhancedText->isEmpty() && local->cleanedText() != server.enhancedText) {
            local->setCleanedText(server.enhancedText);
            local->setStatus(TranscriptionStatus::enhanced);
            refreshNoteTranscriptionText(*note, clock);
        }
    }
}

void refreshNoteTranscriptionText(Note& note, const Clock& clock)
{
    note.invalidateMergedTextCache();
    const QString merged = note.mergedText();
    const QString current = note.transcriptionText();
    if (note.transcriptionTextRTF() && !current.isEmpty() && current != merged) {
        qCInfo(Log::sync).noquote() << "SyncClient: Skipping enhanced text update: user has edited transcription";
        return;
    }
    note.setTranscriptionText(merged);
    note.markModified(clock);
    qCInfo(Log::sync).noquote()
        << QStringLiteral("SyncClient: Updated note with enhanced transcription (%1 chars)").arg(merged.size());
}

void clearSoftDeletion(Note& note)
{
    if (!note.deletedAt())
        return;
    note.setDeletedAt(std::nullopt);
    note.setDeleteRequestedAt(std::nullopt);
}

} // namespace corvane::SyncRecordings
