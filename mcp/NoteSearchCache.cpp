#include "mcp/NoteSearchCache.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

NoteSearchCache::NoteSearchCache(ModelContext& store)
    : m_store(store)
{
    // A held row changed or went away elsewhere: merged texts may be stale.
    connect(&store, &ModelContext::didMergeStoreChanges, this, &NoteSearchCache::clear);
}

void NoteSearchCache::clear()
{
    m_entries.clear();
    m_recordings = -1;
    m_transcriptions = -1;
}

void NoteSearchCache::validate()
{
    // Rows added elsewhere change no held row, so they are caught by count.
    const qint64 recordings = m_store.fetchCount(FetchDescriptor<NoteRecording> {});
    const qint64 transcriptions = m_store.fetchCount(FetchDescriptor<LocalTranscription> {});
    if (recordings != m_recordings || transcriptions != m_transcriptions) {
        m_entries.clear();
        m_recordings = recordings;
        m_transcriptions = transcriptions;
    }
}

QByteArray NoteSearchCache::loweredTranscript(const std::shared_ptr<Note>& note)
{
    if (const auto it = m_entries.find(note.get()); it != m_entries.end())
        return it->second.lowered;
    // The same text as the note's own merged transcript, without keeping a
    // second, mixed-case copy of it.
    QStringList pieces;
    for (const auto& transcription : note->completedTranscriptions())
        pieces.append(transcription->cleanedText().value_or(transcription->text()));
    QByteArray lowered = pieces.join(QStringLiteral("\n\n")).toLower().toUtf8();
    // The conversion reserves room for the longest encoding.
    lowered.squeeze();
    if (m_entries.size() < maxNotes)
        m_entries.emplace(note.get(), Entry { note, lowered });
    return lowered;
}

} // namespace corvane
