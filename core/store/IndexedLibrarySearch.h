#pragma once

#include "core/store/NoteKeySet.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContext;
namespace sqlite {
class Connection;
} // namespace sqlite

// The library's search (title, notes, preview, finished transcripts, each
// lower-cased, holding the lower-cased query) answered from the notes the
// store's text index names (`StoreTextIndex`) and those whose kept preview
// holds the query or is not kept yet (`StorePreviewText`), each checked
// against its own text: a first search reads a few rows, not the library.
// A query the index cannot narrow (one or two characters, any beyond ASCII)
// is answered from one pass over the notes' own text with their kept
// previews and, at the same time on a second connection of its own thread,
// one over the transcripts of the notes not found so far: nothing is
// copied, decoded or stripped of markup for the notes that do not need it.
class IndexedLibrarySearch {
public:
    explicit IndexedLibrarySearch(ModelContext& store);
    ~IndexedLibrarySearch();
    IndexedLibrarySearch(const IndexedLibrarySearch&) = delete;
    IndexedLibrarySearch& operator=(const IndexedLibrarySearch&) = delete;

    // The keys of the live notes that match, as committed; none where the
    // query holds a line break or U+0000, the file lacks the kept previews
    // (or, for a query the index narrows, the index), or too many previews
    // are still to be kept for this to pay. Throws PersistenceError, also
    // for a failure of the transcripts' reader; both connections are opened
    // again on the next call.
    std::optional<NoteKeySet> matches(const QString& lowered);

    // Beyond this many notes without a current kept preview, reading the
    // whole library costs less.
    static constexpr size_t kUnkeptLimit = 2000;

private:
    std::optional<NoteKeySet> search(const QString& lowered, const QString& expression);
    std::optional<NoteKeySet> scan(const QString& lowered);
    // One pass over the notes, with the transcripts read on the second
    // connection alongside (`together`) or after it on the first. `raced`
    // says that another connection committed between the two reads' starts.
    std::optional<NoteKeySet> scan(const QString& lowered, bool together, bool& raced);
    // Marks in `m_hits` the notes one of whose finished transcripts holds
    // the query, within a read transaction of `db`; false where the file's
    // keys leave it to a whole read. Throws PersistenceError.
    bool readTranscripts(sqlite::Connection& db, const QByteArray& query);
    // Ends a transcript pass under way on the second connection.
    void stopTranscripts();
    // Whether the file holds the kept previews and, when `narrowing`, the
    // text index; checked again only after its schema changed.
    bool hasTables(bool narrowing);
    void connect(bool withTranscriptReader = false);
    // Whether a scan still needs the transcription's text, or the note's.
    bool isWanted(qint64 transcription);
    bool isWantedNote(qint64 note);
    void setNote(size_t key, unsigned char state);

    // What a scan knows of each note key.
    static constexpr unsigned char kGone = 0; // no live note
    static constexpr unsigned char kUnfound = 1;
    static constexpr unsigned char kFound = 2;
    // A transcription of more than one note, in `m_noteOfTranscription`.
    static constexpr qint64 kShared = -1;
    // Beyond this key, a scan leaves the query to a whole read.
    static constexpr qint64 kMostKeys = qint64(1) << 26;

    ModelContext& m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    // The transcripts' reader: its own snapshot, so a scan checks after
    // both reads that nothing was written since the first began.
    std::unique_ptr<sqlite::Connection> m_transcriptDb;
    // The file's schema version when its tables were last looked at.
    std::optional<qint64> m_checkedSchema;
    bool m_hasPreviews = false;
    bool m_hasIndex = false;
    // Of the scan under way, which the connections' filter reads: by note
    // key, what is known of it (written by the notes' pass while the
    // transcripts' pass reads it); by note key, whether a transcript holds
    // the query; by transcription key, its note (0 when of no note still
    // looked for).
    std::vector<unsigned char> m_notes;
    std::vector<unsigned char> m_hits;
    std::vector<qint64> m_noteOfTranscription;
    // Set once every live note is in `m_notes`: unmarked ones are gone.
    std::atomic<bool> m_notesDone = false;
    std::atomic<bool> m_stop = false;
};

} // namespace corvane
