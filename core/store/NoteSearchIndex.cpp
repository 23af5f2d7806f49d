#include "core/store/NoteSearchIndex.h"

#include "core/model/Note.h"
#include "core/store/ByteSearch.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreTextIndex.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/AsciiLowering.h"
#include "core/util/RawEnum.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

namespace corvane {

namespace {

// Beyond this many notes to re-read, one pass over the table costs less
// than a look-up per row.
constexpr size_t kRowByRowLimit = 64;

// Set on the threads of the read that `prepare` starts.
thread_local bool onPreparingRead = false;

// Adds `text` to the buffer, lower-cased: ASCII text as it is copied,
// anything else through `convert`.
template <class Convert> void appendLowered(NoteSearchIndex::TextBuffer& buffer, QByteArrayView text, Convert&& convert)
{
    // Lowered in place; text beyond ASCII is written again over it.
    char* to = buffer.reserveMore(size_t(text.size()));
    if (lowerAscii(text.data(), size_t(text.size()), to)) {
        buffer.commit(size_t(text.size()));
        return;
    }
    const QByteArray converted = convert(QString::fromUtf8(text));
    std::memcpy(buffer.reserveMore(size_t(converted.size())), converted.constData(), size_t(converted.size()));
    buffer.commit(size_t(converted.size()));
}

void appendByte(NoteSearchIndex::TextBuffer& buffer, char byte)
{
    *buffer.reserveMore(1) = byte;
    buffer.commit(1);
}

// As `Note::mergedText` takes a transcription's text: the cleaned text when
// present (even empty), else the raw one; only completed or enhanced
// transcriptions with a raw text count. Columns: ZTEXT, ZCLEANEDTEXT,
// ZSTATUSRAW from `first`.
std::optional<QByteArrayView> usableText(const sqlite::Query& row, int first)
{
    static const QByteArray completed = toRaw(TranscriptionStatus::completed).toUtf8();
    static const QByteArray enhanced = toRaw(TranscriptionStatus::enhanced).toUtf8();
    const QByteArrayView status = row.utf8(first + 2);
    if (status != QByteArrayView(completed) && status != QByteArrayView(enhanced))
        return std::nullopt;
    const QByteArrayView text = row.utf8(first);
    if (text.isEmpty())
        return std::nullopt;
    return row.isNull(first + 1) ? text : row.utf8(first + 1);
}

// Appends the usable text of a transcription row (ZTEXT, ZCLEANEDTEXT and
// ZSTATUSRAW from column 2) lower-cased and ended by U+0000, so that no
// searchable query matches across two texts; `begin` and `end` are where it
// went, both 0 when the transcription has no usable text.
template <class Segments>
void appendTranscriptText(NoteSearchIndex::TextBuffer& buffer, Segments& segments, qint64 transcription,
    const sqlite::Query& row, size_t& begin, size_t& end)
{
    begin = end = 0;
    const auto text = usableText(row, 2);
    if (!text)
        return;
    const size_t start = buffer.size();
    appendLowered(buffer, *text, [](const QString& piece) { return piece.toLower().toUtf8(); });
    begin = start;
    end = buffer.size();
    appendByte(buffer, '\0');
    segments.push_back({ begin, end, transcription });
}

// Where a value of the buffer at `offset` belongs: the last segment that
// starts at or before it.
template <class Segments> auto segmentAt(const Segments& segments, size_t offset)
{
    return std::upper_bound(segments.begin(), segments.end(), offset, [](size_t at, const auto& segment) {
        return at < segment.begin;
    }) - 1;
}

// Whether the preview of notes given as UTF-8 is a piece of the notes
// themselves, for sure: they hold text, and nothing that stripping markup
// acts on (no character a tag, an entity or Markdown needs, no line that
// starts as a heading, a list item or with a character beyond ASCII, no line
// break beyond ASCII).
bool isPreviewOfItself(QByteArrayView notes)
{
    bool lineStart = true;
    bool text = false;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(notes[i]);
        switch (c) {
        case '`':
        case '*':
        case '~':
        case ']':
        case '&':
        case '<':
            return false;
        case 0xC2: // U+0085
            if (i + 1 < notes.size() && static_cast<unsigned char>(notes[i + 1]) == 0x85)
                return false;
            break;
        case 0xE2: // U+2028, U+2029
            if (i + 2 < notes.size() && static_cast<unsigned char>(notes[i + 1]) == 0x80
                && (static_cast<unsigned char>(notes[i + 2]) & 0xFE) == 0xA8)
                return false;
            break;
        default:
            break;
        }
        if (lineStart && (c == '#' || c == '-' || c == '+' || (c >= '0' && c <= '9') || c >= 0x80))
            return false;
        lineStart = c >= 0x0A && c <= 0x0D;
        text = text || (c > 0x20 && c < 0x80);
    }
    return text;
}

} // namespace

// What a search found of each live note: 1 its own text may match, 2 a
// transcript matches. One byte per key where the keys, handed out in turn,
// allow it: a look-up in a table of 50,000 notes missed the cache on most
// calls.
class NoteSearchIndex::Marks {
public:
    static constexpr unsigned char kOwn = 1;
    static constexpr unsigned char kTranscript = 2;

    explicit Marks(const std::vector<qint64>& live)
    {
        qint64 lowest = std::numeric_limits<qint64>::max();
        qint64 highest = -1;
        for (const qint64 key : live) {
            lowest = std::min(lowest, key);
            highest = std::max(highest, key);
        }
        m_dense = !live.empty() && lowest >= 0 && highest < qint64(live.size()) * 4 + 65536;
        if (m_dense)
            m_byKey.assign(size_t(highest) + 1, 0);
        else
            m_hashed.reserve(live.size());
        for (const qint64 key : live)
            slot(key) = kLive;
    }

    bool isLive(qint64 key) const { return (get(key) & kLive) != 0; }
    bool isMarked(qint64 key) const { return (get(key) & (kOwn | kTranscript)) != 0; }
    bool hasTranscript(qint64 key) const { return (get(key) & kTranscript) != 0; }
    // Marks a live note; others stay unmarked.
    void mark(qint64 key, unsigned char bits)
    {
        if (!isLive(key))
            return;
        unsigned char& marks = slot(key);
        if (!(marks & (kOwn | kTranscript)))
            ++m_marked;
        marks |= bits;
    }
    size_t marked() const { return m_marked; }
    // The marked keys; leaves these marks empty.
    NoteKeySet takeMarked()
    {
        if (!m_dense) {
            NoteKeySet keys;
            for (const auto& [key, marks] : m_hashed)
                if (marks & (kOwn | kTranscript))
                    keys.insert(key);
            return keys;
        }
        for (unsigned char& marks : m_byKey)
            marks = (marks & (kOwn | kTranscript)) != 0;
        return NoteKeySet(std::move(m_byKey), m_marked);
    }

private:
    static constexpr unsigned char kLive = 4;

    unsigned char get(qint64 key) const
    {
        if (m_dense)
            return key >= 0 && size_t(key) < m_byKey.size() ? m_byKey[size_t(key)] : 0;
        const auto it = m_hashed.find(key);
        return it == m_hashed.end() ? 0 : it->second;
    }
    unsigned char& slot(qint64 key) { return m_dense ? m_byKey[size_t(key)] : m_hashed[key]; }

    bool m_dense = false;
    std::vector<unsigned char> m_byKey;
    std::unordered_map<qint64, unsigned char> m_hashed;
    size_t m_marked = 0;
};

struct NoteSearchIndex::LastSearch {
    QString query;
    quint64 generation = 0;
    Marks marks;
};

namespace {

constexpr size_t kBufferStep = size_t(2) << 20; // a huge page
// The rows of the store's text index that a later search reads before it
// judges how many the index names: an eighth of the table, within these.
constexpr size_t kSampledAtLeast = 16;
constexpr size_t kSampledAtMost = 512;
constexpr std::ptrdiff_t kPrefetchAhead = 16;

} // namespace

// ---- TextBuffer ----------------------------------------------------------------

NoteSearchIndex::TextBuffer::~TextBuffer() { clear(); }

NoteSearchIndex::TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

NoteSearchIndex::TextBuffer& NoteSearchIndex::TextBuffer::operator=(TextBuffer&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void NoteSearchIndex::TextBuffer::clear()
{
    if (m_data)
        munmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

char* NoteSearchIndex::TextBuffer::reserveMore(size_t bytes)
{
    if (m_size + bytes <= m_capacity)
        return m_data + m_size;
    size_t capacity = std::max(kBufferStep, m_capacity * 2);
    while (capacity < m_size + bytes)
        capacity *= 2;
    // Pages the kernel maps in 2 MB at a time are touched once per 2 MB;
    // growing moves page tables, not bytes.
    void* grown = m_data ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                         : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    madvise(grown, capacity, MADV_HUGEPAGE);
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
    return m_data + m_size;
}

// ---- The index -------------------------------------------------------------------

NoteSearchIndex::NoteSearchIndex(ModelContext& store, OwnText ownText)
    : m_store(store)
    , m_ownText(ownText)
{
    // This process's own saves move the reader connection's data version
    // too; the signal also covers stores where that version does not move.
    m_onSave = QObject::connect(&store, &ModelContext::didSave, [this] { m_saves.fetch_add(1); });
}

NoteSearchIndex::~NoteSearchIndex()
{
    QObject::disconnect(m_onSave);
    finishPreparing();
}

void NoteSearchIndex::prepare()
{
    if (m_preparing.joinable() || m_savesRead)
        return;
    m_preparing = std::thread([this] {
        onPreparingRead = true;
        try {
            read();
        } catch (...) {
            // The next refresh reads again and reports what fails.
        }
    });
}

void NoteSearchIndex::finishPreparing()
{
    if (!m_preparing.joinable())
        return;
    {
        const std::lock_guard lock(m_pauseMutex);
        m_finishing = true;
        m_paused.store(false);
    }
    m_pauseEnded.notify_all();
    m_preparing.join();
    const std::lock_guard lock(m_pauseMutex);
    m_finishing = false;
    m_paused.store(m_pauses > 0);
}

void NoteSearchIndex::setPaused(int change)
{
    {
        const std::lock_guard lock(m_pauseMutex);
        m_pauses += change;
        m_paused.store(m_pauses > 0 && !m_finishing);
    }
    if (change < 0)
        m_pauseEnded.notify_all();
}

void NoteSearchIndex::yieldToSearch() const
{
    // Never on the owner's thread, which ends the pauses itself.
    if (!onPreparingRead || !m_paused.load(std::memory_order_relaxed))
        return;
    std::unique_lock lock(m_pauseMutex);
    m_pauseEnded.wait(lock, [this] { return m_pauses == 0 || m_finishing; });
}

NoteSearchIndex::PreparingPause::PreparingPause(NoteSearchIndex& index)
    : m_index(index)
{
    m_index.setPaused(1);
}

NoteSearchIndex::PreparingPause::~PreparingPause() { m_index.setPaused(-1); }

bool NoteSearchIndex::canSearch(const QString& lowered)
{
    return !lowered.contains(QChar(u'\0')) && !lowered.contains(QChar(u'\n'));
}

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

void NoteSearchIndex::clear()
{
    finishPreparing();
    forget();
}

void NoteSearchIndex::forget()
{
    m_notes.clear();
    m_recordings.clear();
    m_notesOfTranscription.clear();
    m_transcriptions.clear();
    m_order.clear();
    m_liveMarks.reset();
    m_own.clear();
    m_transcripts.clear();
    m_ownSegments.clear();
    m_deadBytes = 0;
    m_previewsApart.clear();
    m_lastSearch.reset();
    ++m_generation;
    m_checkedSchema.reset();
    m_dataVersion.reset();
    m_savesRead.reset();
    m_hasRead.store(false);
}

void NoteSearchIndex::refresh()
{
    finishPreparing();
    read();
}

void NoteSearchIndex::read()
{
    try {
        if (!m_db) {
            m_db = m_store.openReaderConnection();
            // Each row is read once, then only what changed: mapping the
            // file costs a fault per page, again after every other writer's
            // commit, where a read copies it.
            m_db->exec("PRAGMA mmap_size = 0");
        }
        // Read before the snapshot: a commit in between only brings one more
        // refresh, never a missed one.
        const quint64 saves = m_saves.load();
        const qint64 version = m_db->dataVersion();
        if (m_savesRead == saves && m_dataVersion == version)
            return;
        {
            // One read snapshot for the three tables.
            sqlite::Transaction snapshot(*m_db, "BEGIN");
            // The transcripts hold most of the text: a first read gives the
            // larger share of them to a thread of its own.
            std::optional<qint64> split;
            std::future<TranscriptPart> upper;
            if (m_transcriptions.empty())
                split = transcriptionSplit();
            if (split) {
                upper = std::async(std::launch::async, [this, after = *split, preparing = onPreparingRead] {
                    onPreparingRead = preparing;
                    const std::unique_ptr<sqlite::Connection> db = m_store.openReaderConnection();
                    // Copied pages, as on the index's own connection.
                    db->exec("PRAGMA mmap_size = 0");
                    return readTranscriptions(*db, after, std::numeric_limits<qint64>::max());
                });
            }
            readNotes();
            readRecordings();
            if (split) {
                std::vector<TranscriptPart> parts;
                parts.push_back(readTranscriptions(*m_db, std::numeric_limits<qint64>::min(), *split));
                parts.push_back(upper.get());
                takeTranscriptions(parts);
            } else {
                readTranscriptions();
            }
            snapshot.commit();
        }
        compactIfSparse();
        m_dataVersion = version;
        m_savesRead = saves;
        m_hasRead.store(true);
        ++m_generation;
    } catch (...) {
        forget();
        throw;
    }
}

void NoteSearchIndex::appendOwnText(qint64 note, NoteEntry& entry, const sqlite::Query& row)
{
    // Title, notes, Markdown notes and the note's transcript text, apart so
    // that no match runs from one into the next.
    retireOwnText(entry);
    const size_t begin = m_own.size();
    if (m_ownText == OwnText::library) {
        // What the library compares: title, notes and the preview it shows.
        const auto lowered = [](const QString& text) { return text.toLower().toUtf8(); };
        appendLowered(m_own, row.utf8(3), lowered);
        appendByte(m_own, '\0');
        appendLowered(m_own, row.utf8(4), lowered);
        const size_t textEnd = m_own.size();
        // Whether the preview just appended from `from` holds text that the
        // title and notes do not.
        const auto notePreview = [&](size_t from) {
            if (!findBytes(m_own.data() + begin, textEnd - begin, m_own.data() + from, m_own.size() - from))
                m_previewsApart.insert(note);
        };
        m_previewsApart.erase(note);
        // A preview kept since the note's last save is taken as it is.
        if (m_keptPreviews && !row.isNull(9)) {
            const QByteArrayView kept = row.utf8(9);
            if (!kept.isEmpty()) {
                appendByte(m_own, '\0');
                const size_t from = m_own.size();
                std::memcpy(m_own.reserveMore(size_t(kept.size())), kept.data(), size_t(kept.size()));
                m_own.commit(size_t(kept.size()));
                notePreview(from);
            }
            entry.own = { begin, m_own.size() };
            appendByte(m_own, '\0');
            entry.segment = m_ownSegments.size();
            m_ownSegments.push_back({ begin, entry.own.end, note });
            return;
        }
        // Most notes show their notes as they are: the preview is a piece of
        // them, lower-cased above, and needs no stripping at all.
        if (row.isNull(5) && isPreviewOfItself(row.utf8(4))) {
            entry.own = { begin, m_own.size() };
            appendByte(m_own, '\0');
            entry.segment = m_ownSegments.size();
            m_ownSegments.push_back({ begin, entry.own.end, note });
            return;
        }
        const auto optionalText = [&](int column) {
            return row.isNull(column) ? std::nullopt : std::optional<QString>(QString::fromUtf8(row.utf8(column)));
        };
        const QString notes = QString::fromUtf8(row.utf8(4));
        const std::optional<QString> markdown = optionalText(5);
        // The transcript text and summary count only when the notes give no
        // preview: most notes need neither decoded.
        std::optional<QString> preview = Note::previewText(markdown, notes, QString(), std::nullopt);
        if (!preview)
            preview = Note::previewText(markdown, notes, QString::fromUtf8(row.utf8(6)), optionalText(8));
        if (preview) {
            appendByte(m_own, '\0');
            const size_t from = m_own.size();
            const QByteArray utf8 = preview->toUtf8();
            appendLowered(m_own, utf8, lowered);
            notePreview(from);
        }
    } else {
        for (int column = 3; column <= 6; ++column) {
            if (column > 3)
                appendByte(m_own, '\0');
            appendLowered(m_own, row.utf8(column), [](const QString& text) { return foldedUtf8(text); });
        }
    }
    entry.own = { begin, m_own.size() };
    appendByte(m_own, '\0');
    entry.segment = m_ownSegments.size();
    m_ownSegments.push_back({ begin, entry.own.end, note });
}

void NoteSearchIndex::retireOwnText(NoteEntry& entry)
{
    m_deadBytes += entry.own.end - entry.own.begin;
    if (entry.segment < m_ownSegments.size())
        m_ownSegments[entry.segment].current = false;
    entry.segment = std::numeric_limits<size_t>::max();
}

void NoteSearchIndex::appendTranscript(qint64 transcription, TranscriptionEntry& entry, const sqlite::Query& row)
{
    m_deadBytes += entry.text.end - entry.text.begin;
    if (m_transcripts.empty())
        m_transcripts.emplace_back();
    TextChunk& chunk = m_transcripts.back();
    entry.chunk = m_transcripts.size() - 1;
    appendTranscriptText(chunk.text, chunk.segments, transcription, row, entry.text.begin, entry.text.end);
}

namespace {

// The rows of a table whose version differs from the one known, new rows
// included, and the known rows the table no longer has. Reads keys and
// versions alone, which the versions' index holds.
struct RowChanges {
    std::vector<qint64> changed;
    std::vector<qint64> removed;
    bool all = false; // nothing was known: every row is new

    bool any() const { return all || !changed.empty() || !removed.empty(); }
};
template <class Known> RowChanges changedRows(sqlite::Connection& db, const QByteArray& table, const Known& known)
{
    RowChanges changes;
    if (known.empty()) {
        changes.all = true;
        return changes;
    }
    std::unordered_set<qint64> seen;
    seen.reserve(known.size() + 16);
    sqlite::Query q(db, "SELECT Z_PK, Z_OPT FROM " + table);
    while (q.step()) {
        const qint64 key = q.int64(0);
        seen.insert(key);
        const auto it = known.find(key);
        if (it == known.end() || it->second.version != q.int64(1))
            changes.changed.push_back(key);
    }
    for (const auto& [key, value] : known) {
        if (!seen.contains(key))
            changes.removed.push_back(key);
    }
    return changes;
}

// Runs `take` on the changed rows: one look-up each when they are few,
// else one pass over the table. `columns` starts with Z_PK.
template <class Take>
void readRows(
    sqlite::Connection& db, const QByteArray& columns, const QByteArray& table, const RowChanges& changes, Take&& take)
{
    if (changes.all) {
        sqlite::Query q(db, "SELECT " + columns + " FROM " + table);
        while (q.step())
            take(q);
        return;
    }
    const std::vector<qint64>& keys = changes.changed;
    if (keys.empty())
        return;
    if (keys.size() <= kRowByRowLimit) {
        sqlite::Query q(db, "SELECT " + columns + " FROM " + table + " WHERE Z_PK = ?");
        for (const qint64 key : keys) {
            q.bindInt(1, key);
            if (q.step())
                take(q);
            q.reset();
        }
        return;
    }
    const std::unordered_set<qint64> wanted(keys.begin(), keys.end());
    sqlite::Query q(db, "SELECT " + columns + " FROM " + table);
    while (q.step()) {
        if (wanted.contains(q.int64(0)))
            take(q);
    }
}

} // namespace

void NoteSearchIndex::readNotes()
{
    const RowChanges changes = changedRows(*m_db, "ZNOTE", m_notes);
    for (const qint64 key : changes.removed) {
        retireOwnText(m_notes.at(key));
        m_notes.erase(key);
    }
    if (m_ownText == OwnText::library) {
        sqlite::Query table(*m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Z_NOTEPREVIEW'");
        m_keptPreviews = table.step();
    }
    readRows(*m_db,
        m_ownText == OwnText::library
            ? QByteArrayLiteral("Z_PK, Z_OPT, ZUPDATEDAT, ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, "
                                "ZTRANSCRIPTIONTEXT, ZDELETEDAT IS NULL, ZSUMMARY")
                + (m_keptPreviews ? QByteArray(", ") + StorePreviewText::currentPreviewSql() : QByteArray())
            : QByteArrayLiteral("Z_PK, Z_OPT, ZUPDATEDAT, ZTITLE, ZUSERNOTES, "
                                "ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT, ZDELETEDAT IS NULL"),
        "ZNOTE", changes, [&](const sqlite::Query& row) {
            yieldToSearch();
            NoteEntry& entry = m_notes[row.int64(0)];
            entry.version = row.int64(1);
            entry.updatedAt.present = !row.isNull(2);
            entry.updatedAt.number = entry.updatedAt.present ? row.real(2) : 0;
            entry.live = row.int64(7) != 0;
            if (entry.live) {
                appendOwnText(row.int64(0), entry, row);
            } else {
                retireOwnText(entry);
                entry.own = {};
            }
        });
    if (changes.any())
        sortNotes();
}

void NoteSearchIndex::readRecordings()
{
    const RowChanges changes = changedRows(*m_db, "ZNOTERECORDING", m_recordings);
    if (!changes.any())
        return;
    for (const qint64 key : changes.removed)
        m_recordings.erase(key);
    readRows(*m_db, "Z_PK, Z_OPT, ZNOTE, ZTRANSCRIPTION", "ZNOTERECORDING", changes, [&](const sqlite::Query& row) {
        yieldToSearch();
        m_recordings[row.int64(0)] = { row.int64(1), row.int64(2), row.int64(3) };
    });
    m_notesOfTranscription.clear();
    for (const auto& [key, row] : m_recordings) {
        if (row.transcription != 0 && row.note != 0)
            m_notesOfTranscription.emplace(row.transcription, row.note);
    }
}

void NoteSearchIndex::readTranscriptions()
{
    const RowChanges changes = changedRows(*m_db, "ZLOCALTRANSCRIPTION", m_transcriptions);
    for (const qint64 key : changes.removed) {
        const TranscriptionEntry& entry = m_transcriptions.at(key);
        m_deadBytes += entry.text.end - entry.text.begin;
        m_transcriptions.erase(key);
    }
    readRows(*m_db, "Z_PK, Z_OPT, ZTEXT, ZCLEANEDTEXT, ZSTATUSRAW", "ZLOCALTRANSCRIPTION", changes,
        [&](const sqlite::Query& row) {
            yieldToSearch();
            TranscriptionEntry& entry = m_transcriptions[row.int64(0)];
            entry.version = row.int64(1);
            appendTranscript(row.int64(0), entry, row);
        });
}

std::optional<qint64> NoteSearchIndex::transcriptionSplit()
{
    const auto keys = sqlite::keyRange(*m_db, "ZLOCALTRANSCRIPTION");
    if (!keys)
        return std::nullopt;
    // The reading thread also reads the notes: it takes the smaller share.
    const auto [first, last] = *keys;
    return first + (last - first) * 2 / 5;
}

NoteSearchIndex::TranscriptPart NoteSearchIndex::readTranscriptions(
    sqlite::Connection& db, qint64 after, qint64 upTo) const
{
    TranscriptPart part;
    sqlite::Query q(db,
        "SELECT Z_PK, Z_OPT, ZTEXT, ZCLEANEDTEXT, ZSTATUSRAW FROM ZLOCALTRANSCRIPTION WHERE Z_PK > ? AND Z_PK <= ?");
    q.bindInt(1, after);
    q.bindInt(2, upTo);
    while (q.step()) {
        yieldToSearch();
        TranscriptionEntry entry;
        entry.version = q.int64(1);
        appendTranscriptText(part.chunk.text, part.chunk.segments, q.int64(0), q, entry.text.begin, entry.text.end);
        part.entries.emplace_back(q.int64(0), entry);
    }
    return part;
}

void NoteSearchIndex::takeTranscriptions(std::vector<TranscriptPart>& parts)
{
    for (TranscriptPart& part : parts) {
        for (auto& [key, entry] : part.entries) {
            entry.chunk = m_transcripts.size();
            m_transcriptions.insert_or_assign(key, entry);
        }
        m_transcripts.push_back(std::move(part.chunk));
    }
}

void NoteSearchIndex::compactIfSparse()
{
    size_t bytes = m_own.size();
    for (const TextChunk& chunk : m_transcripts)
        bytes += chunk.text.size();
    if (m_deadBytes < kBufferStep || m_deadBytes * 2 < bytes)
        return;
    const auto rewrite
        = [](const TextBuffer& from, TextBuffer& to, std::vector<Segment>& segments, qint64 owner, Span& span) {
              const size_t length = span.end - span.begin;
              char* at = to.reserveMore(length + 1);
              std::memcpy(at, from.data() + span.begin, length);
              at[length] = '\0';
              span = { to.size(), to.size() + length };
              to.commit(length + 1);
              segments.push_back({ span.begin, span.end, owner });
          };
    TextBuffer own;
    std::vector<Segment> ownSegments;
    for (auto& [key, entry] : m_notes) {
        if (!entry.live)
            continue;
        rewrite(m_own, own, ownSegments, key, entry.own);
        entry.segment = ownSegments.size() - 1;
    }
    std::vector<TextChunk> transcripts(1);
    for (auto& [key, entry] : m_transcriptions) {
        if (entry.text.end > entry.text.begin)
            rewrite(m_transcripts[entry.chunk].text, transcripts[0].text, transcripts[0].segments, key, entry.text);
        entry.chunk = 0;
    }
    m_own = std::move(own);
    m_ownSegments = std::move(ownSegments);
    m_transcripts = std::move(transcripts);
    m_deadBytes = 0;
}

void NoteSearchIndex::sortNotes()
{
    std::vector<std::pair<SortValue, qint64>> keys;
    keys.reserve(m_notes.size());
    for (const auto& [key, entry] : m_notes) {
        if (entry.live)
            keys.emplace_back(entry.updatedAt, key);
    }
    // As SQL's ORDER BY ZUPDATEDAT DESC, Z_PK.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        if (a.first.present != b.first.present)
            return a.first.present;
        if (a.first.number != b.first.number)
            return a.first.number > b.first.number;
        return a.second < b.second;
    });
    m_order.clear();
    m_order.reserve(keys.size());
    for (const auto& key : keys)
        m_order.push_back(key.second);
    m_liveMarks = std::make_unique<Marks>(m_order);
}

NoteSearchIndex::Marks NoteSearchIndex::searchMarks(const QString& lowered) const
{
    // The same query over the same texts is answered again from its marks:
    // an assistant often asks again between other tools.
    if (m_lastSearch && m_lastSearch->generation == m_generation && m_lastSearch->query == lowered)
        return m_lastSearch->marks;
    Marks marks = m_liveMarks ? *m_liveMarks : Marks(m_order);
    markCandidates(lowered, marks);
    m_lastSearch = std::make_unique<LastSearch>(LastSearch { lowered, m_generation, marks });
    return marks;
}

void NoteSearchIndex::forEachCandidate(
    const QString& lowered, const std::function<bool(qint64 key, bool exact)>& visit) const
{
    const Marks marks = searchMarks(lowered);
    if (marks.marked() == 0)
        return;
    for (const qint64 key : m_order) {
        if (marks.isMarked(key) && !visit(key, marks.hasTranscript(key)))
            return;
    }
}

NoteKeySet NoteSearchIndex::candidateKeys(const QString& lowered) const
{
    Marks marks = searchMarks(lowered);
    return marks.takeMarked();
}

std::optional<NoteKeySet> NoteSearchIndex::narrowedCandidateKeys(const QString& lowered)
{
    if (m_ownText != OwnText::library || !m_db || !m_hasRead.load())
        return std::nullopt;
    const std::optional<QString> expression = StoreTextIndex::matchExpression(lowered);
    if (!expression)
        return std::nullopt;
    std::vector<qint64> notes;
    std::vector<qint64> transcriptions;
    {
        sqlite::Transaction snapshot(*m_db, "BEGIN");
        const qint64 schema = m_db->schemaVersion();
        if (m_checkedSchema != schema) {
            m_hasTextIndex = StoreTextIndex::isDefined(m_db->handle());
            m_checkedSchema = schema;
        }
        if (!m_hasTextIndex)
            return std::nullopt;
        // Checking the rows the index names costs about what one pass over
        // the texts in memory costs for the notes it does not find (the pass
        // stops in a note at its first match): past half of them the pass is
        // quicker. How many it names is judged from the first few it hands
        // out, in key order, by how far into the keys the last of them lies.
        const auto keys
            = [&](const char* matching, const char* pending, size_t rows, qint64 highestKey, std::vector<qint64>& out) {
                  const size_t sample = std::clamp<size_t>(rows / 8, kSampledAtLeast, kSampledAtMost);
                  sqlite::Query query(*m_db, matching);
                  query.bindText(1, *expression);
                  while (query.step()) {
                      out.push_back(query.int64(0));
                      if (out.size() == sample && m_narrowing == Narrowing::bySelectivity && out.back() > 0
                          && double(sample) * double(highestKey) / double(out.back()) > double(rows) / 2)
                          return false;
                  }
                  sqlite::Query pendingRows(*m_db, pending);
                  while (pendingRows.step())
                      out.push_back(pendingRows.int64(0));
                  return true;
              };
        if (m_highestKeys.generation != m_generation) {
            m_highestKeys = { m_generation, 0, 0 };
            for (const qint64 key : m_order)
                m_highestKeys.note = std::max(m_highestKeys.note, key);
            for (const auto& [key, entry] : m_transcriptions)
                m_highestKeys.transcription = std::max(m_highestKeys.transcription, key);
        }
        const bool narrows = keys("SELECT rowid FROM Z_NOTESEARCH WHERE Z_NOTESEARCH MATCH ?1",
                                 "SELECT Z_PK FROM Z_PENDINGNOTESEARCH", m_order.size(), m_highestKeys.note, notes)
            && keys("SELECT rowid FROM Z_TRANSCRIPTIONSEARCH WHERE Z_TRANSCRIPTIONSEARCH MATCH ?1",
                "SELECT Z_PK FROM Z_PENDINGTRANSCRIPTIONSEARCH", m_transcriptions.size(), m_highestKeys.transcription,
                transcriptions);
        snapshot.commit();
        if (!narrows)
            return std::nullopt;
    }

    Marks marks = m_liveMarks ? *m_liveMarks : Marks(m_order);
    const QByteArray needle = lowered.toUtf8();
    const auto holds = [&](const char* text, const Span& span) {
        return span.end > span.begin
            && findBytes(text + span.begin, span.end - span.begin, needle.constData(), size_t(needle.size()));
    };
    const auto checkOwn = [&](qint64 key) {
        const auto it = m_notes.find(key);
        if (it == m_notes.end() || !it->second.live || it->second.segment >= m_ownSegments.size()
            || !m_ownSegments[it->second.segment].current || marks.isMarked(key))
            return;
        if (holds(m_own.data(), it->second.own))
            marks.mark(key, Marks::kOwn | Marks::kTranscript);
    };
    for (const qint64 key : notes)
        checkOwn(key);
    for (const qint64 key : m_previewsApart)
        checkOwn(key);
    for (const qint64 transcription : transcriptions) {
        const auto it = m_transcriptions.find(transcription);
        if (it == m_transcriptions.end() || it->second.chunk >= m_transcripts.size()
            || !holds(m_transcripts[it->second.chunk].text.data(), it->second.text))
            continue;
        const auto [first, last] = m_notesOfTranscription.equal_range(transcription);
        for (auto note = first; note != last; ++note)
            marks.mark(note->second, Marks::kTranscript);
    }
    return marks.takeMarked();
}

void NoteSearchIndex::markCandidates(const QString& lowered, Marks& marks) const
{
    // Calls `hit` with the owner of each current segment holding the needle.
    const auto scan = [](const TextBuffer& buffer, const std::vector<Segment>& segments, const QByteArray& needle,
                          const auto& isCurrent, const auto& hit) {
        const char* base = buffer.data();
        const size_t size = buffer.size();
        const size_t n = size_t(needle.size());
        size_t at = 0;
        // Matches come in order, often in the next few segments: those are
        // looked at before searching the rest.
        auto from = segments.begin();
        while (n > 0 && at < size) {
            const void* found = findBytes(base + at, size - at, needle.constData(), n);
            if (!found)
                break;
            const size_t offset = size_t(static_cast<const char*>(found) - base);
            auto segment = from;
            for (int step = 0; step < 8 && segment + 1 != segments.end() && (segment + 1)->begin <= offset; ++step)
                ++segment;
            if (segment + 1 != segments.end() && (segment + 1)->begin <= offset)
                segment = segmentAt(segments, offset);
            from = segment;
            if (offset + n <= segment->end && isCurrent(*segment))
                hit(segment->owner);
            at = std::max(segment->end, offset + 1);
            // Where most texts hold the needle near their start, the scan
            // jumps from text to text: ask for the next few ahead, as the
            // processor does not guess past a page.
            if (segments.end() - segment > kPrefetchAhead) {
                const char* ahead = base + (segment + kPrefetchAhead)->begin;
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
        }
    };

    const bool library = m_ownText == OwnText::library;
    const unsigned char ownMark = library ? Marks::kOwn | Marks::kTranscript : Marks::kOwn;
    scan(
        m_own, m_ownSegments, library ? lowered.toUtf8() : foldedUtf8(lowered),
        [](const Segment& s) { return s.current; }, [&](qint64 note) { marks.mark(note, ownMark); });
    const QByteArray needle = lowered.toUtf8();
    // The library's own matches are sure: where they are many, only the
    // transcripts of notes not yet found are read, one by one, instead of
    // every transcript through the whole buffer.
    const bool fewLeft = library && !needle.isEmpty() && marks.marked() * 4 >= m_order.size();
    // Once every live note is found no transcript can add one.
    const auto allFound = [&] { return marks.marked() >= m_order.size(); };
    for (size_t chunk = 0; chunk < m_transcripts.size() && fewLeft && !allFound(); ++chunk) {
        const TextBuffer& text = m_transcripts[chunk].text;
        for (const Segment& s : m_transcripts[chunk].segments) {
            if (allFound())
                break;
            const auto [first, last] = m_notesOfTranscription.equal_range(s.owner);
            bool wanted = false;
            for (auto it = first; it != last && !wanted; ++it)
                wanted = !marks.isMarked(it->second) && marks.isLive(it->second);
            if (!wanted)
                continue;
            const auto current = m_transcriptions.find(s.owner);
            if (current == m_transcriptions.end() || current->second.chunk != chunk
                || current->second.text.begin != s.begin || current->second.text.end != s.end
                || !findBytes(text.data() + s.begin, s.end - s.begin, needle.constData(), size_t(needle.size())))
                continue;
            for (auto it = first; it != last; ++it)
                marks.mark(it->second, Marks::kTranscript);
        }
    }
    for (size_t chunk = 0; chunk < m_transcripts.size() && !fewLeft; ++chunk) {
        scan(
            m_transcripts[chunk].text, m_transcripts[chunk].segments, needle,
            [&](const Segment& s) {
                const auto it = m_transcriptions.find(s.owner);
                // A transcription without usable text keeps an empty span,
                // which may start where its old text did.
                return it != m_transcriptions.end() && it->second.chunk == chunk && it->second.text.begin == s.begin
                    && it->second.text.end == s.end;
            },
            [&](qint64 transcription) {
                const auto [first, last] = m_notesOfTranscription.equal_range(transcription);
                for (auto it = first; it != last; ++it)
                    marks.mark(it->second, Marks::kTranscript);
            });
    }
}

} // namespace corvane
