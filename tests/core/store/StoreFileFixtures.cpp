/*
 * Builds SQLite files by hand for the store tests and inspects files, timestamps and descriptors
 * without going through the store layer. TestDatabase owns one connection from construction to
 * destruction, and its query helpers share m_error for SQLite's messages. The two store writers
 * each hold a TestDatabase for the length of the call, so their connection is closed before the
 * caller opens the file. Failed checks are recorded with gtest and nothing is thrown, so the
 * calling test keeps running.
 */
#include "tests/core/store/StoreFileFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::test {

TestDatabase::TestDatabase(const QString& path)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << path.toStdString();
    // Fixtures need no durability; skipping fsync keeps the tests fast.
    tryExec("PRAGMA synchronous = OFF");
}

TestDatabase::~TestDatabase() { sqlite3_close_v2(m_db); }

// A success clears m_error, so lastError() after this call describes this SQL alone.
bool TestDatabase::tryExec(const QString& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    m_error = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

void TestDatabase::exec(const QString& sql)
{
    EXPECT_TRUE(tryExec(sql)) << sql.toStdString() << ": " << m_error.toStdString();
}

// A failed statement and one without rows both give an empty string and put SQLite's message in
// m_error. An SQL NULL gives an empty string too.
QString TestDatabase::scalar(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        // The text belongs to the statement, so it is copied before sqlite3_finalize releases it.
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    } else {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    sqlite3_finalize(stmt);
    return value;
}

QStringList TestDatabase::columns(const QString& table)
{
    QStringList names;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT name FROM pragma_table_info(?)", -1, &stmt, nullptr);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(stmt, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    return names;
}

QStringList TestDatabase::tables()
{
    QStringList names;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    return names;
}

void writeOldStore(const QString& path, int notes, const OldStoreLayout& layout)
{
    TestDatabase db(path);
    if (layout.wal)
        db.exec("PRAGMA journal_mode = WAL");
    QString noteTable = "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                        "ZID BLOB, ZTITLE VARCHAR, ZCONTENT VARCHAR, ZCREATEDAT TIMESTAMP";
    for (const QString& extra : layout.extraNoteColumns)
        noteTable += ", " + extra;
    db.exec(noteTable + ")");
    if (layout.withFolderTable)
        db.exec("CREATE TABLE ZNOTEFOLDER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                "ZID BLOB, ZNAME VARCHAR, ZPARENTID BLOB)");
    db.exec("CREATE TABLE ZNOTERECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB, "
            "ZNOTE INTEGER)");
    db.exec("CREATE TABLE ZLOCALTRANSCRIPTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB, "
            "ZRECORDING INTEGER)");
    db.exec("CREATE TABLE ZNOTEREVISION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB, "
            "ZNOTEID BLOB)");
    db.exec("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)");
    // Z_MAX stays 0 although rows are added to ZNOTE below, so the key table lags behind the keys
    // in use.
    db.exec("INSERT INTO Z_PRIMARYKEY VALUES (1, 'Note', 0, 0), (2, 'NoteRecording', 0, 0), "
            "(3, 'LocalTranscription', 0, 0), (4, 'NoteFolder', 0, 0), (5, 'NoteRevision', 0, 0)");
    // Both %1 markers take the same number: i = 2 gives key 2 and title 'Note 2'. Z_ENT 1 is the
    // 'Note' row above.
    for (int i = 1; i <= notes; ++i)
        db.exec(QString("INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZID, ZTITLE) VALUES (%1, 1, 1, randomblob(16), "
                        "'Note %1')")
                    .arg(i));
}

// Entities are numbered by their place in the list, so { "A", "B" } stores B as 2 and then A as 1.
// Names go between single quotes unescaped and must not contain one.
void writeForeignStore(const QString& path, const QStringList& entities)
{
    TestDatabase db(path);
    db.exec("CREATE TABLE ZRECIPE (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR)");
    db.exec("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)");
    // Bookkeeping entities first, so skipping them is what keeps them out.
    db.exec("INSERT INTO Z_PRIMARYKEY VALUES (16001, 'CHANGE', 0, 0), (16002, 'TRANSACTION', 0, 0), "
            "(16003, 'TRANSACTIONSTRING', 0, 0)");
    // Inserted in reverse so that entity-number order is not insertion order.
    for (qsizetype i = entities.size() - 1; i >= 0; --i)
        db.exec(QString("INSERT INTO Z_PRIMARYKEY VALUES (%1, '%2', 0, 0)").arg(i + 1).arg(entities[i]));
}

int descriptorsOpenOn(const QString& path)
{
    // The links in /proc hold resolved paths, so the path is resolved too. A file that does not
    // exist has no canonical path and is compared as given.
    const QString target = QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds("/proc/self/fd");
    // QDir::System keeps links whose target is no existing file, such as sockets and pipes.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        if (link == target || link == target + "-wal" || link == target + "-shm")
            ++count;
    }
    return count;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    // 1700000000123 ms becomes 1700000000 s and 123000000 ns.
    times[0].tv_sec = time_t(ms / 1000);
    times[0].tv_nsec = long(ms % 1000) * 1000000;
    // utimensat takes access time first and modification time second; both get the same value.
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

} // namespace corvane::test
