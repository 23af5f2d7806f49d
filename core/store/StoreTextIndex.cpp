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
//
// Indexing a note's text costs some twenty times what saving it does, so
// the triggers only note what the index must take in or forget, in plain
// tables, and `indexPending` does it after the save; until then a search
// takes every pending row as a candidate. A row is either indexed with
// exactly its stored values or pending. A contentless index forgets a row
// only when given the values it took: a trigger keeps them from the old row
// of an indexed one that changes or goes, and they are forgotten before any
// pending row is indexed, so a row's old values always leave before its new
// ones come. (A trigger that wrote the index itself would make SQLite
// journal every statement firing it, row after row of a bulk save.)
//
// The insert triggers look for the pending row in their WHEN: an INSERT …
// SELECT that reads the table it writes fills a temporary table first, a
// new one each time the trigger fired, a quarter of a bulk save's work. The
// look stays because the save's OR FAIL overrides the trigger's OR IGNORE.
constexpr std::array<Definition, 12> kDefinitions { {
    { "table", "Z_NOTESEARCH",
        "CREATE VIRTUAL TABLE Z_NOTESEARCH USING fts5(title, notes, markdown, transcript, content='', "
        "tokenize='trigram', detail=none)" },
    { "table", "Z_TRANSCRIPTIONSEARCH",
        "CREATE VIRTUAL TABLE Z_TRANSCRIPTIONSEARCH USING fts5(text, content='', tokenize='trigram', detail=none)" },
    { "table", "Z_PENDINGNOTESEARCH", "CREATE TABLE Z_PENDINGNOTESEARCH (Z_PK INTEGER PRIMARY KEY)" },
    { "table", "Z_PENDINGTRANSCRIPTIONSEARCH", "CREATE TABLE Z_PENDINGTRANSCRIPTIONSEARCH (Z_PK INTEGER PRIMARY KEY)" },
    { "table", "Z_FORGOTTENNOTESEARCH",
        "CREATE TABLE Z_FORGOTTENNOTESEARCH (Z_PK INTEGER PRIMARY KEY, title, notes, markdown, transcript)" },
    { "table", "Z_FORGOTTENTRANSCRIPTIONSEARCH",
        "CREATE TABLE Z_FORGOTTENTRANSCRIPTIONSEARCH (Z_PK INTEGER PRIMARY KEY, text)" },
    { "trigger", "Z_NOTESEARCH_INSERT",
        "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE "
        "WHEN NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = new.Z_PK) BEGIN "
        "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) VALUES (new.Z_PK); END" },
    { "trigger", "Z_NOTESEARCH_DELETE",
        "CREATE TRIGGER Z_NOTESEARCH_DELETE AFTER DELETE ON ZNOTE BEGIN "
        "INSERT OR IGNORE INTO Z_FORGOTTENNOTESEARCH(Z_PK, title, notes, markdown, transcript) "
        "SELECT old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = old.Z_PK) "
        "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENNOTESEARCH WHERE Z_PK = old.Z_PK); "
        "DELETE FROM Z_PENDINGNOTESEARCH WHERE Z_PK = old.Z_PK; END" },
    { "trigger", "Z_NOTESEARCH_UPDATE",
        "CREATE TRIGGER Z_NOTESEARCH_UPDATE AFTER UPDATE OF ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, "
        "ZTRANSCRIPTIONTEXT ON ZNOTE WHEN old.ZTITLE IS NOT new.ZTITLE OR old.ZUSERNOTES IS NOT new.ZUSERNOTES "
        "OR old.ZUSERNOTESMARKDOWN IS NOT new.ZUSERNOTESMARKDOWN "
        "OR old.ZTRANSCRIPTIONTEXT IS NOT new.ZTRANSCRIPTIONTEXT BEGIN "
        "INSERT OR IGNORE INTO Z_FORGOTTENNOTESEARCH(Z_PK, title, notes, markdown, transcript) "
        "SELECT old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = old.Z_PK) "
        "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENNOTESEARCH WHERE Z_PK = old.Z_PK); "
        "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) SELECT new.Z_PK "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = new.Z_PK); END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_INSERT",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT AFTER INSERT ON ZLOCALTRANSCRIPTION "
        "WHEN NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = new.Z_PK) BEGIN "
        "INSERT OR IGNORE INTO Z_PENDINGTRANSCRIPTIONSEARCH(Z_PK) VALUES (new.Z_PK); END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_DELETE",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_DELETE AFTER DELETE ON ZLOCALTRANSCRIPTION BEGIN "
        "INSERT OR IGNORE INTO Z_FORGOTTENTRANSCRIPTIONSEARCH(Z_PK, text) "
        "SELECT old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT) "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = old.Z_PK) "
        "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENTRANSCRIPTIONSEARCH WHERE Z_PK = old.Z_PK); "
        "DELETE FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = old.Z_PK; END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_UPDATE",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_UPDATE AFTER UPDATE OF ZTEXT, ZCLEANEDTEXT ON ZLOCALTRANSCRIPTION "
        "WHEN coalesce(old.ZCLEANEDTEXT, old.ZTEXT) IS NOT coalesce(new.ZCLEANEDTEXT, new.ZTEXT) BEGIN "
        "INSERT OR IGNORE INTO Z_FORGOTTENTRANSCRIPTIONSEARCH(Z_PK, text) "
        "SELECT old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT) "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = old.Z_PK) "
        "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENTRANSCRIPTIONSEARCH WHERE Z_PK = old.Z_PK); "
        "INSERT OR IGNORE INTO Z_PENDINGTRANSCRIPTIONSEARCH(Z_PK) SELECT new.Z_PK "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = new.Z_PK); END" },
} };

// The insert triggers of the previous build, which marked rows pending
// exactly as these do: a file that has them only changes those two.
constexpr std::array<Definition, 2> kPreviousInsertTriggers { {
    { "trigger", "Z_NOTESEARCH_INSERT",
        "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
        "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) SELECT new.Z_PK "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = new.Z_PK); END" },
    { "trigger", "Z_TRANSCRIPTIONSEARCH_INSERT",
        "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT AFTER INSERT ON ZLOCALTRANSCRIPTION BEGIN "
        "INSERT OR IGNORE INTO Z_PENDINGTRANSCRIPTIONSEARCH(Z_PK) SELECT new.Z_PK "
        "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = new.Z_PK); END" },
} };

// The triggers of files whose index took each row's text inside its save:
// their index holds every row exactly, so such a file only changes triggers.
constexpr std::array<Definition, 6> kIndexingTriggers { {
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

// Forgets the kept values of up to ?1 rows, then, once none are left to
// forget, takes up to ?1 pending rows' text into the index, lowest keys
// first; per table, in one write transaction. Every second statement counts
// the rows done.
constexpr const char* kIndexPending[] = {
    "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title, notes, markdown, transcript) "
    "SELECT 'delete', Z_PK, title, notes, markdown, transcript FROM Z_FORGOTTENNOTESEARCH ORDER BY Z_PK LIMIT ?1",
    "DELETE FROM Z_FORGOTTENNOTESEARCH WHERE Z_PK IN "
    "(SELECT Z_PK FROM Z_FORGOTTENNOTESEARCH ORDER BY Z_PK LIMIT ?1)",
    "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
    "SELECT Z_PK, ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, ZTRANSCRIPTIONTEXT FROM ZNOTE "
    "WHERE Z_PK IN (SELECT Z_PK FROM Z_PENDINGNOTESEARCH ORDER BY Z_PK LIMIT ?1) "
    "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENNOTESEARCH)",
    "DELETE FROM Z_PENDINGNOTESEARCH WHERE Z_PK IN (SELECT Z_PK FROM Z_PENDINGNOTESEARCH ORDER BY Z_PK LIMIT ?1) "
    "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENNOTESEARCH)",
    "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH, rowid, text) "
    "SELECT 'delete', Z_PK, text FROM Z_FORGOTTENTRANSCRIPTIONSEARCH ORDER BY Z_PK LIMIT ?1",
    "DELETE FROM Z_FORGOTTENTRANSCRIPTIONSEARCH WHERE Z_PK IN "
    "(SELECT Z_PK FROM Z_FORGOTTENTRANSCRIPTIONSEARCH ORDER BY Z_PK LIMIT ?1)",
    "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) SELECT Z_PK, coalesce(ZCLEANEDTEXT, ZTEXT) "
    "FROM ZLOCALTRANSCRIPTION "
    "WHERE Z_PK IN (SELECT Z_PK FROM Z_PENDINGTRANSCRIPTIONSEARCH ORDER BY Z_PK LIMIT ?1) "
    "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENTRANSCRIPTIONSEARCH)",
    "DELETE FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK IN "
    "(SELECT Z_PK FROM Z_PENDINGTRANSCRIPTIONSEARCH ORDER BY Z_PK LIMIT ?1) "
    "AND NOT EXISTS (SELECT 1 FROM Z_FORGOTTENTRANSCRIPTIONSEARCH)",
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

bool hasDefinition(sqlite3* db, const Definition& definition)
{
    StoreFileStatement query(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
    if (!query.isPrepared())
        return false;
    query.bindText(1, QString::fromLatin1(definition.type));
    query.bindText(2, QString::fromLatin1(definition.name));
    return query.stepRow() && query.columnText(0) == QString::fromLatin1(definition.sql);
}

// A file whose triggers still index each row inside its save: its index is
// exact, so it keeps it and gets the pending tables and the triggers that
// fill them, instead of indexing every note again.
bool isIndexingInsideSaves(sqlite3* db)
{
    for (const char* table : { "Z_NOTESEARCH", "Z_TRANSCRIPTIONSEARCH" }) {
        for (const Definition& definition : kDefinitions) {
            if (QByteArray(definition.name) == table && !hasDefinition(db, definition))
                return false;
        }
    }
    for (const Definition& definition : kIndexingTriggers) {
        if (!hasDefinition(db, definition))
            return false;
    }
    return answers(db);
}

// The definition of `definitions` named `name`, or none.
template <size_t N> const Definition* named(const std::array<Definition, N>& definitions, const char* name)
{
    for (const Definition& d : definitions) {
        if (qstrcmp(d.name, name) == 0)
            return &d;
    }
    return nullptr;
}

bool isPreviousInsertTrigger(const Definition& definition)
{
    return named(kPreviousInsertTriggers, definition.name) != nullptr;
}

// A file of the previous build: everything in order but the insert
// triggers, which are the previous ones.
bool hasPreviousInsertTriggers(sqlite3* db)
{
    for (const Definition& definition : kDefinitions) {
        if (!isPreviousInsertTrigger(definition) && !hasDefinition(db, definition))
            return false;
    }
    for (const Definition& previous : kPreviousInsertTriggers) {
        if (!hasDefinition(db, previous))
            return false;
    }
    return answers(db);
}

// Runs `steps` in one write transaction, undone whole when one throws.
template <typename Steps> void inWriteTransaction(sqlite3* db, Steps&& steps)
{
    execute(db, "BEGIN IMMEDIATE");
    try {
        steps();
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void createTriggers(sqlite3* db)
{
    for (const Definition& definition : kDefinitions) {
        if (QByteArray(definition.type) == "trigger")
            execute(db, definition.sql);
    }
}

void changeTriggers(sqlite3* db)
{
    inWriteTransaction(db, [db] {
        for (const Definition& definition : kIndexingTriggers)
            execute(db, QByteArray("DROP TRIGGER ") + definition.name);
        for (const Definition& definition : kDefinitions) {
            if (!QByteArray(definition.sql).startsWith("CREATE TABLE"))
                continue;
            execute(db, QByteArray("DROP TABLE IF EXISTS ") + definition.name);
            execute(db, definition.sql);
        }
        createTriggers(db);
    });
}

void replaceInsertTriggers(sqlite3* db)
{
    inWriteTransaction(db, [db] {
        for (const Definition& definition : kDefinitions) {
            if (!isPreviousInsertTrigger(definition))
                continue;
            execute(db, QByteArray("DROP TRIGGER ") + definition.name);
            execute(db, definition.sql);
        }
    });
}

void build(sqlite3* db)
{
    inWriteTransaction(db, [db] {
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
        createTriggers(db);
    });
}

} // namespace

void StoreTextIndex::ensure(sqlite3* db)
{
    if (isInOrder(db))
        return;
    if (hasPreviousInsertTriggers(db))
        replaceInsertTriggers(db);
    else if (isIndexingInsideSaves(db))
        changeTriggers(db);
    else
        build(db);
}

bool StoreTextIndex::isInOrder(sqlite3* db)
{
    return !hasTables(db, { "ZNOTE", "ZLOCALTRANSCRIPTION", "ZNOTERECORDING" }) || (isDefined(db) && answers(db));
}

bool StoreTextIndex::isDefined(sqlite3* db)
{
    for (const Definition& definition : kDefinitions) {
        if (!hasDefinition(db, definition))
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
           "UNION SELECT Z_PK FROM Z_PENDINGNOTESEARCH "
           "UNION SELECT ZNOTE FROM ZNOTERECORDING WHERE ZTRANSCRIPTION IN "
           "(SELECT rowid FROM Z_TRANSCRIPTIONSEARCH WHERE Z_TRANSCRIPTIONSEARCH MATCH ?1 "
           "UNION SELECT Z_PK FROM Z_PENDINGTRANSCRIPTIONSEARCH)) "
           "ORDER BY ZUPDATEDAT DESC, Z_PK";
}

std::optional<int> StoreTextIndex::indexPending(sqlite3* db, int limit)
{
    auto isBusy = [db] {
        const int code = sqlite3_errcode(db) & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    };
    {
        // Most looks find nothing to do: they then take no write lock.
        StoreFileStatement any(db,
            "SELECT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH) OR EXISTS (SELECT 1 FROM Z_FORGOTTENNOTESEARCH) "
            "OR EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH) "
            "OR EXISTS (SELECT 1 FROM Z_FORGOTTENTRANSCRIPTIONSEARCH)");
        if (!any.isPrepared() || !any.stepRow()) {
            if (isBusy())
                return std::nullopt;
            throw RepairError(RepairError::Kind::execute, QString::fromUtf8(sqlite3_errmsg(db)));
        }
        if (any.columnInt64(0) == 0)
            return 0;
    }
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (isBusy())
            return std::nullopt;
        throw RepairError(RepairError::Kind::execute, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    try {
        int indexed = 0;
        for (size_t i = 0; i < std::size(kIndexPending); ++i) {
            const char* sql = kIndexPending[i];
            sqlite3_stmt* statement = nullptr;
            int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            if (rc == SQLITE_OK) {
                sqlite3_bind_int(statement, 1, limit);
                rc = sqlite3_step(statement);
            }
            if (rc != SQLITE_DONE) {
                const bool busy = isBusy();
                const QString message = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(statement);
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                if (busy)
                    return std::nullopt;
                throw RepairError(RepairError::Kind::execute, message);
            }
            sqlite3_finalize(statement);
            if (i % 2 == 1) // the rows no longer pending
                indexed += sqlite3_changes(db);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const bool busy = isBusy();
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            if (busy)
                return std::nullopt;
            throw RepairError(RepairError::Kind::execute, message);
        }
        return indexed;
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<InsertTriggerSet> StoreTextIndex::insertTriggerSets()
{
    const auto sqlOf = [](const char* name) { return QByteArray(named(kDefinitions, name)->sql); };
    return {
        { QStringLiteral("Note"), "Z_NOTESEARCH_INSERT", sqlOf("Z_NOTESEARCH_INSERT"),
            "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) SELECT Z_PK FROM ZNOTE WHERE Z_PK BETWEEN ?1 AND ?2" },
        { QStringLiteral("LocalTranscription"), "Z_TRANSCRIPTIONSEARCH_INSERT", sqlOf("Z_TRANSCRIPTIONSEARCH_INSERT"),
            "INSERT OR IGNORE INTO Z_PENDINGTRANSCRIPTIONSEARCH(Z_PK) "
            "SELECT Z_PK FROM ZLOCALTRANSCRIPTION WHERE Z_PK BETWEEN ?1 AND ?2" },
    };
}

} // namespace corvane
