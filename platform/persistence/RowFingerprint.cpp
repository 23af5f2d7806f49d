#include "platform/persistence/RowFingerprint.h"

#include "platform/persistence/SqliteConnection.h"

namespace corvane::detail {

RowFingerprint RowFingerprint::read(sqlite::Connection& db, const QByteArray& table)
{
    // Apart, as SQLite answers each fastest: the count and the highest key
    // from the b-trees' shape, the sum from a walk of the version index.
    auto one = [&](const QByteArray& sql) {
        sqlite::Query q(db, sql);
        return q.step() && !q.isNull(0) ? q.int64(0) : 0;
    };
    RowFingerprint out;
    out.rows = one("SELECT COUNT(*) FROM " + table);
    out.highestKey = one("SELECT MAX(Z_PK) FROM " + table);
    out.versionSum = one("SELECT SUM(Z_OPT) FROM " + table);
    return out;
}

} // namespace corvane::detail
