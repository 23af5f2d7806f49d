#pragma once

#include "core/store/NoteKeySet.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class ModelContext;
namespace sqlite {
class Connection;
class Query;
} // namespace sqlite

// The searchable text of the store, kept in memory so that a search reads
// no row and builds no object for the notes it does not return.
//
// Contiguous buffers of UTF-8 hold, per live note, its title, notes,
// Markdown notes and own transcript text case-folded, and per usable
// transcription its text lower-cased (in one buffer per thread that read
// them); a search is one substring scan over each. The transcripts match exactly as a note's merged transcript does
// (lower-casing works per character, so the pieces may be lowered apart);
// the note's own text may match a little more than a case-insensitive
// comparison, so those notes are confirmed by the caller.
//
// It reads the store through a connection of its own; a first read gives
// part of the transcripts to a second one on another thread. When that
// connection's "PRAGMA data_version" has moved (any other connection
// committed, this process's own context included), `refresh` compares each
// row's version (Z_OPT, which the store keeps an index of) with the one it
// read and re-reads only the rows that changed.
//
// The notes library keeps its own kind of index (`OwnText::library`): per
// note its title, notes and preview lower-cased as the library compares
// them, so that every candidate it reports matches; the preview is the one
// the store keeps (`StorePreviewText`) where it is current.
class NoteSearchIndex {
public:
    enum class OwnText { tools, library };

    explicit NoteSearchIndex(ModelContext& store, OwnText ownText = OwnText::tools);
    ~NoteSearchIndex();
    NoteSearchIndex(const NoteSearchIndex&) = delete;
    NoteSearchIndex& operator=(const NoteSearchIndex&) = delete;

    // Starts reading the whole store on a thread of its own, so that the
    // first search waits only for what is left of it. Reading the index
    // belongs to that thread until the next `refresh` or `clear`.
    void prepare();
    // Brings the index up to date with the store; cheap when nothing was
    // committed since the last call. Throws PersistenceError; the index is
    // then read afresh on the next call.
    void refresh();
    // Forgets everything; the next refresh reads the whole store.
    void clear();
    // Whether the whole store has been read (by `prepare` or a refresh), so
    // that a refresh reads only what changed since. Any thread.
    bool hasRead() const { return m_hasRead.load(); }

    // While one is alive, the read that `prepare` started waits between
    // rows: a search answered meanwhile another way has the cores, which it
    // would share with that read's two threads. A refresh or `clear` lets
    // the read run on. Made and ended on the thread that owns the index.
    class PreparingPause {
    public:
        explicit PreparingPause(NoteSearchIndex& index);
        ~PreparingPause();
        PreparingPause(const PreparingPause&) = delete;
        PreparingPause& operator=(const PreparingPause&) = delete;

    private:
        NoteSearchIndex& m_index;
    };

    // Whether `forEachCandidate` can take the lower-cased query: not with
    // U+0000 (the border between texts) or a line break (which may run
    // from one transcript into the next of the same note).
    static bool canSearch(const QString& lowered);
    // Calls `visit` with the store key of each live note whose text may
    // contain the lower-cased query, newest change first (`updatedAt`, then
    // the key), until it returns false. `exact` is true when one of the
    // note's transcripts contains the query (or, for the library, any of
    // its texts), so the note matches for sure; otherwise its own text may
    // match and the caller checks. Uses the state of the last `refresh`.
    void forEachCandidate(const QString& lowered, const std::function<bool(qint64 key, bool exact)>& visit) const;
    // The keys `forEachCandidate` visits, as a set: for a list that only
    // asks whether each of its rows is in.
    NoteKeySet candidateKeys(const QString& lowered) const;
    // The same keys for the library's index, found by checking only the
    // notes and transcriptions that the store's text index (`StoreTextIndex`)
    // names for the query or has not taken in yet, and the notes whose
    // preview is not a piece of their own text: a later search then reads a
    // few texts, not the library. None where that index cannot narrow the
    // query or the file lacks it, and (unless `narrowing` is `always`)
    // where it names more than about half of the notes or transcriptions,
    // for which one pass over the texts in memory is quicker than checking
    // each named one. Uses the texts of the last `refresh`. Throws
    // PersistenceError.
    std::optional<NoteKeySet> narrowedCandidateKeys(const QString& lowered);
    enum class Narrowing { bySelectivity, always };
    void setNarrowing(Narrowing narrowing) { m_narrowing = narrowing; }

    // Each code point case-folded as Qt's case-insensitive comparison folds
    // it, as UTF-8: a text contains a query ignoring case exactly when its
    // folded form contains the query's folded form.
    static QByteArray foldedUtf8(QStringView text);

    // Grows without copying its bytes where the system allows (huge pages,
    // remapping), as the index holds the text of a whole library.
    class TextBuffer {
    public:
        TextBuffer() = default;
        ~TextBuffer();
        TextBuffer(const TextBuffer&) = delete;
        TextBuffer& operator=(const TextBuffer&) = delete;
        TextBuffer(TextBuffer&& other) noexcept;
        TextBuffer& operator=(TextBuffer&& other) noexcept;

        const char* data() const { return m_data; }
        size_t size() const { return m_size; }
        // Room for `bytes` more; returns where they go. `commit` takes them.
        char* reserveMore(size_t bytes);
        void commit(size_t bytes) { m_size += bytes; }
        void clear();

    private:
        char* m_data = nullptr;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

private:
    class Marks;
    // Marks the live notes that `forEachCandidate` visits.
    void markCandidates(const QString& lowered, Marks& marks) const;
    // The marks of a search, kept for the same query until the texts change.
    Marks searchMarks(const QString& lowered) const;

    struct Span {
        size_t begin = 0;
        size_t end = 0;
    };
    // A text of the buffer and whose it is (a note or a transcription key).
    struct Segment {
        size_t begin;
        size_t end;
        qint64 owner;
        bool current = true; // of the note's texts, false once rewritten or gone
    };
    // Where SQLite places a value in ORDER BY: NULL first, then numbers.
    struct SortValue {
        bool present = false;
        double number = 0;
    };
    struct NoteEntry {
        qint64 version = 0;
        bool live = false; // not soft-deleted
        SortValue updatedAt;
        Span own; // live notes only
        size_t segment = std::numeric_limits<size_t>::max(); // of `m_ownSegments`
    };
    struct TranscriptionEntry {
        qint64 version = 0;
        size_t chunk = 0; // of `m_transcripts`
        Span text;
    };
    // Texts and their segments, searched as one.
    struct TextChunk {
        TextBuffer text;
        std::vector<Segment> segments;
    };
    // The transcriptions of one range of keys, read apart from the rest.
    struct TranscriptPart {
        TextChunk chunk;
        std::vector<std::pair<qint64, TranscriptionEntry>> entries;
    };
    struct RecordingRow {
        qint64 version = 0;
        qint64 note = 0;
        qint64 transcription = 0;
    };

    void finishPreparing();
    // Between rows: on the preparing read's threads, waits while a pause
    // holds.
    void yieldToSearch() const;
    void setPaused(int change);
    void read();
    void forget();
    void readNotes();
    void readRecordings();
    void readTranscriptions();
    std::optional<qint64> transcriptionSplit();
    TranscriptPart readTranscriptions(sqlite::Connection& db, qint64 after, qint64 upTo) const;
    void takeTranscriptions(std::vector<TranscriptPart>& parts);
    void appendOwnText(qint64 note, NoteEntry& entry, const sqlite::Query& row);
    // The note's own text no longer counts where it stands.
    void retireOwnText(NoteEntry& entry);
    void appendTranscript(qint64 transcription, TranscriptionEntry& entry, const sqlite::Query& row);
    void compactIfSparse();
    void sortNotes();

    ModelContext& m_store;
    const OwnText m_ownText;
    std::unique_ptr<sqlite::Connection> m_db;
    QMetaObject::Connection m_onSave;
    std::optional<qint64> m_dataVersion;
    // This process's saves, counted on the main thread; the index is
    // current for `m_savesRead` of them (none after `clear`).
    std::atomic<quint64> m_saves { 0 };
    std::optional<quint64> m_savesRead;
    std::atomic<bool> m_hasRead { false };
    // The library's index takes the previews the store keeps (column 9).
    bool m_keptPreviews = false;
    std::thread m_preparing;
    // The pauses alive, and whether the preparing read is being waited for
    // (when it no longer waits for them).
    mutable std::mutex m_pauseMutex;
    mutable std::condition_variable m_pauseEnded;
    int m_pauses = 0;
    bool m_finishing = false;
    std::atomic<bool> m_paused { false };

    std::unordered_map<qint64, NoteEntry> m_notes;
    std::unordered_map<qint64, RecordingRow> m_recordings;
    std::unordered_multimap<qint64, qint64> m_notesOfTranscription;
    std::unordered_map<qint64, TranscriptionEntry> m_transcriptions;
    std::vector<qint64> m_order; // live notes, newest change first
    // The live notes, none marked: each search starts from a copy.
    std::unique_ptr<Marks> m_liveMarks;
    TextBuffer m_own;
    std::vector<Segment> m_ownSegments;
    // Each read by one thread of a first read; later texts go to the last.
    std::vector<TextChunk> m_transcripts;
    size_t m_deadBytes = 0;
    // Library notes whose preview holds text their title and notes do not
    // (stripped markup, a transcript's or summary's words), which the store's
    // text index may not name; some may be gone or rewritten since.
    std::unordered_set<qint64> m_previewsApart;
    // Moves whenever the texts do; the last search's marks hold for it.
    quint64 m_generation = 0;
    struct LastSearch;
    mutable std::unique_ptr<LastSearch> m_lastSearch;
    // The file's schema version when its text index was last looked at.
    std::optional<qint64> m_checkedSchema;
    bool m_hasTextIndex = false;
    Narrowing m_narrowing = Narrowing::bySelectivity;
    // The highest keys of the live notes and of the transcriptions, for the
    // texts of `generation`.
    struct HighestKeys {
        quint64 generation = std::numeric_limits<quint64>::max();
        qint64 note = 0;
        qint64 transcription = 0;
    };
    HighestKeys m_highestKeys;
};

} // namespace corvane
