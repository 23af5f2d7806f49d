#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace corvane::sqlite {
class Connection;
}

namespace corvane::detail {

// What a table's rows add up to: how many there are, the highest key and
// the sum of their versions (Z_OPT). Every save, ours or another writer's,
// moves it when it touches the table: an update raises the row's version, an
// insert takes a key above every one handed out, and a deletion alone lowers
// the count. Read from the index of row versions, so it costs a walk of a
// small index, not of the rows.
struct RowFingerprint {
    qint64 rows = -1; // -1: not known, the same as no other
    qint64 highestKey = 0;
    qint64 versionSum = 0;

    static RowFingerprint read(sqlite::Connection& db, const QByteArray& table);

    bool isKnown() const { return rows >= 0; }
    bool sameAs(const RowFingerprint& other) const
    {
        return isKnown() && other.isKnown() && rows == other.rows && highestKey == other.highestKey
            && versionSum == other.versionSum;
    }
    // No row came or went since `before`.
    bool sameRowsAs(const RowFingerprint& before) const
    {
        return isKnown() && before.isKnown() && rows == before.rows && highestKey == before.highestKey;
    }
};

} // namespace corvane::detail
