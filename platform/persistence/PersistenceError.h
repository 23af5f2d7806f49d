#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <exception>

struct sqlite3;

namespace corvane {

// The one exception type of the store layer. `name` says what kind of failure
// it is (one of the names below), `reason` is the readable text and
// `userInfo` carries the details: SQLite's codes and message, the store path.
// Busy and locked outcomes keep SQLite's code so callers can retry on them.
class PersistenceError : public std::exception {
public:
    // Names.
    static const QString sqliteErrorName; // "PersistenceSQLiteError": SQLite refused a statement
    static const QString invalidStoreName; // "PersistenceInvalidStore": the file is not our store
    static const QString invalidArgumentName; // "PersistenceInvalidArgument": a misuse of the API

    // User-info keys.
    static const QString sqliteCodeKey; // "SQLiteCode": primary result code (int)
    static const QString sqliteExtendedCodeKey; // "SQLiteExtendedCode": extended result code (int)
    static const QString sqliteMessageKey; // "SQLiteMessage": sqlite3_errmsg text
    static const QString storePathKey; // "StorePath": the store file

    PersistenceError(QString name, QString reason, QVariantMap userInfo = {});

    // Throws an invalid-argument error: the caller misused the store's API.
    [[noreturn]] static void throwMisuse(const QString& reason);

    // A failure of `db` with result `code` while doing `action`.
    static PersistenceError fromSqlite(sqlite3* db, int code, const QString& action, const QString& storePath);

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    // SQLite's primary result code; 0 when the failure did not come from SQLite.
    int sqliteCode() const;
    int sqliteExtendedCode() const;
    // SQLITE_BUSY (5) or SQLITE_LOCKED (6): another connection holds the store.
    bool isBusyOrLocked() const;

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

} // namespace corvane
