#include "core/store/IndexedLibrarySearch.h"

#include "core/model/Note.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreTextIndex.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/util/RawEnum.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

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
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = size_t(text.size());
    scratch.resize(size);
    auto* to = reinterpret_cast<unsigned char*>(scratch.data());
    unsigned char any = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = from[i];
        any |= c;
        to[i] = c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0);
    }
    if (any >= 0x80)
        return QString::fromUtf8(text).toLower().toUtf8().contains(query);
    return memmem(to, size, query.data(), size_t(query.size())) != nullptr;
}

std::optional<QString> optionalText(const sqlite::Query& row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

} // namespace

IndexedLibrarySearch::IndexedLibrarySearch(ModelContext& store)
    : m_store(store)
{
}

IndexedLibrarySearch::~IndexedLibrarySearch() = default;

std::optional<std::unordered_set<qint64>> IndexedLibrarySearch::matches(const QString& lowered)
{
    const std::optional<QString> expression = StoreTextIndex::matchExpression(lowered);
    if (!expression)
        return std::nullopt;
    try {
        return search(lowered, *expression);
    } catch (...) {
        m_db.reset();
        m_checkedSchema.reset();
        throw;
    }
}

std::optional<std::unordered_set<qint64>> IndexedLibrarySearch::search(
    const QString& lowered, const QString& expression)
{
    if (!m_db)
        m_db = m_store.openReaderConnection();
    sqlite::Transaction snapshot(*m_db, "BEGIN");
    qint64 schema = 0;
    {
        sqlite::Query version(*m_db, "PRAGMA schema_version");
        if (version.step())
            schema = version.int64(0);
    }
    if (m_checkedSchema != schema) {
        if (!StoreTextIndex::isDefined(m_db->handle()))
            return std::nullopt;
        sqlite::Query table(*m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Z_NOTEPREVIEW'");
        if (!table.step())
            return std::nullopt;
        m_checkedSchema = schema;
    }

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
        bool match = loweredContains(row.utf8(0), query, scratch) || loweredContains(row.utf8(1), query, scratch);
        if (!match) {
            if (!row.isNull(2)) {
                match = row.utf8(2).contains(query);
            } else if (const std::optional<QString> preview
                = Note::previewText(optionalText(row, 3), row.text(1), row.text(4), optionalText(row, 5))) {
                match = preview->toLower().contains(lowered);
            }
        }
        row.reset();
        if (match)
            found.insert(key);
    }
    snapshot.commit();
    return found;
}

} // namespace corvane
