#include "core/store/IndexedLibrarySearch.h"

#include "core/model/Note.h"
#include "core/store/ByteSearch.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreTextIndex.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/AsciiLowering.h"
#include "core/util/RawEnum.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

#include <sqlite3.h>

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <unordered_set>

namespace corvane {

namespace {

bool isAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `text` (UTF-8), lower-cased as QString::toLower does, holds the
// lower-cased query: ASCII text is lowered byte by byte, and for an ASCII
// query not even copied.
bool loweredContains(QByteArrayView text, QByteArrayView query, std::string& scratch)
{
    if (query.isEmpty())
        return true;
    if (isAscii(query)) {
        switch (findLoweredAscii(text.data(), size_t(text.size()), query.data(), size_t(query.size()))) {
        case LoweredMatch::found:
            return true;
        case LoweredMatch::absent:
            return false;
        case LoweredMatch::beyondAscii:
            return QString::fromUtf8(text).toLower().toUtf8().contains(query);
        }
    }
    scratch.resize(size_t(text.size()));
    if (!lowerAscii(text.data(), size_t(text.size()), scratch.data()))
        return QString::fromUtf8(text).toLower().toUtf8().contains(query);
    return findBytes(scratch.data(), scratch.size(), query.data(), size_t(query.size())) != nullptr;
}

std::optional<QString> optionalText(const sqlite::Query& row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

// For a note with no preview kept: whether the preview it shows, derived
// from its columns (Markdown, notes, transcription text, summary), holds
// the lower-cased query.
bool derivedPreviewContains(
    const sqlite::Query& row, int markdown, int notes, int transcription, int summary, const QString& lowered)
{
    const std::optional<QString> preview = Note::previewText(
        optionalText(row, markdown), row.text(notes), row.text(transcription), optionalText(row, summary));
    return preview && preview->toLower().contains(lowered);
}

} // namespace

IndexedLibrarySearch::IndexedLibrarySearch(ModelContext& store)
    : m_store(store)
{
}

IndexedLibrarySearch::~IndexedLibrarySearch() = default;

std::optional<NoteKeySet> IndexedLibrarySearch::matches(const QString& lowered)
{
    if (lowered.contains(QChar(u'\0')) || lowered.contains(QChar(u'\n')))
        return std::nullopt;
    const std::optional<QString> expression = StoreTextIndex::matchExpression(lowered);
    try {
        return expression ? search(lowered, *expression) : scan(lowered);
    } catch (...) {
        m_db.reset();
        m_transcriptDb.reset();
        m_checkedSchema.reset();
        throw;
    }
}

void IndexedLibrarySearch::connect(bool withTranscriptReader)
{
    // A scan reads a transcript only for a note not found yet: the filter
    // runs before the row's text is taken.
    const auto addFilter = [this](sqlite::Connection& db) {
        sqlite3_create_function_v2(
            db.handle(), "corvane_wanted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
            [](sqlite3_context* context, int, sqlite3_value** argv) {
                auto& self = *static_cast<IndexedLibrarySearch*>(sqlite3_user_data(context));
                if (self.m_stop.load(std::memory_order_relaxed))
                    sqlite3_result_error(context, "stopped", -1);
                else
                    sqlite3_result_int(context, self.isWanted(sqlite3_value_int64(argv[0])) ? 1 : 0);
            },
            nullptr, nullptr, nullptr);
    };
    if (!m_db) {
        m_db = m_store.openReaderConnection();
        addFilter(*m_db);
    }
    if (withTranscriptReader && !m_transcriptDb) {
        m_transcriptDb = m_store.openReaderConnection();
        addFilter(*m_transcriptDb);
    }
}

bool IndexedLibrarySearch::isWantedNote(qint64 note)
{
    if (note <= 0 || size_t(note) >= m_notes.size())
        return false;
    const unsigned char state = std::atomic_ref(m_notes[size_t(note)]).load(std::memory_order_relaxed);
    return state == kUnfound || (state == kGone && !m_notesDone.load(std::memory_order_acquire));
}

bool IndexedLibrarySearch::isWanted(qint64 transcription)
{
    if (transcription < 0 || size_t(transcription) >= m_noteOfTranscription.size())
        return false;
    const qint64 note = m_noteOfTranscription[size_t(transcription)];
    return note == kShared || isWantedNote(note);
}

void IndexedLibrarySearch::setNote(size_t key, unsigned char state)
{
    std::atomic_ref(m_notes[key]).store(state, std::memory_order_relaxed);
}

void IndexedLibrarySearch::stopTranscripts()
{
    m_stop.store(true);
    sqlite3_interrupt(m_transcriptDb->handle());
}

bool IndexedLibrarySearch::hasTables(bool narrowing)
{
    const qint64 schema = m_db->schemaVersion();
    if (m_checkedSchema != schema) {
        sqlite::Query table(*m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Z_NOTEPREVIEW'");
        m_hasPreviews = table.step();
        m_hasIndex = StoreTextIndex::isDefined(m_db->handle());
        m_checkedSchema = schema;
    }
    return m_hasPreviews && (m_hasIndex || !narrowing);
}

std::optional<NoteKeySet> IndexedLibrarySearch::search(const QString& lowered, const QString& expression)
{
    connect();
    sqlite::Transaction snapshot(*m_db, "BEGIN");
    if (!hasTables(true))
        return std::nullopt;

    static const QByteArray completed = toRaw(TranscriptionStatus::completed).toUtf8();
    static const QByteArray enhanced = toRaw(TranscriptionStatus::enhanced).toUtf8();
    const QByteArray query = lowered.toUtf8();
    std::string scratch;

    // Notes one of whose finished transcripts holds the query, deleted ones
    // too: as the merged transcript takes them, the cleaned text when
    // present.
    std::unordered_set<qint64> byTranscript;
    {
        sqlite::Query transcripts(*m_db,
            "SELECT r.ZNOTE, t.ZTEXT, t.ZCLEANEDTEXT, t.ZSTATUSRAW FROM ZNOTERECORDING r "
            "JOIN ZLOCALTRANSCRIPTION t ON t.Z_PK = r.ZTRANSCRIPTION WHERE r.ZNOTE IS NOT NULL AND r.ZTRANSCRIPTION IN "
            "("
            "SELECT rowid FROM Z_TRANSCRIPTIONSEARCH WHERE Z_TRANSCRIPTIONSEARCH MATCH ?1 "
            "UNION SELECT Z_PK FROM Z_PENDINGTRANSCRIPTIONSEARCH)");
        transcripts.bindText(1, expression);
        while (transcripts.step()) {
            const QByteArrayView status = transcripts.utf8(3);
            if ((status != QByteArrayView(completed) && status != QByteArrayView(enhanced))
                || transcripts.utf8(1).isEmpty() || byTranscript.contains(transcripts.int64(0)))
                continue;
            if (loweredContains(transcripts.isNull(2) ? transcripts.utf8(1) : transcripts.utf8(2), query, scratch))
                byTranscript.insert(transcripts.int64(0));
        }
    }

    // Notes whose own text may hold it: those the index names or has not
    // taken in yet, and those whose kept preview holds it or that have none
    // kept (keys and versions come from the version's index, not the rows).
    std::unordered_set<qint64> own;
    {
        sqlite::Query previews(*m_db,
            "SELECT n.Z_PK, p.Z_PK IS NULL FROM ZNOTE n LEFT JOIN Z_NOTEPREVIEW p "
            "ON p.Z_PK = n.Z_PK AND p.Z_OPT IS n.Z_OPT WHERE p.Z_PK IS NULL OR instr(p.ZTEXT, ?1) > 0");
        previews.bindText(1, lowered);
        size_t unkept = 0;
        while (previews.step()) {
            if (previews.int64(1) != 0 && ++unkept > kUnkeptLimit)
                return std::nullopt;
            own.insert(previews.int64(0));
        }
        sqlite::Query indexed(*m_db,
            "SELECT rowid FROM Z_NOTESEARCH WHERE Z_NOTESEARCH MATCH ?1 UNION SELECT Z_PK FROM Z_PENDINGNOTESEARCH");
        indexed.bindText(1, expression);
        while (indexed.step())
            own.insert(indexed.int64(0));
    }

    NoteKeySet found;
    sqlite::Query live(*m_db, "SELECT 1 FROM ZNOTE WHERE Z_PK = ? AND ZDELETEDAT IS NULL");
    for (const qint64 key : byTranscript) {
        live.bindInt(1, key);
        if (live.step())
            found.insert(key);
        live.reset();
    }
    sqlite::Query row(*m_db,
        QByteArray("SELECT ZTITLE, ZUSERNOTES, ") + StorePreviewText::currentPreviewSql()
            + ", ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT, ZSUMMARY FROM ZNOTE WHERE Z_PK = ? AND ZDELETEDAT IS NULL");
    for (const qint64 key : own) {
        if (byTranscript.contains(key))
            continue;
        row.bindInt(1, key);
        if (!row.step()) {
            row.reset();
            continue; // deleted
        }
        const bool match = loweredContains(row.utf8(0), query, scratch) || loweredContains(row.utf8(1), query, scratch)
            || (row.isNull(2) ? derivedPreviewContains(row, 3, 1, 4, 5, lowered) : row.utf8(2).contains(query));
        row.reset();
        if (match)
            found.insert(key);
    }
    snapshot.commit();
    return found;
}

namespace {

// One slot per key: keys are handed out in turn from 1, so about one per
// row; a file with other keys is read the other way (none).
std::optional<size_t> keySlots(sqlite::Connection& db, const QByteArray& table, qint64 mostKeys)
{
    const auto keys = sqlite::keyRange(db, table);
    if (!keys)
        return size_t(0);
    if (keys->first < 1 || keys->second >= mostKeys)
        return std::nullopt;
    return size_t(keys->second) + 1;
}

} // namespace

std::optional<NoteKeySet> IndexedLibrarySearch::scan(const QString& lowered)
{
    connect(true);
    bool raced = false;
    std::optional<NoteKeySet> found = scan(lowered, true, raced);
    // Another program wrote between the two connections' reads: one
    // connection reads both, from one snapshot.
    if (raced)
        found = scan(lowered, false, raced);
    return found;
}

std::optional<NoteKeySet> IndexedLibrarySearch::scan(const QString& lowered, bool together, bool& raced)
{
    raced = false;
    sqlite::Transaction snapshot(*m_db, "BEGIN");
    if (!hasTables(false))
        return std::nullopt;
    // Read within the snapshot; read again after both passes, a change
    // shows a commit of another connection since it began, and so one that
    // the transcripts' reader may have seen while this one did not.
    const qint64 version = m_db->dataVersion();
    const std::optional<size_t> noteSlots = keySlots(*m_db, "ZNOTE", kMostKeys);
    if (!noteSlots)
        return std::nullopt;
    m_notes.assign(*noteSlots, kGone);
    m_hits.assign(*noteSlots, 0);
    m_notesDone.store(false);
    m_stop.store(false);

    const QByteArray query = lowered.toUtf8();
    std::string scratch;
    size_t unfound = 0;

    // The transcripts on their own connection while the notes are read
    // here; it is stopped and waited for on every way out.
    std::future<bool> transcripts;
    const auto finishTranscripts = qScopeGuard([&] {
        if (transcripts.valid()) {
            stopTranscripts();
            transcripts.wait();
        }
    });
    if (together) {
        transcripts = std::async(std::launch::async, [this, &query] {
            sqlite::Transaction read(*m_transcriptDb, "BEGIN");
            const bool ok = readTranscripts(*m_transcriptDb, query);
            read.commit();
            return ok;
        });
    }

    // The cheap texts first: title, notes and the kept preview, already
    // lower-cased. Both tables are read in key order and met here, which
    // costs less than a look-up of each note's preview.
    std::vector<qint64> unkept;
    {
        sqlite::Query notes(
            *m_db, "SELECT Z_PK, Z_OPT, ZTITLE, ZUSERNOTES FROM ZNOTE WHERE ZDELETEDAT IS NULL ORDER BY Z_PK");
        sqlite::Query previews(*m_db, "SELECT Z_PK, Z_OPT, ZTEXT FROM Z_NOTEPREVIEW ORDER BY Z_PK");
        bool morePreviews = previews.step();
        while (notes.step()) {
            const qint64 key = notes.int64(0);
            while (morePreviews && previews.int64(0) < key)
                morePreviews = previews.step();
            const bool kept = morePreviews && previews.int64(0) == key && previews.isNull(1) == notes.isNull(1)
                && previews.int64(1) == notes.int64(1);
            if ((kept && previews.utf8(2).contains(query)) || loweredContains(notes.utf8(2), query, scratch)
                || loweredContains(notes.utf8(3), query, scratch)) {
                setNote(size_t(key), kFound);
                continue;
            }
            setNote(size_t(key), kUnfound);
            ++unfound;
            if (!kept && unkept.size() == kUnkeptLimit)
                return std::nullopt;
            if (!kept)
                unkept.push_back(key);
        }
    }
    // The previews not kept yet, derived as the note shows them.
    if (!unkept.empty()) {
        sqlite::Query row(
            *m_db, "SELECT ZUSERNOTESMARKDOWN, ZUSERNOTES, ZTRANSCRIPTIONTEXT, ZSUMMARY FROM ZNOTE WHERE Z_PK = ?");
        for (const qint64 key : unkept) {
            row.bindInt(1, key);
            if (row.step() && derivedPreviewContains(row, 0, 1, 2, 3, lowered)) {
                setNote(size_t(key), kFound);
                --unfound;
            }
            row.reset();
        }
    }
    m_notesDone.store(true, std::memory_order_release);

    if (together) {
        if (unfound == 0) {
            // Nothing left for a transcript to find.
            stopTranscripts();
            transcripts.wait();
            transcripts = {};
        } else if (!transcripts.get()) {
            return std::nullopt;
        }
    } else if (unfound > 0 && !readTranscripts(*m_db, query)) {
        return std::nullopt;
    }
    snapshot.commit();
    if (together && m_db->dataVersion() != version) {
        raced = true;
        return std::nullopt;
    }

    NoteKeySet keys;
    keys.reserveUpTo(qint64(m_notes.size()) - 1);
    for (size_t key = 0; key < m_notes.size(); ++key) {
        if (m_notes[key] == kFound || (m_notes[key] == kUnfound && m_hits[key]))
            keys.insert(qint64(key));
    }
    return keys;
}

bool IndexedLibrarySearch::readTranscripts(sqlite::Connection& db, const QByteArray& query)
{
    const std::optional<size_t> transcriptionSlots = keySlots(db, "ZLOCALTRANSCRIPTION", kMostKeys);
    if (!transcriptionSlots)
        return false;
    const auto stopped = [this] { return m_stop.load(std::memory_order_relaxed); };

    // Which note each transcription is of, for the notes still looked for,
    // as the merged transcript takes them.
    std::vector<std::pair<qint64, qint64>> shared; // transcription, note
    m_noteOfTranscription.assign(*transcriptionSlots, 0);
    {
        sqlite::Query recordings(db,
            "SELECT ZTRANSCRIPTION, ZNOTE FROM ZNOTERECORDING WHERE ZTRANSCRIPTION IS NOT NULL AND ZNOTE IS NOT NULL");
        while (!stopped() && recordings.step()) {
            const qint64 transcription = recordings.int64(0);
            const qint64 note = recordings.int64(1);
            if (transcription < 0 || size_t(transcription) >= m_noteOfTranscription.size() || !isWantedNote(note))
                continue;
            qint64& owner = m_noteOfTranscription[size_t(transcription)];
            if (owner != 0 && owner != note) {
                if (owner != kShared)
                    shared.emplace_back(transcription, owner);
                shared.emplace_back(transcription, note);
                owner = kShared;
            } else {
                owner = note;
            }
        }
        std::sort(shared.begin(), shared.end());
    }

    // Their finished transcripts (the cleaned text when present), in key
    // order.
    static const QString completed = toRaw(TranscriptionStatus::completed);
    static const QString enhanced = toRaw(TranscriptionStatus::enhanced);
    sqlite::Query transcripts(db,
        "SELECT Z_PK, ZTEXT, ZCLEANEDTEXT FROM ZLOCALTRANSCRIPTION WHERE corvane_wanted(Z_PK) "
        "AND ZSTATUSRAW IN (?1, ?2)");
    transcripts.bindText(1, completed);
    transcripts.bindText(2, enhanced);
    std::string scratch;
    while (!stopped() && transcripts.step()) {
        const qint64 transcription = transcripts.int64(0);
        if (transcripts.utf8(1).isEmpty()
            || !loweredContains(transcripts.isNull(2) ? transcripts.utf8(1) : transcripts.utf8(2), query, scratch))
            continue;
        const qint64 owner = m_noteOfTranscription[size_t(transcription)];
        if (owner != kShared) {
            m_hits[size_t(owner)] = 1;
            continue;
        }
        for (auto it = std::lower_bound(shared.begin(), shared.end(), std::pair(transcription, qint64(0)));
             it != shared.end() && it->first == transcription; ++it)
            m_hits[size_t(it->second)] = 1;
    }
    return true;
}

} // namespace corvane
