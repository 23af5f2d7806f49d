#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace corvane::sqlite {
class Connection;
}

namespace corvane::detail {

// What a table's rows add up to: how many there are, the highest key and
// the sum of their versions (Z_OPT). Every save, ours or another writer's,
// moves it when it touches the table: an update raises the row's version, an
// insert takes a key above every one handed out, and a deletion alone lowers
// the count. Read from the index of row versions, so it costs a walk of a
// small index, not of the rows; a save of ours moves it on by what it wrote.
struct RowFingerprint {
    // What one save did to a table, as it went.
    struct Change {
        qint64 rows = 0; // rows inserted less rows deleted
        qint64 versionSum = 0; // one per new row and per updated row, less the versions of deleted ones
        std::optional<qint64> highestKey; // the table's highest key after the save, when rows came or went
    };

    qint64 rows = -1; // -1: not known, the same as no other
    qint64 highestKey = 0;
    qint64 versionSum = 0;

    static RowFingerprint read(sqlite::Connection& db, const QByteArray& table);
    // The fingerprint after a save that did `change`; not known stays not known.
    void apply(const Change& change)
    {
        if (!isKnown())
            return;
        rows += change.rows;
        versionSum += change.versionSum;
        if (change.highestKey)
            highestKey = *change.highestKey;
    }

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
