// A statement run again and again keeps nothing of an earlier run that it
// was not given anew: a parameter bound to the same NULL or integer is left
// as SQLite holds it, every other one is bound again.
#include "platform/persistence/SqliteConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <variant>

namespace corvane::sqlite {
namespace {

using Value = std::variant<std::monostate, qint64, double, QString, QByteArray>;

void bind(Query& q, int index, const Value& value)
{
    if (std::holds_alternative<std::monostate>(value))
        q.bindNull(index);
    else if (auto v = std::get_if<qint64>(&value))
        q.bindInt(index, *v);
    else if (auto v = std::get_if<double>(&value))
        q.bindDouble(index, *v);
    else if (auto v = std::get_if<QString>(&value))
        q.bindText(index, *v);
    else
        q.bindBlob(index, std::get<QByteArray>(value));
}

TEST(SqliteQuery, EachRunHoldsTheValuesBoundForIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("query.sqlite"));
    Connection db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000, path);
    db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, a, b)");

    // Row after row on one statement: NULL and integers repeated, changed,
    // and swapped for other kinds and back.
    const std::vector<std::pair<Value, Value>> rows {
        { std::monostate {}, qint64(5) },
        { std::monostate {}, qint64(5) },
        { qint64(7), qint64(5) },
        { qint64(7), std::monostate {} },
        { 2.5, std::monostate {} },
        { qint64(7), QStringLiteral("text") },
        { qint64(7), qint64(5) },
        { QByteArray("bytes"), qint64(6) },
        { qint64(7), QString() },
        { qint64(7), qint64(6) },
        { std::monostate {}, std::monostate {} },
        { QByteArray(), QStringLiteral("more") },
        { std::monostate {}, std::monostate {} },
    };
    {
        Query insert(db, QByteArrayLiteral("INSERT INTO t (k, a, b) VALUES (?, ?, ?)"));
        qint64 key = 0;
        for (const auto& [a, b] : rows) {
            insert.bindInt(1, ++key);
            bind(insert, 2, a);
            bind(insert, 3, b);
            insert.run();
            insert.rewind();
        }
    }
    // After a reset every parameter is NULL again, also one bound alike before.
    {
        Query insert(db, QByteArrayLiteral("INSERT INTO t (k, a, b) VALUES (?, ?, ?)"));
        insert.bindInt(1, 100);
        insert.bindInt(2, 7);
        insert.bindInt(3, 6);
        insert.run();
        insert.reset();
        insert.bindInt(1, 101);
        insert.bindInt(3, 6);
        insert.run();
    }
    // The same statement from the connection's cache starts with nothing held.
    {
        Query insert(db, QByteArrayLiteral("INSERT INTO t (k, a, b) VALUES (?, ?, ?)"));
        insert.bindInt(1, 102);
        insert.bindNull(2);
        insert.bindInt(3, 6);
        insert.run();
    }

    Query read(db, QByteArrayLiteral("SELECT k, typeof(a), a, typeof(b), b FROM t ORDER BY k"));
    QStringList got;
    while (read.step()) {
        got << QStringLiteral("%1 %2:%3 %4:%5")
                   .arg(read.int64(0))
                   .arg(read.text(1), read.isNull(2) ? QStringLiteral("-") : read.text(2), read.text(3),
                       read.isNull(4) ? QStringLiteral("-") : read.text(4));
    }
    EXPECT_EQ(got.join(u'\n').toStdString(),
        (QStringList {
             "1 null:- integer:5",
             "2 null:- integer:5",
             "3 integer:7 integer:5",
             "4 integer:7 null:-",
             "5 real:2.5 null:-",
             "6 integer:7 text:text",
             "7 integer:7 integer:5",
             "8 blob:bytes integer:6",
             "9 integer:7 text:",
             "10 integer:7 integer:6",
             "11 null:- null:-",
             "12 blob: text:more",
             "13 null:- null:-",
             "100 integer:7 integer:6",
             "101 null:- integer:6",
             "102 null:- integer:6",
         })
            .join(u'\n')
            .toStdString());
}

} // namespace
} // namespace corvane::sqlite
