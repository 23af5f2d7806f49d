/*
 * Turns a failed SQLite call or a misuse of the API into one exception with a name, a readable
 * reason and a map of details. The result codes are kept only in that map, so the code accessors
 * and the busy test read them back from it. An error built without codes reads as 0.
 */
#include "platform/persistence/PersistenceError.h"

#include <sqlite3.h>

namespace corvane {

const QString PersistenceError::sqliteErrorName = QStringLiteral("PersistenceSQLiteError");
const QString PersistenceError::invalidStoreName = QStringLiteral("PersistenceInvalidStore");
const QString PersistenceError::invalidArgumentName = QStringLiteral("PersistenceInvalidArgument");

const QString PersistenceError::sqliteCodeKey = QStringLiteral("SQLiteCode");
const QString PersistenceError::sqliteExtendedCodeKey = QStringLiteral("SQLiteExtendedCode");
const QString PersistenceError::sqliteMessageKey = QStringLiteral("SQLiteMessage");
const QString PersistenceError::storePathKey = QStringLiteral("StorePath");

// The text for what() is joined from the members, since the parameters have been moved from by
// then. This relies on m_name and m_reason being declared before m_what.
PersistenceError::PersistenceError(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_userInfo(std::move(userInfo))
    , m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{
}

void PersistenceError::throwMisuse(const QString& reason) { throw PersistenceError(invalidArgumentName, reason); }

PersistenceError PersistenceError::fromSqlite(sqlite3* db, int code, const QString& action, const QString& storePath)
{
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    // The connection's message can belong to an earlier call when `code` did
    // not come from the last one; fall back to SQLite's text for the code.
    const QString message = db && (sqlite3_errcode(db) & 0xff) == (code & 0xff)
        ? QString::fromUtf8(sqlite3_errmsg(db))
        : QString::fromUtf8(sqlite3_errstr(code));
    // The extended code is kept only if its low byte is the primary code: 261 & 0xff is 5, so it
    // fits a `code` of 5. Beside a `code` of 19 it would belong to another call, and `code` is
    // stored instead.
    QVariantMap info {
        { sqliteCodeKey, code & 0xff },
        { sqliteExtendedCodeKey, (extended & 0xff) == (code & 0xff) ? extended : code },
        { sqliteMessageKey, message },
    };
    if (!storePath.isEmpty())
        info.insert(storePathKey, storePath);
    QString reason = action + QStringLiteral(": ") + message;
    if (!storePath.isEmpty())
        reason += QStringLiteral(" (") + storePath + QLatin1Char(')');
    return PersistenceError(sqliteErrorName, reason, std::move(info));
}

int PersistenceError::sqliteCode() const { return m_userInfo.value(sqliteCodeKey, 0).toInt(); }

int PersistenceError::sqliteExtendedCode() const { return m_userInfo.value(sqliteExtendedCodeKey, 0).toInt(); }

bool PersistenceError::isBusyOrLocked() const
{
    const int code = sqliteCode();
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace corvane
