#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace corvane::test {

// A plain SQLite connection for building and inspecting store files in tests.
// Any SQL failure fails the current test.
class TestDatabase {
public:
    explicit TestDatabase(const QString& path);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Runs statements; false (and the message kept) on failure.
    bool tryExec(const QString& sql);
    void exec(const QString& sql);
    QString lastError() const { return m_error; }
    // The first column of the first row, as text; empty when there is no row.
    QString scalar(const QString& sql);
    QStringList columns(const QString& table);
    QStringList tables();
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};

// Which parts of a store file an older build wrote.
struct OldStoreLayout {
    bool withFolderTable = true;
    // Column definitions added to ZNOTE beyond the oldest ones, e.g. "zWorkspaceId BLOB".
    QStringList extraNoteColumns;
    bool wal = false;
};

// Creates a store file as an older build left it: the five model tables and the
// key table, with ZNOTE and ZNOTEFOLDER lacking the workspace, creator, scope and
// visibility columns, and `notes` rows in ZNOTE.
void writeOldStore(const QString& path, int notes = 2, const OldStoreLayout& layout = {});

// A database of some other application: its own tables and a key table naming
// `entities` (plus the store layer's bookkeeping rows, which must be skipped).
void writeForeignStore(const QString& path, const QStringList& entities);

// How many of this process's descriptors are open on the file or its companions.
int descriptorsOpenOn(const QString& path);

void writeBytes(const QString& path, const QByteArray& bytes);
void setModified(const QString& path, const QDateTime& when);

} // namespace corvane::test
