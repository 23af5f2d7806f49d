#pragma once

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/Schema.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::sqlite {

// One SQLite connection of the store layer with a cache of prepared
// statements. Used on one thread. Every failure throws PersistenceError
// naming the store path.
class Connection {
public:
    // `target` is a file path, or an URI when `flags` holds SQLITE_OPEN_URI.
    Connection(const QString& target, int flags, int busyTimeoutMs, QString storePath);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return m_db; }
    const QString& storePath() const { return m_storePath; }

    void exec(const char* sql);
    // SQLite's "PRAGMA data_version": changes when another connection commits.
    qint64 dataVersion();
    // "PRAGMA schema_version": changes when any connection changes the schema.
    qint64 schemaVersion();
    [[noreturn]] void fail(int rc, const QString& action) const;

private:
    friend class Query;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<std::string, Cached> m_cache;
    sqlite3* m_db = nullptr;
    QString m_storePath;
};

// One run of a statement. Statements are prepared once per connection and
// reused; the query resets its statement when it ends, so no read
// transaction stays open behind it.
class Query {
public:
    Query(Connection& connection, const QByteArray& sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Bind positions start at 1.
    void bindNull(int index);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& value);
    void bindBlob(int index, QByteArray value);
    // A value in the store's encoding of `type`; monostate binds NULL.
    void bindValue(int index, const PersistentValue& value, AttributeType type);

    // True while rows come; false when done. Throws on failure.
    bool step();
    // Steps to the end; the statement must return no row or its rows are ignored.
    void run();
    // Ready to bind and run again.
    void reset();
    // Ready to run again with every parameter bound anew: the bindings are
    // not cleared first.
    void rewind();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column as UTF-8 text without a copy; valid until the next step.
    QByteArrayView utf8(int column) const;
    QByteArray blob(int column) const;
    // A column decoded for an attribute of `type`; NULL gives monostate.
    PersistentValue value(int column, AttributeType type) const;

private:
    // What a parameter is known to hold since this query last bound it.
    struct Held {
        enum class Kind : quint8 { unknown, null, integer };
        Kind kind = Kind::unknown;
        qint64 integer = 0;
    };
    Held* held(int index);
    void forget(int index);

    Connection& m_connection;
    sqlite3_stmt* m_stmt = nullptr;
    Connection::Cached* m_cached = nullptr;
    QByteArray m_sql;
    std::vector<QByteArray> m_keep; // bound bytes live until the query ends
    std::vector<QByteArray> m_text; // bytes of each text or UUID parameter, reused row after row
    std::vector<Held> m_held;
};

// `begin` now ("BEGIN IMMEDIATE" for writers, "BEGIN" for a read
// snapshot); rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& db, const char* begin = "BEGIN IMMEDIATE");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_db;
    bool m_done = false;
};

// The lowest and highest Z_PK of `table`, none when it is empty. Asked as
// two look-ups: SQLite finds a lone MIN or MAX at the end of the key's
// b-tree, but for both in one SELECT it reads every row of the table.
std::optional<std::pair<qint64, qint64>> keyRange(Connection& db, const QByteArray& table);

// The 16 bytes of a UUID in RFC 4122 order.
void uuidBytes(const QUuid& uuid, uchar* out);
// Store encodings shared by binding and in-memory comparison.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromReferenceSeconds(double seconds);
QByteArray encodeStringList(const QStringList& list);
QStringList decodeStringList(const QByteArray& json);

} // namespace corvane::sqlite
