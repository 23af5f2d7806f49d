#pragma once

// What the parts of ModelContext share of their SQL: tuning figures, the
// guards around reads and large saves, statements over lists of keys and
// the search for the rows a deletion takes along. Internal to persistence.

#include "platform/persistence/FetchDescriptor.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/StoreLayout.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane::detail {

// Rows looked up per statement when loading by a list of keys.
constexpr size_t keysPerQuery = 500;

// The cache of a large save's reads, in KiB, and that of an unmapped run's.
constexpr qint64 largeSaveCacheKiB = 32768;
constexpr qint64 unmappedRunCacheKiB = 8192;

inline void bindAll(sqlite::Query& q, const std::vector<SqlBinding>& bindings, int first = 1)
{
    for (size_t i = 0; i < bindings.size(); ++i)
        q.bindValue(first + int(i), bindings[i].value, bindings[i].type);
}

// While it lives, `db` reads pages into its cache instead of mapping the
// file, and the cache is large. A large save reads most pages it changes
// once: mapped, each one would stay resident beside the copy it is written
// from for as long as the connection lives. Turning the map off also lets go
// of what it held. The changed pages fill the cache until the commit: with
// the usual small cache, the index pages such a save reads row after row
// were dropped and read again. Going back to the small cache frees them.
// With `spillKiB`, a save of any size writes its changed pages beyond that
// to the log as it goes instead.
class LargeSaveReads {
public:
    LargeSaveReads(
        sqlite::Connection& db, bool wanted, std::optional<qint64> spillKiB, qint64 cacheKiB = largeSaveCacheKiB);
    ~LargeSaveReads() { restore(); }
    LargeSaveReads(const LargeSaveReads&) = delete;
    LargeSaveReads& operator=(const LargeSaveReads&) = delete;

private:
    void restore();
    static qint64 pageSize(sqlite::Connection& db);

    sqlite::Connection& m_db;
    qint64 m_size = 0;
    std::optional<qint64> m_cache; // the size to go back to
    bool m_spill = false;
};

// A read transaction, so that several statements see one state of the file.
class ReadTransaction {
public:
    ReadTransaction(sqlite::Connection& db, bool wanted)
        : m_db(db)
        , m_open(wanted)
    {
        if (m_open)
            m_db.exec("BEGIN");
    }
    ~ReadTransaction()
    {
        if (m_open)
            sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void finish()
    {
        if (m_open) {
            m_open = false;
            m_db.exec("COMMIT");
        }
    }

private:
    sqlite::Connection& m_db;
    bool m_open;
};

// "?, ?, …" with `count` parameters.
QByteArray placeholders(size_t count);

// Runs `head` + "?, ?, …" + `tail` over `keys` a chunk at a time (`head`
// ends in "IN (", `tail` starts with ")"), calling `row` on each result.
template <class Row>
void eachKeyChunk(
    sqlite::Connection& db, const QByteArray& head, const std::vector<qint64>& keys, const char* tail, Row&& row)
{
    for (size_t start = 0; start < keys.size(); start += keysPerQuery) {
        const size_t count = std::min(keysPerQuery, keys.size() - start);
        sqlite::Query q(db, head + placeholders(count) + tail);
        for (size_t i = 0; i < count; ++i)
            q.bindInt(int(i) + 1, keys[start + i]);
        while (q.step())
            row(q);
    }
}

// A row that loses its link to a deleted row.
struct Unlink {
    int entity;
    qint64 key;
    int property; // to-one column to clear, or -1 when the link lives on the deleted side
    qint64 deletedKey;
};

// Adds to `doomed` (rows per entity, the deleted ones on entry) every row the
// deletions take along, and to `unlinks`, when given, the rows that lose a
// link to them. Found in the file, so that rows no context loaded are
// handled too, with one statement per relationship for each set of keys
// rather than per deleted row.
void findCascades(sqlite::Connection& db, const StoreLayout& store, std::vector<std::unordered_set<qint64>>& doomed,
    std::vector<Unlink>* unlinks);

// Named: a select of rows holds them.
struct SortKey {
    int property;
    bool ascending;
};

// The sort of a request as attributes of `entity`; throws PersistenceError
// for a key that is no attribute.
std::vector<SortKey> sortKeys(const EntityDescription& entity, const std::vector<SortDescriptor>& sortBy);

} // namespace corvane::detail
