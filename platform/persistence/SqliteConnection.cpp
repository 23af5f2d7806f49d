/*
 * Wraps SQLite connections, statements and transactions, and converts attribute values to and from
 * their stored form. A query borrows its prepared statement from the connection's cache and gives
 * it back when destroyed, so it must not outlive the connection. Bound text and blobs are mostly
 * not copied by SQLite but point into buffers the query owns, which ties the order of binding,
 * stepping and resetting together. Failures from opening, preparing, stepping and exec end in a
 * PersistenceError, while a transaction that was not committed rolls back quietly.
 */
#include "platform/persistence/SqliteConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::sqlite {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMs = 978307200000LL;

} // namespace

// Needs room for 16 bytes at `out`. The three integer fields are written high byte first whatever
// the machine's order, so 0x01020304 in data1 becomes 01 02 03 04. Query::value reads the same
// layout back with fromRfc4122.
void uuidBytes(const QUuid& uuid, uchar* out)
{
    qToBigEndian(uuid.data1, out);
    qToBigEndian(uuid.data2, out + 4);
    qToBigEndian(uuid.data3, out + 6);
    memcpy(out + 8, uuid.data4, 8);
}

// Keeps milliseconds as the fraction: half past the first second of 2001 UTC gives 1.5, and
// earlier dates are negative.
double secondsSinceReferenceDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceDateMs) / 1000.0;
}

// Rounds to the nearest millisecond, since the product of a stored fraction and 1000 can fall just
// below the whole number and truncation would lose a millisecond. The result is in UTC whatever
// time zone the saved date had.
QDateTime dateFromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateMs, Qt::UTC);
}

QByteArray encodeStringList(const QStringList& list)
{
    if (list.isEmpty())
        return QByteArrayLiteral("[]");
    // Plain printable ASCII is written as the JSON writer writes it, without
    // building a document for each row's tags.
    const auto plain = [](const QString& text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\';
        });
    };
    if (!std::all_of(list.cbegin(), list.cend(), plain))
        return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
    // One byte for the opening bracket, then for each text its characters, two quotes and a comma
    // or the closing bracket. For the texts ab and c that is 1 + 5 + 4 = 10, the exact length of
    // the result.
    qsizetype length = 1;
    for (const QString& text : list)
        length += text.size() + 3;
    QByteArray out;
    out.reserve(length);
    out.append('[');
    for (const QString& text : list) {
        // More than the bracket means an element is already there. This holds after an empty text
        // too, as that still wrote two quotes.
        if (out.size() > 1)
            out.append(',');
        out.append('"').append(text.toLatin1()).append('"');
    }
    out.append(']');
    return out;
}

std::optional<std::pair<qint64, qint64>> keyRange(Connection& db, const QByteArray& table)
{
    // Two subqueries, because SQLite goes straight to one end of the b-tree only when a SELECT has
    // a single MIN or MAX; both in one would scan the table. An empty table still gives a row,
    // with NULLs, and so no range.
    Query q(db, "SELECT (SELECT MIN(Z_PK) FROM " + table + "), (SELECT MAX(Z_PK) FROM " + table + ")");
    if (!q.step() || q.isNull(0) || q.isNull(1))
        return std::nullopt;
    return std::pair(q.int64(0), q.int64(1));
}

// Lenient on reading: bytes that are not a JSON array give an empty list, and an element that is
// not a string becomes an empty one.
QStringList decodeStringList(const QByteArray& json)
{
    if (json == "[]")
        return {};
    QStringList out;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        out.push_back(v.toString());
    return out;
}

Connection::Connection(const QString& target, int flags, int busyTimeoutMs, QString storePath)
    : m_storePath(std::move(storePath))
{
    const int rc = sqlite3_open_v2(target.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the error details live in
        // it. So the error is built before the handle is closed, and the handle is closed here
        // because the destructor does not run after a throwing constructor.
        PersistenceError error
            = PersistenceError::fromSqlite(m_db, rc, QStringLiteral("Cannot open the store"), m_storePath);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

Connection::~Connection()
{
    // Statements go first: sqlite3_close_v2 keeps the connection alive behind the scenes while any
    // of them is left.
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(m_db);
}

// Runs every statement in the text, without the cache and without returning rows. The message
// SQLite allocates is released before fail can throw.
void Connection::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("Cannot run \"%1\"").arg(QString::fromUtf8(sql)));
}

// SQLite changes this number when another connection commits to the file, not for commits made
// through this one.
qint64 Connection::dataVersion()
{
    Query q(*this, QByteArrayLiteral("PRAGMA data_version"));
    return q.step() ? q.int64(0) : 0;
}

qint64 Connection::schemaVersion()
{
    Query q(*this, QByteArrayLiteral("PRAGMA schema_version"));
    return q.step() ? q.int64(0) : 0;
}

// Always throws, which is why step() can end with this call and return nothing. Call it before
// other work on the connection replaces SQLite's last error.
void Connection::fail(int rc, const QString& action) const
{
    throw PersistenceError::fromSqlite(m_db, rc, action, m_storePath);
}

Query::Query(Connection& connection, const QByteArray& sql)
    : m_connection(connection)
    , m_sql(sql)
{
    // Creates an empty entry for a new text. If preparing then fails, the entry keeps its null
    // statement and the next query with that text prepares again.
    auto& cached = connection.m_cache[std::string(sql.constData(), size_t(sql.size()))];
    if (cached.stmt && !cached.inUse) {
        m_stmt = cached.stmt;
        m_cached = &cached;
        cached.inUse = true;
    } else {
        // A statement already running (a nested use of the same text) gets a
        // private copy that is finalized at the end.
        const int rc = sqlite3_prepare_v3(connection.m_db, sql.constData(), int(sql.size()),
            cached.stmt ? 0 : SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            connection.fail(rc, QStringLiteral("Cannot prepare \"%1\"").arg(QString::fromUtf8(sql)));
        if (!cached.stmt) {
            cached.stmt = m_stmt;
            cached.inUse = true;
            m_cached = &cached;
        }
    }
    m_held.resize(size_t(sqlite3_bind_parameter_count(m_stmt)));
}

// A cached statement goes back reset and with its bindings cleared, since they may point into
// m_keep and m_text, which die with this query. Resetting also ends a read left unfinished.
Query::~Query()
{
    if (m_cached) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_cached->inUse = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
}

// SQLite counts parameters from 1, the vector from 0. An index outside the statement's parameters
// has no record.
inline Query::Held* Query::held(int index)
{
    return index >= 1 && size_t(index) <= m_held.size() ? &m_held[size_t(index - 1)] : nullptr;
}

// Needed before binding any other kind of value. Without it, binding the integer 5, then 1.5, then
// 5 again would skip the last call and leave 1.5 in place.
inline void Query::forget(int index)
{
    if (Held* h = held(index))
        h->kind = Held::Kind::unknown;
}

// A parameter that already holds the same NULL or integer (a bulk insert
// binds the same entity and version, and mostly the same empty columns, row
// after row) is left as it is: SQLite's binding takes its lock each time.
void Query::bindNull(int index)
{
    Held* h = held(index);
    if (h && h->kind == Held::Kind::null)
        return;
    sqlite3_bind_null(m_stmt, index);
    if (h)
        h->kind = Held::Kind::null;
}

void Query::bindInt(int index, qint64 value)
{
    Held* h = held(index);
    if (h && h->kind == Held::Kind::integer && h->integer == value)
        return;
    sqlite3_bind_int64(m_stmt, index, value);
    if (h) {
        h->kind = Held::Kind::integer;
        h->integer = value;
    }
}

void Query::bindDouble(int index, double value)
{
    forget(index);
    sqlite3_bind_double(m_stmt, index, value);
}

void Query::bindText(int index, const QString& value)
{
    // Encoded into a buffer this parameter keeps for the query's life, so
    // binding row after row allocates nothing once the buffers have grown.
    forget(index);
    if (value.isEmpty()) {
        // Present and empty, not NULL.
        sqlite3_bind_text(m_stmt, index, "", 0, SQLITE_STATIC);
        return;
    }
    const auto bindCopy = [&] {
        m_keep.push_back(value.toUtf8());
        const QByteArray& utf8 = m_keep.back();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    };
    if (index < 1)
        return bindCopy();
    // Growing the vector moves the QByteArray objects but not their heap bytes, so pointers
    // already bound for other parameters stay valid.
    if (size_t(index) > m_text.size())
        m_text.resize(size_t(index));
    QByteArray& buffer = m_text[size_t(index - 1)];
    // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for two
    // units. Ten units thus never need more than 30 bytes.
    const qsizetype most = value.size() * 3;
    if (buffer.size() < most)
        buffer.resize(most);
    static const QStringEncoder::Flags flags = QStringEncoder::Flag::Stateless;
    QStringEncoder encoder(QStringEncoder::Utf8, flags);
    char* const start = buffer.data();
    char* const end = encoder.appendToBuffer(start, value);
    // The encoder writes a lone surrogate otherwise than toUtf8 does; such
    // text keeps the encoding it always had in the file.
    if (encoder.hasError())
        return bindCopy();
    sqlite3_bind_text(m_stmt, index, start, int(end - start), SQLITE_STATIC);
}

void Query::bindBlob(int index, QByteArray value)
{
    // An empty blob stays present and empty; only monostate is NULL.
    forget(index);
    if (value.isEmpty()) {
        sqlite3_bind_zeroblob(m_stmt, index, 0);
        return;
    }
    // Holds a reference to the bytes until reset(), rewind() or the end of the query, as
    // SQLITE_STATIC tells SQLite not to copy them.
    m_keep.push_back(std::move(value));
    const QByteArray& bytes = m_keep.back();
    sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
}

// The attribute's type picks the stored form, and the value must hold the matching alternative;
// otherwise the switch falls out to the throw at the end. An absent value binds NULL for any type.
void Query::bindValue(int index, const PersistentValue& value, AttributeType type)
{
    if (std::holds_alternative<std::monostate>(value)) {
        bindNull(index);
        return;
    }
    switch (type) {
    case AttributeType::Uuid:
        if (auto v = std::get_if<QUuid>(&value)) {
            forget(index);
            if (index < 1) {
                uchar bytes[16];
                uuidBytes(*v, bytes);
                sqlite3_bind_blob(m_stmt, index, bytes, 16, SQLITE_TRANSIENT);
                return;
            }
            // Into the parameter's own buffer, as text is: no copy made by
            // SQLite for every row.
            if (size_t(index) > m_text.size())
                m_text.resize(size_t(index));
            // Text and UUIDs share this buffer and it never shrinks, so the length is passed as 16
            // and not taken from the buffer's size.
            QByteArray& buffer = m_text[size_t(index - 1)];
            if (buffer.size() < 16)
                buffer.resize(16);
            uuidBytes(*v, reinterpret_cast<uchar*>(buffer.data()));
            sqlite3_bind_blob(m_stmt, index, buffer.constData(), 16, SQLITE_STATIC);
            return;
        }
        break;
    case AttributeType::String:
        if (auto v = std::get_if<QString>(&value))
            return bindText(index, *v);
        break;
    case AttributeType::Bytes:
        if (auto v = std::get_if<QByteArray>(&value))
            return bindBlob(index, *v);
        break;
    case AttributeType::Date:
        if (auto v = std::get_if<QDateTime>(&value)) {
            // An invalid date has no time to store. It becomes NULL and reads back as absent.
            if (!v->isValid())
                return bindNull(index);
            return bindDouble(index, secondsSinceReferenceDate(*v));
        }
        break;
    case AttributeType::Bool:
        if (auto v = std::get_if<bool>(&value))
            return bindInt(index, *v ? 1 : 0);
        break;
    case AttributeType::Int64:
        if (auto v = std::get_if<qint64>(&value))
            return bindInt(index, *v);
        break;
    case AttributeType::Double:
        if (auto v = std::get_if<double>(&value))
            return bindDouble(index, *v);
        // Whole numbers are accepted for a Double attribute and stored as REAL: 3 becomes 3.0.
        if (auto v = std::get_if<qint64>(&value))
            return bindDouble(index, double(*v));
        break;
    case AttributeType::StringList:
        if (auto v = std::get_if<QStringList>(&value))
            return bindBlob(index, encodeStringList(*v));
        break;
    }
    throw PersistenceError(
        PersistenceError::invalidArgumentName, QStringLiteral("A value does not match the attribute's type"));
}

bool Query::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection.fail(rc, QStringLiteral("Cannot run \"%1\"").arg(QString::fromUtf8(m_sql)));
}

// Steps to the end and drops any rows, for statements run for their effect.
void Query::run()
{
    while (step()) { }
}

// Clears everything for a fresh set of values. m_held must go along with the bindings: an integer
// remembered past the clear would make bindInt skip its call while the parameter is NULL.
void Query::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_keep.clear();
    m_held.assign(m_held.size(), Held {});
}

// Made for running row after row: bindings survive, so unchanged NULLs and integers need no new
// call. Values kept in m_keep lose their bytes here, so those parameters must be bound again
// before the next step. SQLite refuses new bindings on a statement that has been stepped and not
// reset.
void Query::rewind()
{
    sqlite3_reset(m_stmt);
    m_keep.clear();
}

bool Query::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

// A NULL column reads as 0, so ask isNull first where the difference matters.
qint64 Query::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Query::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString Query::text(int column) const
{
    // The text is fetched before its length, because fetching may convert the column to UTF-8 and
    // the byte count has to be that of the converted text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

// No copy is made. The view is good only until the next step, the next reset, a conversion of the
// same column or the end of the query.
QByteArrayView Query::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Query::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for an empty blob; the result here is empty but not null, so
    // it stays distinct from an absent value.
    return size > 0 ? QByteArray(data, size) : QByteArray("");
}

PersistentValue Query::value(int column, AttributeType type) const
{
    // Read before any column is fetched in another form, since SQLite leaves the reported type
    // undefined after a conversion.
    const int stored = sqlite3_column_type(m_stmt, column);
    if (stored == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Uuid:
        if (stored == SQLITE_BLOB && sqlite3_column_bytes(m_stmt, column) == 16)
            return QUuid::fromRfc4122(
                QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)), 16));
        // Accepts a UUID written as text as well. Text that does not parse, or a blob of another
        // length, comes back as absent, not as an error.
        if (stored == SQLITE_TEXT) {
            const QUuid parsed = QUuid::fromString(text(column));
            if (!parsed.isNull())
                return parsed;
        }
        return {};
    case AttributeType::String:
        return text(column);
    case AttributeType::Bytes:
        return blob(column);
    case AttributeType::Date:
        return dateFromReferenceSeconds(real(column));
    case AttributeType::Bool:
        return int64(column) != 0;
    case AttributeType::Int64:
        return int64(column);
    case AttributeType::Double:
        return real(column);
    case AttributeType::StringList:
        return decodeStringList(blob(column));
    }
    return {};
}

// `begin` is the whole opening statement. If it fails, the constructor throws, the destructor does
// not run and nothing is rolled back.
Transaction::Transaction(Connection& db, const char* begin)
    : m_db(db)
{
    m_db.exec(begin);
}

Transaction::~Transaction()
{
    // Calls SQLite directly and ignores the result, because exec throws and this may run while
    // another exception unwinds. SQLite may also have rolled back by itself after a serious error.
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set only once COMMIT has succeeded. If it throws, for instance on a busy file, the
    // destructor still rolls back.
    m_done = true;
}

} // namespace corvane::sqlite
