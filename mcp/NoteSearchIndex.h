#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class ModelContext;
namespace sqlite {
class Connection;
}

// The searchable text of every live note, kept in memory so that a search
// reads no row and builds no object for the notes it does not return.
//
// Per note it keeps the title, notes and Markdown notes and the note's own
// transcript text case-folded (one text), and the merged transcript of its
// recordings lower-cased, both as UTF-8 in two contiguous buffers; a search
// is one substring scan over each buffer. The transcript part matches
// exactly as the merged transcript does; the note's own text may match a
// little more than a case-insensitive comparison would, so those notes are
// confirmed by the caller.
//
// It reads the store through a connection of its own. When that
// connection's "PRAGMA data_version" has moved (any other connection
// committed, this process's own context included), `refresh` compares each
// row's version (Z_OPT) with the one it read and re-reads only the notes
// whose own row, recordings or transcriptions changed.
class NoteSearchIndex {
public:
    explicit NoteSearchIndex(ModelContext& store);
    ~NoteSearchIndex();
    NoteSearchIndex(const NoteSearchIndex&) = delete;
    NoteSearchIndex& operator=(const NoteSearchIndex&) = delete;

    // Brings the index up to date with the store; cheap when nothing was
    // committed since the last call. Throws PersistenceError; the index is
    // then read afresh on the next call.
    void refresh();
    // Forgets everything; the next refresh reads the whole store.
    void clear();

    // Calls `visit` with the store key of each live note whose text may
    // contain `lowered` (a query already lower-cased), newest change first
    // (`updatedAt`, then the key), until it returns false. `exact` is true
    // when the note's transcript contains the query, so the note matches
    // for sure; otherwise its own text may match and the caller checks.
    // Uses the state of the last `refresh`. A query holding U+0000 cannot be
    // searched here: `canSearch` says so.
    void forEachCandidate(const QString& lowered, const std::function<bool(qint64 key, bool exact)>& visit) const;
    static bool canSearch(const QString& lowered);

    size_t noteCount() const { return m_notes.size(); }
    // Bytes held by the two text buffers, dead space included.
    size_t textBytes() const { return m_own.size() + m_transcripts.size(); }

    // Each code point case-folded as Qt's case-insensitive comparison folds
    // it, as UTF-8: a text contains a query ignoring case exactly when its
    // folded form contains the query's folded form.
    static QByteArray foldedUtf8(QStringView text);

private:
    struct Span {
        size_t begin = 0;
        size_t end = 0;
    };
    struct Segment {
        size_t begin;
        size_t end;
        qint64 note;
    };
    // Where SQLite would place a value in ORDER BY: NULL, then numbers, then
    // text and blobs.
    struct SortValue {
        int rank = 0;
        double number = 0;
    };
    struct NoteEntry {
        qint64 version = 0;
        SortValue updatedAt;
        Span own;
        Span transcript;
    };
    struct RecordingRow {
        qint64 version = 0;
        qint64 note = 0;
        qint64 transcription = 0;
        SortValue recordedAt;
    };

    void build();
    void readOwnText(const std::vector<qint64>& notes);
    void readTranscripts(const std::vector<qint64>& notes);
    Span append(std::string& buffer, std::vector<Segment>& segments, qint64 note, const QByteArray& text);
    void compactIfSparse();
    void sortNotes();

    ModelContext& m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    QMetaObject::Connection m_onSave;
    std::optional<qint64> m_dataVersion;
    bool m_stale = true;

    std::unordered_map<qint64, NoteEntry> m_notes;
    std::unordered_map<qint64, RecordingRow> m_recordings;
    std::unordered_map<qint64, qint64> m_transcriptions; // key: version
    std::vector<qint64> m_order; // live notes, newest change first
    std::string m_own;
    std::string m_transcripts;
    std::vector<Segment> m_ownSegments;
    std::vector<Segment> m_transcriptSegments;
    size_t m_deadBytes = 0;
};

} // namespace corvane
