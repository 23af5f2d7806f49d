#pragma once

#include <QSet>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// A bare SQLite connection on a store file, for the code that looks at the
// file beside the store layer (probe, repair, relocation). Closed when it goes
// out of scope, so every path out of a caller closes it.
class StoreFileConnection {
public:
    // `immutable`: read-only, without locks and without making side files,
    // for a file nothing writes while it is read (a mirror at launch).
    enum class Mode { readOnly, readWrite, readWriteCreate, immutable };

    StoreFileConnection(const QString& path, Mode mode);
    ~StoreFileConnection();
    StoreFileConnection(const StoreFileConnection&) = delete;
    StoreFileConnection& operator=(const StoreFileConnection&) = delete;

    bool isOpen() const { return m_openResult == 0 && m_db; }
    // The result code of the open itself.
    int openResult() const { return m_openResult; }
    // SQLite may hand back a connection even when the open failed (it then
    // carries the error message); only out of memory gives none.
    bool hasHandle() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    QString errorMessage() const;
    int errorCode() const;
    int systemErrorNumber() const;
    // The open failure as text: the connection's message, or "open failed (<code>)"
    // when SQLite returned no connection.
    QString openFailureText() const;

    void setBusyTimeout(int ms);

    // Names of the file's tables in capitals; none when the table list cannot
    // be read (the connection then holds the error).
    std::optional<QSet<QString>> upperCaseTableNames();

    void close();

private:
    sqlite3* m_db = nullptr;
    int m_openResult = 0;
};

// A prepared statement, finalized when it goes out of scope.
class StoreFileStatement {
public:
    StoreFileStatement(sqlite3* db, const char* sql);
    ~StoreFileStatement();
    StoreFileStatement(const StoreFileStatement&) = delete;
    StoreFileStatement& operator=(const StoreFileStatement&) = delete;

    bool isPrepared() const { return m_stmt != nullptr; }
    void bindText(int index, const QString& value);
    // True while the statement yields a row.
    bool stepRow();
    int lastStep() const { return m_lastStep; }
    QString columnText(int column) const;
    qint64 columnInt64(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_lastStep = 0;
};

} // namespace corvane
