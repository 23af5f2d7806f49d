#include "core/store/IndexedLibrarySearch.h"

#include "core/model/Note.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreTextIndex.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/AsciiLowering.h"
#include "core/util/RawEnum.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace corvane {

namespace {

// Whether `text` (UTF-8), lower-cased as QString::toLower does, holds the
// lower-cased query, which is ASCII: ASCII text is lowered byte by byte.
bool loweredContains(QByteArrayView text, QByteArrayView query, std::string& scratch)
{
    if (query.isEmpty())
        return true;
    scratch.resize(size_t(text.size()));
    if (!lowerAscii(text.data(), size_t(text.size()), scratch.data()))
        return QString::fromUtf8(text).toLower().toUtf8().contains(query);
    return memmem(scratch.data(), scratch.size(), query.data(), size_t(query.size())) != nullptr;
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

std::optional<std::unordered_set<qint64>> IndexedLibrarySearch::matches(const QString& lowered)
{
    if (lowered.contains(QChar(u'\0')) || lowered.contains(QChar(u'\n')))
        return std::nullopt;
    const std::optional<QString> expression = StoreTextIndex::matchExpression(lowered);
    try {
        return expression ? search(lowered, *expression) : scan(lowered);
    } catch (...) {
        m_db.reset();
        m_checkedSchema.reset();
        throw;
    }
}

void IndexedLibrarySearch::connect()
{
    if (m_db)
        return;
    m_db = m_store.openReaderConnection();
    // A scan reads a transcript only for a note not found yet: the filter
    // runs before the row's text is taken.
    sqlite3_create_function_v2(
        m_db->handle(), "corvane_wanted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
        [](sqlite3_context* context, int, sqlite3_value** argv) {
            const auto& self = *static_cast<const IndexedLibrarySearch*>(sqlite3_user_data(context));
            sqlite3_result_int(context, self.isWanted(sqlite3_value_int64(argv[0])) ? 1 : 0);
        },
        nullptr, nullptr, nullptr);
}

bool IndexedLibrarySearch::isWanted(qint64 transcription) const
{
    if (transcription < 0 || size_t(transcription) >= m_noteOfTranscription.size())
        return false;
    const qint64 note = m_noteOfTranscription[size_t(transcription)];
    return note == kShared || (note > 0 && m_notes[size_t(note)] == kUnfound);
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

std::optional<std::unordered_set<qint64>> IndexedLibrarySearch::search(
    const QString& lowered, const QString& expression)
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

    std::unordered_set<qint64> found;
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

std::optional<std::unordered_set<qint64>> IndexedLibrarySearch::scan(const QString& lowered)
{
    connect();
    sqlite::Transaction snapshot(*m_db, "BEGIN");
    if (!hasTables(false))
        return std::nullopt;
    // One slot per key: keys are handed out in turn from 1, so about one
    // per row; a file with other keys is read the other way.
    const auto slots = [&](const char* sql) -> std::optional<size_t> {
        sqlite::Query bounds(*m_db, sql);
        if (!bounds.step() || bounds.isNull(0))
            return size_t(0);
        if (bounds.int64(0) < 1 || bounds.int64(1) >= kMostKeys)
            return std::nullopt;
        return size_t(bounds.int64(1)) + 1;
    };
    const std::optional<size_t> noteSlots = slots("SELECT MIN(Z_PK), MAX(Z_PK) FROM ZNOTE");
    const std::optional<size_t> transcriptionSlots = slots("SELECT MIN(Z_PK), MAX(Z_PK) FROM ZLOCALTRANSCRIPTION");
    if (!noteSlots || !transcriptionSlots)
        return std::nullopt;
    m_notes.assign(*noteSlots, kGone);
    m_noteOfTranscription.clear();

    const QByteArray query = lowered.toUtf8();
    std::string scratch;
    size_t found = 0;
    size_t unfound = 0;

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
                m_notes[size_t(key)] = kFound;
                ++found;
                continue;
            }
            m_notes[size_t(key)] = kUnfound;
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
            if (row.step()) {
                if (derivedPreviewContains(row, 0, 1, 2, 3, lowered)) {
                    m_notes[size_t(key)] = kFound;
                    ++found;
                    --unfound;
                }
            }
            row.reset();
        }
    }
    // Then the finished transcripts of the notes left, as the merged
    // transcript takes them (the cleaned text when present), in key order.
    std::vector<std::pair<qint64, qint64>> shared; // transcription, note
    if (unfound > 0) {
        m_noteOfTranscription.assign(*transcriptionSlots, 0);
        sqlite::Query recordings(*m_db,
            "SELECT ZTRANSCRIPTION, ZNOTE FROM ZNOTERECORDING WHERE ZTRANSCRIPTION IS NOT NULL AND ZNOTE IS NOT NULL");
        while (recordings.step()) {
            const qint64 transcription = recordings.int64(0);
            const qint64 note = recordings.int64(1);
            if (transcription < 0 || size_t(transcription) >= m_noteOfTranscription.size() || note <= 0
                || size_t(note) >= m_notes.size() || m_notes[size_t(note)] != kUnfound)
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
    if (unfound > 0) {
        static const QString completed = toRaw(TranscriptionStatus::completed);
        static const QString enhanced = toRaw(TranscriptionStatus::enhanced);
        sqlite::Query transcripts(*m_db,
            "SELECT Z_PK, ZTEXT, ZCLEANEDTEXT FROM ZLOCALTRANSCRIPTION WHERE corvane_wanted(Z_PK) "
            "AND ZSTATUSRAW IN (?1, ?2)");
        transcripts.bindText(1, completed);
        transcripts.bindText(2, enhanced);
        while (unfound > 0 && transcripts.step()) {
            const qint64 transcription = transcripts.int64(0);
            if (transcripts.utf8(1).isEmpty()
                || !loweredContains(transcripts.isNull(2) ? transcripts.utf8(1) : transcripts.utf8(2), query, scratch))
                continue;
            const qint64 owner = m_noteOfTranscription[size_t(transcription)];
            const auto mark = [&](qint64 note) {
                if (m_notes[size_t(note)] == kUnfound) {
                    m_notes[size_t(note)] = kFound;
                    ++found;
                    --unfound;
                }
            };
            if (owner != kShared) {
                mark(owner);
                continue;
            }
            for (auto it = std::lower_bound(shared.begin(), shared.end(), std::pair(transcription, qint64(0)));
                 it != shared.end() && it->first == transcription; ++it)
                mark(it->second);
        }
    }
    snapshot.commit();

    std::unordered_set<qint64> keys;
    keys.reserve(found);
    for (size_t key = 0; key < m_notes.size() && keys.size() < found; ++key) {
        if (m_notes[key] == kFound)
            keys.insert(qint64(key));
    }
    return keys;
}

} // namespace corvane
