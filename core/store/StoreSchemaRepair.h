#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

struct sqlite3;

namespace corvane {

// Why a schema repair failed; the message is the user-facing description.
class RepairError : public std::runtime_error {
public:
    enum class Kind { open, execute };

    RepairError(Kind kind, const QString& sqliteMessage);

    Kind kind() const { return m_kind; }
    QString sqliteMessage() const { return m_sqliteMessage; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
    QString m_sqliteMessage;
};

// Adds to an existing store file the note and folder columns that older files
// lack, before the store layer opens it. Added columns have no default, so
// existing rows read them as absent. Then brings the text index
// (`StoreTextIndex`) and the table of kept previews (`StorePreviewText`) in
// order; a failure there is logged, never thrown.
class StoreSchemaRepair {
public:
    struct Column {
        QString name;
        QString type;
        bool operator==(const Column&) const = default;
    };

    static const QList<Column>& noteColumns();
    static const QList<Column>& folderColumns();

    enum class TextIndex { ensure, skip };

    // Nothing happens when no file exists at the path. Throws RepairError.
    // `skip` leaves the text index and the kept previews' table to
    // ensureTextIndex, for a caller that builds them while it already serves
    // (making the table would wait for another writer's lock).
    static void repair(const QString& storePath, TextIndex textIndex = TextIndex::ensure);
    // Brings the text index and the kept previews' table in order on a
    // connection of its own; any thread. A failure is logged, never thrown:
    // searches answer without them.
    static void ensureTextIndex(const QString& storePath);
    // Whether `repair` would change the file at the path: a listed column
    // missing or (with `ensure`) the text index or the previews' table not
    // in order. Reads only; true when the
    // file cannot be read, false when there is none.
    static bool isNeeded(const QString& storePath, TextIndex textIndex = TextIndex::ensure);

private:
    // The steps take only the tables and columns listed here: names in SQL
    // text are never built from outside input.
    struct Table;
    static void execute(sqlite3* db, const QString& sql);
    static void ensureTextIndex(sqlite3* db);
    static void ensurePreviewTable(sqlite3* db);
    static bool tableExists(sqlite3* db, const QString& table);
    static QSet<QString> columnNames(sqlite3* db, const QString& table);
    // The listed columns the table lacks; none when there is no table.
    static QList<Column> missingColumns(sqlite3* db, const Table& table);
    static void addMissingColumns(sqlite3* db, const Table& table);
};

} // namespace corvane
