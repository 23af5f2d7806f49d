/*
 * Finds notes by substring in two in-memory buffers, one with the notes' own fields and one with
 * their merged transcripts. refresh compares row versions with those it saw last, re-reads only
 * what changed and appends the new text, leaving the replaced text behind as dead bytes until
 * compaction. Segments lead from a buffer offset back to a note, and a hit counts only if its
 * segment begins where that note's current span does. forEachCandidate reads what the last refresh
 * built, so refresh must come first; hits are reported in order of last update, latest first.
 */
#include "mcp/NoteSearchIndex.h"

#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/RawEnum.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// Beyond this many notes to re-read, one pass over the table costs less
// than a look-up per row.
constexpr size_t kRowByRowLimit = 64;

// Any byte above 0x7F leaves the top bit set in the combined value; empty text counts as ASCII.
bool isAscii(QByteArrayView text)
{
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

void appendAsciiLowered(std::string& out, QByteArrayView text)
{
    const size_t at = out.size();
    out.resize(at + size_t(text.size()));
    char* to = out.data() + at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // One unsigned comparison tests both ends of the range: 'Q' gives 16 and becomes 'q',
        // while '@' gives -1, which wraps to a huge number and stays unchanged.
        to[i] = char(c + (unsigned(c - 'A') < 26u ? 32 : 0));
    }
}

// One read snapshot for a refresh; given up when the refresh fails.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite::Connection& db)
        : m_db(db)
    {
        // Keeps the three tables consistent with each other: without one transaction, a commit
        // between two queries could pair new recordings with old transcriptions.
        m_db.exec("BEGIN");
    }
    ~ReadSnapshot()
    {
        // Called through the C API with the result ignored, as a destructor running during an
        // exception must not throw another.
        if (!m_done)
            sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void finish()
    {
        m_done = true;
        m_db.exec("COMMIT");
    }

private:
    sqlite::Connection& m_db;
    bool m_done = false;
};

// As `Note::mergedText` takes a transcription's text: the cleaned text when
// present (even empty), else the raw one; only completed or enhanced
// transcriptions with a raw text count. Columns: ZTEXT, ZCLEANEDTEXT,
// ZSTATUSRAW from `first`.
std::optional<QByteArray> usableText(const sqlite::Query& row, int first)
{
    static const QByteArray completed = toRaw(TranscriptionStatus::completed).toUtf8();
    static const QByteArray enhanced = toRaw(TranscriptionStatus::enhanced).toUtf8();
    const QByteArrayView status = row.utf8(first + 2);
    const QByteArrayView text = row.utf8(first);
    // An empty raw text rules the row out even if it has a cleaned text.
    if ((status != completed && status != enhanced) || text.isEmpty())
        return std::nullopt;
    const QByteArrayView chosen = row.isNull(first + 1) ? text : row.utf8(first + 1);
    // Copied, because a view into an SQLite row does not outlive the next step or reset.
    return chosen.toByteArray();
}

} // namespace

NoteSearchIndex::NoteSearchIndex(ModelContext& store)
    : m_store(store)
{
    // This process's own saves move the reader connection's data version
    // too; the signal also covers stores where that version does not move.
    m_onSave = QObject::connect(&store, &ModelContext::didSave, [this] { m_stale = true; });
}

// The slot captures `this` and has no receiver object that would end the connection by itself.
NoteSearchIndex::~NoteSearchIndex() { QObject::disconnect(m_onSave); }

// U+0000 separates fields and notes in the buffers, so a query containing it could match across
// them. Callers need to ask this before searching.
bool NoteSearchIndex::canSearch(const QString& lowered) { return !lowered.contains(QChar(u'\0')); }

// Folds one code point at a time, for the notes' own text and the query alike, so both sides go
// through the same mapping. U+10400, stored as D801 DC00, becomes U+10428; a surrogate without its
// partner is handled as a single unit.
QByteArray NoteSearchIndex::foldedUtf8(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            folded.append(QChar::fromUcs4(code));
            ++i;
        } else {
            folded.append(QChar(char16_t(QChar::toCaseFolded(char32_t(c.unicode())))));
        }
    }
    return folded.toUtf8();
}

// Leaves the reader connection open. Setting m_stale makes the next refresh build from nothing,
// whatever the data version says.
void NoteSearchIndex::clear()
{
    m_notes.clear();
    m_recordings.clear();
    m_transcriptions.clear();
    m_order.clear();
    m_own.clear();
    m_transcripts.clear();
    m_ownSegments.clear();
    m_transcriptSegments.clear();
    m_deadBytes = 0;
    m_dataVersion.reset();
    m_stale = true;
}

void NoteSearchIndex::refresh()
{
    try {
        if (!m_db)
            m_db = m_store.openReaderConnection();
        // Read before the snapshot: a commit in between only brings one more
        // refresh, never a missed one.
        const qint64 version = m_db->dataVersion();
        // Both must hold to skip the work: no save signalled by this context, and no change of
        // version seen by the reader connection.
        if (!m_stale && m_dataVersion == version)
            return;
        build();
        m_dataVersion = version;
        m_stale = false;
    } catch (...) {
        // build replaces the row versions before it reads the texts. If it failed in between and
        // the versions stayed, the next refresh would take those notes for up to date.
        clear();
        throw;
    }
}

// Works in steps that depend on each other: live notes first, then recordings, then
// transcriptions, each adding to the notes that need re-reading; then the texts, and last the
// memory-only clean-up and sorting.
void NoteSearchIndex::build()
{
    ReadSnapshot snapshot(*m_db);
    // A null keeps the default SortValue. With `milliseconds`, 12.3456 and 12.3458 both become
    // 12346 and so tie, leaving the order to the row key.
    const auto sortValueOf = [](const sqlite::Query& row, int column, bool milliseconds) {
        SortValue value;
        if (row.isNull(column))
            return value;
        value.rank = 1;
        value.number = row.real(column);
        // Dates compare as QDateTime does once loaded: to the millisecond.
        if (milliseconds)
            value.number = double(std::llround(value.number * 1000.0));
        return value;
    };

    // Notes: which are live, in what order, and which changed.
    std::vector<qint64> ownChanged;
    std::unordered_set<qint64> transcriptChanged;
    {
        std::unordered_map<qint64, NoteEntry> live;
        live.reserve(m_notes.size() + 16);
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT, ZUPDATEDAT FROM ZNOTE WHERE ZDELETEDAT IS NULL");
        while (q.step()) {
            const qint64 key = q.int64(0);
            NoteEntry entry;
            entry.version = q.int64(1);
            entry.updatedAt = sortValueOf(q, 2, false);
            // A known note takes its spans over, so its text stays usable without a read; only a
            // changed version queues its own fields. Its transcript depends on other tables, which
            // are checked below.
            if (const auto it = m_notes.find(key); it != m_notes.end()) {
                entry.own = it->second.own;
                entry.transcript = it->second.transcript;
                if (it->second.version != entry.version)
                    ownChanged.push_back(key);
            } else {
                // A note seen for the first time needs both texts, even if no recording changed.
                // This includes one whose deletion was undone, since it left m_notes while
                // deleted.
                ownChanged.push_back(key);
                transcriptChanged.insert(key);
            }
            live.emplace(key, entry);
        }
        for (const auto& [key, entry] : m_notes) {
            // The text of a note that is gone stays in the buffers; here it is only counted as
            // dead.
            if (!live.contains(key))
                m_deadBytes += (entry.own.end - entry.own.begin) + (entry.transcript.end - entry.transcript.begin);
        }
        m_notes = std::move(live);
    }

    // Recordings and transcriptions: a changed, new or removed row marks
    // the notes it belonged to and now belongs to.
    {
        std::unordered_map<qint64, RecordingRow> rows;
        rows.reserve(m_recordings.size() + 16);
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT, ZNOTE, ZTRANSCRIPTION, ZRECORDEDAT FROM ZNOTERECORDING");
        while (q.step()) {
            RecordingRow row;
            row.version = q.int64(1);
            row.note = q.int64(2);
            row.transcription = q.int64(3);
            row.recordedAt = sortValueOf(q, 4, true);
            const qint64 key = q.int64(0);
            if (const auto it = m_recordings.find(key); it == m_recordings.end()) {
                transcriptChanged.insert(row.note);
            } else if (it->second.version != row.version) {
                // Both owners are marked: when a recording moves from note 4 to note 9, 4 must
                // lose its text and 9 must gain it.
                transcriptChanged.insert(row.note);
                transcriptChanged.insert(it->second.note);
            }
            rows.emplace(key, row);
        }
        for (const auto& [key, row] : m_recordings) {
            if (!rows.contains(key))
                transcriptChanged.insert(row.note);
        }
        m_recordings = std::move(rows);
    }
    {
        std::unordered_set<qint64> changed;
        std::unordered_map<qint64, qint64> rows;
        rows.reserve(m_transcriptions.size() + 16);
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT FROM ZLOCALTRANSCRIPTION");
        while (q.step()) {
            const qint64 key = q.int64(0);
            const qint64 version = q.int64(1);
            if (const auto it = m_transcriptions.find(key); it == m_transcriptions.end() || it->second != version)
                changed.insert(key);
            rows.emplace(key, version);
        }
        for (const auto& [key, version] : m_transcriptions) {
            if (!rows.contains(key))
                changed.insert(key);
        }
        m_transcriptions = std::move(rows);
        // A transcription row does not name its note, so the way back goes through m_recordings,
        // which must already hold the new rows at this point.
        if (!changed.empty()) {
            for (const auto& [key, row] : m_recordings) {
                if (changed.contains(row.transcription))
                    transcriptChanged.insert(row.note);
            }
        }
    }

    std::vector<qint64> transcriptsToRead;
    for (const qint64 note : transcriptChanged) {
        // Recordings may belong to deleted notes or to none. Those keys must be dropped, because
        // readTranscripts would otherwise create entries for them in m_notes.
        if (m_notes.contains(note))
            transcriptsToRead.push_back(note);
    }
    readOwnText(ownChanged);
    readTranscripts(transcriptsToRead);
    snapshot.finish();

    compactIfSparse();
    sortNotes();
}

// Adds text at the end and returns where it lies; the separator is outside the span. With 10 bytes
// in the buffer, "abc" gets 10 to 13 and the next text starts at 14. Segments therefore stay
// sorted by begin, which the binary search in forEachCandidate relies on. Empty text gets no
// segment.
NoteSearchIndex::Span NoteSearchIndex::append(
    std::string& buffer, std::vector<Segment>& segments, qint64 note, const QByteArray& text)
{
    if (text.isEmpty())
        return {};
    Span span { buffer.size(), buffer.size() + size_t(text.size()) };
    buffer.append(text.constData(), size_t(text.size()));
    // No query holds U+0000, so none matches across two notes.
    buffer.push_back('\0');
    segments.push_back({ span.begin, span.end, note });
    return span;
}

void NoteSearchIndex::readOwnText(const std::vector<qint64>& notes)
{
    if (notes.empty())
        return;
    // Title, notes, Markdown notes and the note's transcript text, each
    // apart so no match runs from one into the next.
    std::string scratch;
    const auto take = [&](qint64 key, const sqlite::Query& row) {
        const auto it = m_notes.find(key);
        if (it == m_notes.end())
            return;
        scratch.clear();
        // Title "Ab", empty notes, Markdown "C" and no transcript text give "ab", two zero bytes,
        // "c" and one more zero byte.
        for (int column = 1; column <= 4; ++column) {
            const QByteArrayView field = row.utf8(column);
            if (column > 1)
                scratch.push_back('\0');
            // For ASCII, lowering and case folding give the same bytes, so the detour through
            // QString can be skipped.
            if (isAscii(field))
                appendAsciiLowered(scratch, field);
            else
                scratch += foldedUtf8(QString::fromUtf8(field)).toStdString();
        }
        // The old span has to be counted before the next statement overwrites it.
        m_deadBytes += it->second.own.end - it->second.own.begin;
        it->second.own = append(m_own, m_ownSegments, key, QByteArray::fromStdString(scratch));
    };
    if (notes.size() <= kRowByRowLimit) {
        sqlite::Query q(
            *m_db, "SELECT Z_PK, ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT FROM ZNOTE WHERE Z_PK = ?");
        for (const qint64 key : notes) {
            q.bindInt(1, key);
            if (q.step())
                take(key, q);
            q.reset();
        }
        return;
    }
    const std::unordered_set<qint64> wanted(notes.begin(), notes.end());
    sqlite::Query q(*m_db,
        "SELECT Z_PK, ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT FROM ZNOTE WHERE ZDELETEDAT IS NULL");
    while (q.step()) {
        const qint64 key = q.int64(0);
        if (wanted.contains(key))
            take(key, q);
    }
}

void NoteSearchIndex::readTranscripts(const std::vector<qint64>& notes)
{
    if (notes.empty())
        return;
    // Each note's recordings as Note::completedTranscriptions orders them:
    // oldest first, ties in key order.
    std::unordered_map<qint64, std::vector<std::pair<qint64, const RecordingRow*>>> recordings;
    // Creates an entry for a note without recordings too, so that a note which lost its last one
    // gets its transcript emptied below.
    for (const qint64 note : notes)
        recordings[note];
    std::unordered_set<qint64> transcriptions;
    for (const auto& [key, row] : m_recordings) {
        const auto it = recordings.find(row.note);
        if (it != recordings.end() && row.transcription != 0) {
            // Points into m_recordings, which must not change while `recordings` is in use.
            it->second.emplace_back(key, &row);
            transcriptions.insert(row.transcription);
        }
    }

    std::unordered_map<qint64, QByteArray> texts;
    texts.reserve(transcriptions.size());
    if (transcriptions.size() <= kRowByRowLimit) {
        sqlite::Query q(*m_db, "SELECT ZTEXT, ZCLEANEDTEXT, ZSTATUSRAW FROM ZLOCALTRANSCRIPTION WHERE Z_PK = ?");
        for (const qint64 key : transcriptions) {
            q.bindInt(1, key);
            if (q.step()) {
                if (auto text = usableText(q, 0))
                    texts.emplace(key, std::move(*text));
            }
            q.reset();
        }
    } else {
        sqlite::Query q(*m_db, "SELECT Z_PK, ZTEXT, ZCLEANEDTEXT, ZSTATUSRAW FROM ZLOCALTRANSCRIPTION");
        while (q.step()) {
            const qint64 key = q.int64(0);
            if (!transcriptions.contains(key))
                continue;
            if (auto text = usableText(q, 1))
                texts.emplace(key, std::move(*text));
        }
    }

    std::string scratch;
    for (auto& [note, list] : recordings) {
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            const SortValue& x = a.second->recordedAt;
            const SortValue& y = b.second->recordedAt;
            if (x.rank != y.rank)
                return x.rank < y.rank;
            if (x.number != y.number)
                return x.number < y.number;
            return a.first < b.first;
        });
        std::vector<const QByteArray*> pieces;
        bool ascii = true;
        for (const auto& [key, row] : list) {
            // A transcription without usable text is missing from `texts` and adds neither text
            // nor a blank line.
            if (const auto it = texts.find(row->transcription); it != texts.end()) {
                pieces.push_back(&it->second);
                ascii = ascii && isAscii(it->second);
            }
        }
        // As Note::mergedTextLowercased: the pieces joined by a blank line,
        // then lower-cased.
        scratch.clear();
        // One piece with a non-ASCII byte sends the whole note through the QString path.
        if (ascii) {
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    scratch += "\n\n";
                appendAsciiLowered(scratch, *pieces[i]);
            }
        } else {
            QStringList decoded;
            for (const QByteArray* piece : pieces)
                decoded.append(QString::fromUtf8(*piece));
            // Lower-cased, not case-folded as the own text is, so the query for this buffer must
            // be the plain lower-cased one.
            scratch = decoded.join(QStringLiteral("\n\n")).toLower().toUtf8().toStdString();
        }
        NoteEntry& entry = m_notes[note];
        m_deadBytes += entry.transcript.end - entry.transcript.begin;
        entry.transcript = append(m_transcripts, m_transcriptSegments, note, QByteArray::fromStdString(scratch));
    }
}

// Rewrites both buffers once at least 1 MiB is dead and that is at least half of the total: with
// 10 MiB in all, from 5 MiB on. Below that, the dead text costs only some scanning.
void NoteSearchIndex::compactIfSparse()
{
    const size_t total = m_own.size() + m_transcripts.size();
    if (m_deadBytes < (1u << 20) || m_deadBytes * 2 < total) {
        return;
    }
    std::string own;
    std::string transcripts;
    // m_deadBytes covers both buffers and can exceed the size of this one; std::min keeps the
    // unsigned subtraction from wrapping.
    own.reserve(m_own.size() - std::min(m_own.size(), m_deadBytes));
    std::vector<Segment> ownSegments;
    std::vector<Segment> transcriptSegments;
    for (auto& [key, entry] : m_notes) {
        const auto move = [&](const std::string& from, std::string& to, std::vector<Segment>& segments, Span span) {
            return append(to, segments, key, QByteArray(from.data() + span.begin, qsizetype(span.end - span.begin)));
        };
        // The spans still refer to the old buffers, so these must stay untouched until every note
        // has been copied.
        entry.own = move(m_own, own, ownSegments, entry.own);
        entry.transcript = move(m_transcripts, transcripts, transcriptSegments, entry.transcript);
    }
    m_own = std::move(own);
    m_transcripts = std::move(transcripts);
    m_ownSegments = std::move(ownSegments);
    m_transcriptSegments = std::move(transcriptSegments);
    m_deadBytes = 0;
}

void NoteSearchIndex::sortNotes()
{
    m_order.clear();
    m_order.reserve(m_notes.size());
    for (const auto& [key, entry] : m_notes)
        m_order.push_back(key);
    // As SQL's ORDER BY ZUPDATEDAT DESC, Z_PK.
    std::sort(m_order.begin(), m_order.end(), [this](qint64 a, qint64 b) {
        // Dates are compared as stored, without the rounding used for recordings, and in
        // descending order. The key settles ties, so the order is the same after each refresh.
        const SortValue& x = m_notes.at(a).updatedAt;
        const SortValue& y = m_notes.at(b).updatedAt;
        if (x.rank != y.rank)
            return x.rank > y.rank;
        if (x.number != y.number)
            return x.number > y.number;
        return a < b;
    });
}

void NoteSearchIndex::forEachCandidate(
    const QString& lowered, const std::function<bool(qint64 key, bool exact)>& visit) const
{
    // Per note: 1 own text may match, 2 transcript matches.
    std::unordered_map<qint64, unsigned char> marks;
    const auto scan = [&](const std::string& buffer, const std::vector<Segment>& segments, const QByteArray& needle,
                          bool transcript, unsigned char mark) {
        const char* base = buffer.data();
        const size_t size = buffer.size();
        const size_t n = size_t(needle.size());
        size_t at = 0;
        while (at < size) {
            const void* hit = memmem(base + at, size - at, needle.constData(), n);
            if (!hit)
                break;
            const size_t found = size_t(static_cast<const char*>(hit) - base);
            // Finds the first segment that begins after the hit and steps back one. With segments
            // at 0 to 5 and 6 to 9, a hit at 7 gives the second. The first segment begins at 0, so
            // there is one to step back to.
            const auto segment = std::upper_bound(segments.begin(), segments.end(), found,
                                     [](size_t offset, const Segment& s) { return offset < s.begin; })
                - 1;
            const auto note = m_notes.find(segment->note);
            // When a note's text was appended again further on, its span begins elsewhere, and a
            // hit in the older copy is passed over.
            if (note != m_notes.end() && found + n <= segment->end
                && (transcript ? note->second.transcript.begin : note->second.own.begin) == segment->begin)
                marks[segment->note] |= mark;
            // Goes on at the end of the segment, as a second hit in the same text adds nothing;
            // found + 1 makes sure the scan moves forward.
            at = std::max(segment->end, found + 1);
        }
    };
    // Each needle has to be prepared like its buffer. A query of final sigma is searched as the
    // ordinary small sigma in the own text, but unchanged in the transcripts.
    const QByteArray own = foldedUtf8(lowered);
    const QByteArray transcript = lowered.toUtf8();
    // An empty query visits nothing.
    if (own.isEmpty() || transcript.isEmpty())
        return;
    scan(m_own, m_ownSegments, own, false, 1);
    scan(m_transcripts, m_transcriptSegments, transcript, true, 2);
    if (marks.empty())
        return;
    // Walks m_order rather than the unordered marks, to report in sorted order. A note marked 1 is
    // passed with exact false, for the visitor to confirm; 2 or 3 gives true. A visitor that
    // returns false ends the walk.
    for (const qint64 key : m_order) {
        const auto it = marks.find(key);
        if (it != marks.end() && !visit(key, (it->second & 2) != 0))
            return;
    }
}

} // namespace corvane
