#include "core/store/StoreTextIndex.h"

#include "core/store/StoreFileSqlite.h"
#include "core/store/StoreSchemaRepair.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <array>

namespace corvane {

namespace {

struct Definition {
    const char* type;
    const char* name;
    const char* sql;
};

// Stored as written: `ensure` compares the file's text with these, so any
// change here makes every file build its index again. The index keeps only
// which rows hold a trigram, not where: with positions it was twice the size
// of the text it indexes and a bulk save a third slower, and every candidate
// is checked against its text anyway.
constexpr std::array<Definition, 8> kDefinitions { {
    { "table", "Z_NOTESEARCH",
        "CREATE VIRTUAL TABLE Z_NOTESEARCH USING fts5(title, notes, markdown, transcript, content='', "
        "tokenize='trigram', detail=none)" },
    { "table", "Z_TRANSCRIPTIONSEARCH",
        "CREATE VIRTUAL TABLE Z_TRANSCRIPTIONSEARCH USING fts5(text, content='', tokenize='trigram', detail=none)" },
    // A contentless index forgets a row only when given the exact values it
    // took, which these triggers replay from the old row.
    { "trigger", "Z_NOTESEARCH_INSERT",
        "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
        "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
        "VALUES (new.Z_PK, new.ZTITLE, new.ZUSERNOTES, new.ZUSERNOTESMARKDOWN, new.ZTRANSCRIPTIONTEXT); END" },
    { "trigger", "Z_NOTESEARCH_DELETE",
        "CREATE TRIGGER Z_NOTESEARCH_DELETE AFTER DELETE ON ZNOTE BEGIN "
        "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title, notes, markdown, transcript) "
        "VALUES ('delete', old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT); "
        "END" },
    { "trigger", "Z_NOTESEARCH_UPDATE",
        "CREATE TRIGGER Z_NOTESEARCH_UPDATE AFTER UPDATE OF ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, "
        "ZTRANSCRIPTIONTEXT ON ZNOTE WHEN old.ZTITLE IS NOT new.ZTITLE OR old.ZUSERNOTES IS NOT new.ZUSERNOTES "
        "OR old.ZUSERNOTESMARKDOWN IS NOT new.ZUSERNOTESMARKDOWN "
        "OR old.ZTRANSCRIPTIONTEXT IS NOT new.ZTRANSCRIPTIONTEXT BEGIN "
        "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title, notes, markdown, transcript) "
        "VALUES ('delete', old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT); "
        "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
        "VALUES (new.Z_PK, new.ZTITLE, new.ZUSERNOTES, new.ZUSERNOTESMARKDOWN, new.ZTRANSCRIPTIONTEXT); END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_INSERT",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT AFTER INSERT ON ZLOCALTRANSCRIPTION BEGIN "
        "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) VALUES (new.Z_PK, coalesce(new.ZCLEANEDTEXT, new.ZTEXT)); "
        "END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_DELETE",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_DELETE AFTER DELETE ON ZLOCALTRANSCRIPTION BEGIN "
        "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH, rowid, text) "
        "VALUES ('delete', old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT)); END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_UPDATE",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_UPDATE AFTER UPDATE OF ZTEXT, ZCLEANEDTEXT ON ZLOCALTRANSCRIPTION "
        "WHEN coalesce(old.ZCLEANEDTEXT, old.ZTEXT) IS NOT coalesce(new.ZCLEANEDTEXT, new.ZTEXT) BEGIN "
        "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH, rowid, text) "
        "VALUES ('delete', old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT)); "
        "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) VALUES (new.Z_PK, coalesce(new.ZCLEANEDTEXT, new.ZTEXT)); "
        "END" },
} };

constexpr const char* kFill[] = {
    "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
    "SELECT Z_PK, ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT FROM ZNOTE",
    "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) SELECT Z_PK, coalesce(ZCLEANEDTEXT, ZTEXT) FROM "
    "ZLOCALTRANSCRIPTION",
    // One segment per index reads fastest.
    "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH) VALUES ('optimize')",
    "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH) VALUES ('optimize')",
};

// What a full-text table leaves behind when its own entry is gone.
constexpr const char* kShadowSuffixes[] = { "_data", "_idx", "_content", "_docsize", "_config" };

void execute(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return;
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(error);
    throw RepairError(RepairError::Kind::execute, message);
}

bool hasTables(sqlite3* db, std::initializer_list<const char*> tables)
{
    for (const char* table : tables) {
        StoreFileStatement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        if (!query.isPrepared())
            throw RepairError(RepairError::Kind::execute, QString::fromUtf8(sqlite3_errmsg(db)));
        query.bindText(1, QString::fromLatin1(table));
        if (!query.stepRow())
            return false;
    }
    return true;
}

// Whether reading a term works: it touches the index's structure and its
// shadow tables.
bool answers(sqlite3* db)
{
    for (const char* table : { "Z_NOTESEARCH", "Z_TRANSCRIPTIONSEARCH" }) {
        const QByteArray sql = QByteArray("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH 'the' LIMIT 1";
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
    }
    return true;
}

bool succeeds(sqlite3* db, const QByteArray& sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Drops a full-text table and what it leaves behind. One whose shadow tables
// were damaged cannot even be opened to be dropped: it gets the records of
// a new empty table first.
void dropTable(sqlite3* db, const Definition& definition)
{
    const QByteArray name = definition.name;
    if (!succeeds(db, "DROP TABLE IF EXISTS " + name)) {
        const QByteArray fresh = "Z_FRESHSEARCH";
        QByteArray create = definition.sql;
        create.replace("CREATE VIRTUAL TABLE " + name, "CREATE VIRTUAL TABLE temp." + fresh);
        execute(db, "DROP TABLE IF EXISTS temp." + fresh);
        execute(db, create);
        for (const char* shadow : { "_data", "_config" }) {
            succeeds(db, "DELETE FROM main." + name + shadow);
            succeeds(db, "INSERT INTO main." + name + shadow + " SELECT * FROM temp." + fresh + shadow);
        }
        execute(db, "DROP TABLE temp." + fresh);
        execute(db, "DROP TABLE IF EXISTS " + name);
    }
    for (const char* suffix : kShadowSuffixes)
        execute(db, "DROP TABLE IF EXISTS " + name + suffix);
}

void build(sqlite3* db)
{
    execute(db, "BEGIN IMMEDIATE");
    try {
        for (const Definition& definition : kDefinitions) {
            if (QByteArray(definition.type) == "trigger")
                execute(db, QByteArray("DROP TRIGGER IF EXISTS ") + definition.name);
        }
        for (const Definition& definition : kDefinitions) {
            if (QByteArray(definition.type) == "table")
                dropTable(db, definition);
        }
        for (const Definition& definition : kDefinitions) {
            if (QByteArray(definition.type) == "table")
                execute(db, definition.sql);
        }
        for (const char* sql : kFill)
            execute(db, sql);
        // Triggers last: the fill above took every row as it stands.
        for (const Definition& definition : kDefinitions) {
            if (QByteArray(definition.type) == "trigger")
                execute(db, definition.sql);
        }
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

void StoreTextIndex::ensure(sqlite3* db)
{
    if (!isInOrder(db))
        build(db);
}

bool StoreTextIndex::isInOrder(sqlite3* db)
{
    return !hasTables(db, { "ZNOTE", "ZLOCALTRANSCRIPTION", "ZNOTERECORDING" }) || (isDefined(db) && answers(db));
}

bool StoreTextIndex::isDefined(sqlite3* db)
{
    for (const Definition& definition : kDefinitions) {
        StoreFileStatement query(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
        if (!query.isPrepared())
            return false;
        query.bindText(1, QString::fromLatin1(definition.type));
        query.bindText(2, QString::fromLatin1(definition.name));
        if (!query.stepRow() || query.columnText(0) != QString::fromLatin1(definition.sql))
            return false;
    }
    return true;
}

std::optional<QString> StoreTextIndex::matchExpression(const QString& lowered)
{
    QString text = lowered;
    // "İ" lowers to "i" and a combining dot, but the index does not fold it
    // to "i": a query's last "i" may be the first half of it.
    if (text.endsWith(u'i'))
        text.chop(1);
    if (text.size() < 3)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\n' || c == u'\0')
            return std::nullopt;
    }
    // Every trigram of the query, each anywhere in the row: an index without
    // positions cannot ask for them in a row, so it finds more notes than
    // hold the text, never fewer.
    QStringList terms;
    QSet<QString> seen;
    for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
        const QString trigram = text.mid(i, 3);
        if (!seen.contains(trigram)) {
            seen.insert(trigram);
            terms.append(u'"' + QString(trigram).replace(u'"', QStringLiteral("\"\"")) + u'"');
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

const char* StoreTextIndex::candidateNotesSql()
{
    return "SELECT Z_PK FROM ZNOTE WHERE ZDELETEDAT IS NULL AND Z_PK IN ("
           "SELECT rowid FROM Z_NOTESEARCH WHERE Z_NOTESEARCH MATCH ?1 "
           "UNION SELECT ZNOTE FROM ZNOTERECORDING WHERE ZTRANSCRIPTION IN "
           "(SELECT rowid FROM Z_TRANSCRIPTIONSEARCH WHERE Z_TRANSCRIPTIONSEARCH MATCH ?1)) "
           "ORDER BY ZUPDATEDAT DESC, Z_PK";
}

} // namespace corvane
