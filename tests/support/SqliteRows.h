#pragma once

#include <QString>
#include <QStringList>

namespace corvane::test {

// Runs `sql` on a read-only connection of its own to the file at `path` and
// gives the first column of every row as text ("NULL" for null); a query that
// fails gives one row "ERROR: <message>".
QStringList sqliteFirstColumn(const QString& path, const QString& sql);

// Runs `sql` on a writable connection of its own; the error text, or empty.
QString sqliteExec(const QString& path, const QString& sql);

} // namespace corvane::test
