/*
 * Keeps lower-cased transcripts in memory as UTF-8, so that repeated searches compare bytes
 * instead of reading recordings again. A search calls validate first, which empties the cache when
 * the store's data version has moved, then load for the notes it will look at, then
 * transcriptContains with a prepared Query. Notes beyond the size limit are still searched,
 * through their own merged text.
 */
#include "mcp/NoteSearchCache.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "platform/persistence/ModelContext.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// "note" equal to any of notes[begin, end), as a balanced tree: SQL's parser
// refuses deep nesting.
Predicate ofAnyNote(const std::vector<std::shared_ptr<Note>>& notes, size_t begin, size_t end)
{
    // The range must not be empty: it would split into empty ranges without end. For 100 notes the
    // tree is about 7 levels deep, where a plain chain would be 99.
    if (end - begin == 1)
        return Where(QStringLiteral("note")) == notes[begin];
    const size_t middle = begin + (end - begin) / 2;
    return ofAnyNote(notes, begin, middle) || ofAnyNote(notes, middle, end);
}

} // namespace

NoteSearchCache::Query::Query(const QString& lowered)
    : m_utf8(lowered.toUtf8())
{
    const qsizetype m = m_utf8.size();
    // A byte that does not occur before the last position lets the search move on by the whole
    // query length.
    m_skip.fill(m);
    // The last byte is left out, so every skip is at least 1. For "abca" the table holds a=3, b=2,
    // c=1 and 4 for the rest.
    for (qsizetype i = 0; i + 1 < m; ++i)
        m_skip[uchar(m_utf8.at(i))] = m - 1 - i;
}

bool NoteSearchCache::Query::isIn(const QByteArray& text) const
{
    // Bytes of UTF-8 match exactly where the texts match.
    const qsizetype m = m_utf8.size();
    const qsizetype n = text.size();
    if (m == 0)
        return true;
    const char* haystack = text.constData();
    const char* needle = m_utf8.constData();
    const char last = needle[m - 1];
    // Looking for "abca" in "xxabcab": at 0 the window ends in b, so it moves by 2; at 2 it ends
    // in a and the other three bytes match.
    for (qsizetype at = 0; at + m <= n;) {
        const char c = haystack[at + m - 1];
        if (c == last && std::memcmp(needle, haystack + at, size_t(m - 1)) == 0)
            return true;
        at += m_skip[uchar(c)];
    }
    return false;
}

NoteSearchCache::NoteSearchCache(ModelContext& store)
    : m_store(store)
{
}

void NoteSearchCache::clear()
{
    m_entries.clear();
    m_dataVersion.reset();
}

void NoteSearchCache::validate()
{
    const qint64 version = m_store.storeDataVersion();
    // An empty m_dataVersion equals no version, so the first call after construction or clear
    // records one.
    if (m_dataVersion != version) {
        m_entries.clear();
        m_dataVersion = version;
    }
}

void NoteSearchCache::keep(const std::shared_ptr<Note>& note, const QString& lowered)
{
    QByteArray utf8 = lowered.toUtf8();
    // The conversion reserves room for the longest encoding.
    utf8.squeeze();
    // The entry owns the note whose address is its key, so that address cannot be reused by
    // another note while the entry exists.
    m_entries.insert_or_assign(note.get(), Entry { note, std::move(utf8) });
}

void NoteSearchCache::load(const std::vector<std::shared_ptr<Note>>& notes)
{
    std::vector<std::shared_ptr<Note>> missing;
    for (const auto& note : notes) {
        // Counts the notes about to be added as well, so the batches below cannot take the cache
        // past the limit.
        if (m_entries.size() + missing.size() >= maxNotes)
            break;
        if (!m_entries.contains(note.get()))
            missing.push_back(note);
    }

    // The recordings are read apart from the notes, so the notes kept do not
    // keep them. As Note::completedTranscriptions: oldest recording first,
    // ties in store order, usable texts only.
    constexpr size_t notesPerQuery = 100;
    for (size_t start = 0; start < missing.size(); start += notesPerQuery) {
        const size_t end = std::min(missing.size(), start + notesPerQuery);
        FetchDescriptor<NoteRecording> recordings;
        recordings.predicate = ofAnyNote(missing, start, end);
        recordings.sortBy = { SortDescriptor { QStringLiteral("recordedAt"), SortOrder::Forward } };
        recordings.relationshipKeyPathsForPrefetching = { QStringLiteral("transcription") };
        // Filled in date order over the whole batch, which puts each note's pieces in date order
        // too. The look-up by address needs recording->note() to give the same object as `notes`
        // does.
        std::unordered_map<const Note*, QStringList> pieces;
        for (const auto& recording : m_store.fetch(recordings)) {
            const auto note = recording->note();
            const auto transcription = recording->transcription();
            if (note && transcription && transcription->hasUsableText())
                pieces[note.get()].append(transcription->cleanedText().value_or(transcription->text()));
        }
        for (size_t i = start; i < end; ++i) {
            const auto it = pieces.find(missing[i].get());
            // A note without usable text is kept with an empty string; otherwise each later load
            // would query for it again.
            keep(missing[i], it == pieces.end() ? QString() : it->second.join(QStringLiteral("\n\n")).toLower());
        }
    }
}

bool NoteSearchCache::transcriptContains(const std::shared_ptr<Note>& note, const Query& query)
{
    if (const auto it = m_entries.find(note.get()); it != m_entries.end())
        return query.isIn(it->second.lowered);
    // No room to keep it: the note's own merged text.
    return query.isIn(note->mergedTextLowercased().toUtf8());
}

} // namespace corvane
