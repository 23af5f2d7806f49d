/*
 * Answers a request from two sources, the rows in the store and the objects with pending changes,
 * and gives a pending object precedence over its own row. Without pending objects or a filter, SQL
 * applies the offset and limit; otherwise matching rows are read, pending objects are judged in
 * memory, and filtering, sorting and slicing follow in that order. Counting takes the same two
 * sources but avoids building objects unless a filter needs them. Outside store changes are
 * processed before either source is read.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/StoreLayout.h"

#include <algorithm>
#include <unordered_set>

// Fetching objects and counting them, with the pending changes merged.

namespace corvane {

using detail::bindAll;
using detail::EntityLayout;
using detail::ReadTransaction;
using detail::SortKey;
using detail::sortKeys;

// The order is settled by the sort keys and then by primary key. Notifications gathered while rows
// become objects are delivered only once the result is complete.
ModelContext::ObjectList ModelContext::fetchObjects(const EntityDescription& entity, const Request& request)
{
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    notifications.clear();
    const EntityLayout& l = layout(entity);
    const detail::ResolvedPredicate predicate = detail::resolvePredicate(request.predicate, entity);
    const std::vector<SortKey> keys = sortKeys(entity, request.sortBy);
    const ObjectList pending = pendingObjects(entity, true);
    // Pending objects and a filter both change which objects belong to the result, so positions
    // counted by SQL would no longer fit. The offset and limit must then wait until the end.
    const bool inMemory = !pending.empty() || request.filter;

    const bool sliceInSql = !inMemory && (request.fetchLimit || request.fetchOffset > 0);
    // Sorting in SQL makes SQLite carry every column of every row through
    // its sorter (spilling to temporary files for a large library). Rows
    // are read in key order and sorted here instead; a slice sorts the keys
    // alone in SQL and then reads its rows one by one.
    const bool sortsByColumn
        = std::any_of(keys.begin(), keys.end(), [&](const SortKey& k) { return l.hasColumn(k.property); });
    const bool sortKeysFirst = sortsByColumn && sliceInSql;
    const bool sortHere = sortsByColumn && !sliceInSql;
    // Sorting keys first needs only the key and version of each row; the version shows later
    // whether a registered object can be used without reading its row.
    QByteArray sql = "SELECT " + (sortKeysFirst ? QByteArrayLiteral("Z_PK, Z_OPT") : l.selectList) + " FROM " + l.table;
    std::vector<detail::SqlBinding> bindings;
    if (predicate.kind != detail::ResolvedPredicate::Kind::True) {
        sql += " WHERE ";
        detail::appendSql(predicate, l, sql, bindings);
    }
    sql += " ORDER BY ";
    if (sortKeysFirst) {
        // Sort keys without a column in this table are left out, since SQL could not name them.
        for (const SortKey& k : keys) {
            if (l.hasColumn(k.property))
                sql += l.columns[size_t(k.property)] + (k.ascending ? ", " : " DESC, ");
        }
    }
    // The primary key comes last in every case. It breaks ties, so that consecutive slices fit
    // together, and it is the whole order when there are no sort keys.
    sql += "Z_PK";
    if (sliceInSql)
        sql += " LIMIT ? OFFSET ?";

    const std::unordered_set<qint64> skip = storedKeys(pending);
    ObjectList results;
    {
        // Both steps read one snapshot of the file.
        sqlite::Connection& db = reader(request.reads);
        ReadTransaction snapshot(db, sortKeysFirst);
        std::vector<std::pair<qint64, qint64>> sorted; // key, version
        {
            sqlite::Query q(db, sql);
            bindAll(q, bindings);
            if (sliceInSql) {
                // SQLite takes a limit of -1 as no limit, and its OFFSET cannot stand without a
                // LIMIT. An offset of 20 alone therefore binds -1 and 20. A negative limit counts
                // as 0 and returns nothing.
                q.bindInt(int(bindings.size()) + 1, request.fetchLimit ? std::max<qint64>(0, *request.fetchLimit) : -1);
                q.bindInt(int(bindings.size()) + 2, std::max<qint64>(0, request.fetchOffset));
            }
            while (q.step()) {
                // The stored values of a pending object are out of date, so its row is passed over
                // here and the object itself is judged further down.
                if ((!skip.empty() && skip.count(q.int64(0))) || isBulkDeleted(l, q.int64(0)))
                    continue;
                if (sortKeysFirst)
                    sorted.emplace_back(q.int64(0), q.int64(1));
                else
                    results.push_back(materialize(l, q, notifications));
            }
        }
        if (sortKeysFirst) {
            results.reserve(sorted.size());
            EntityState& st = m_entities[size_t(l.index)];
            sqlite::Query row(db, "SELECT " + l.selectList + " FROM " + l.table + " WHERE Z_PK = ?");
            for (const auto& [key, version] : sorted) {
                // A registered object whose version equals the one just read is current and is
                // used as it is. An expired entry or a differing version, say 4 held against 5
                // stored, leads to reading the row.
                if (const auto it = st.registered.find(key); it != st.registered.end()) {
                    auto existing = it->second.lock();
                    if (existing && existing->m_version == version) {
                        results.push_back(std::move(existing));
                        continue;
                    }
                }
                row.bindInt(1, key);
                if (row.step())
                    results.push_back(materialize(l, row, notifications));
                // SQLite accepts new bindings only on a statement that has been reset.
                row.reset();
            }
        }
        snapshot.finish();
    }

    bool merged = false;
    if (inMemory) {
        // Brings in unsaved inserts and changed objects that match now. `merged` is set only if
        // one is added, because leaving rows out does not disturb their order.
        for (const auto& o : pending) {
            if (!o->isDeleted() && detail::evaluate(predicate, *o)) {
                results.push_back(o);
                merged = true;
            }
        }
        // Runs after merging, so pending objects are filtered too, and before slicing, so a limit
        // of 5 means 5 objects that passed.
        if (request.filter)
            std::erase_if(results, [&](const auto& o) { return !request.filter(*o); });
    }
    if (merged || sortHere) {
        // The order SQL would give: compareValues orders as SQLite does;
        // saved rows in key order, then unsaved inserts in insertion order.
        // Numbers and dates are read out once, so most comparisons are plain.
        struct Number {
            // `real` tells which of the two fields holds the number. Integers stay apart from
            // doubles because a double cannot represent every 64-bit integer exactly.
            bool absent = true;
            bool real = false;
            qint64 integer = 0;
            double value = 0;
        };
        const size_t n = results.size();
        std::vector<std::vector<Number>> numbers(keys.size());
        for (size_t j = 0; j < keys.size(); ++j) {
            const AttributeType type = entity.property(keys[j].property).type;
            // These types keep an empty column in `numbers`, which tells the comparison below to
            // use `compareValues`.
            if (type == AttributeType::String || type == AttributeType::Bytes || type == AttributeType::Uuid
                || type == AttributeType::StringList)
                continue;
            numbers[j].resize(n);
            for (size_t i = 0; i < n; ++i) {
                const PersistentValue& v = results[i]->m_values[size_t(keys[j].property)];
                Number& number = numbers[j][i];
                number.absent = std::holds_alternative<std::monostate>(v);
                // Dates become milliseconds since the epoch and flags 0 or 1, so both compare as
                // integers.
                if (const auto* date = std::get_if<QDateTime>(&v))
                    number.integer = date->toMSecsSinceEpoch();
                else if (const auto* integer = std::get_if<qint64>(&v))
                    number.integer = *integer;
                else if (const auto* flag = std::get_if<bool>(&v))
                    number.integer = *flag ? 1 : 0;
                else if (const auto* real = std::get_if<double>(&v))
                    number = { false, true, 0, *real };
            }
        }
        auto threeWay = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
        // Sorts indexes, not the shared pointers, which are moved just once afterwards. The index
        // type limits this to fewer than 2^32 results.
        std::vector<quint32> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = quint32(i);
        std::stable_sort(order.begin(), order.end(), [&](quint32 x, quint32 y) {
            const PersistentModel& a = *results[x];
            const PersistentModel& b = *results[y];
            for (size_t j = 0; j < keys.size(); ++j) {
                int c = 0;
                if (!numbers[j].empty()) {
                    const Number& p = numbers[j][x];
                    const Number& q = numbers[j][y];
                    // An absent value is smaller than any present one, as NULL is in SQLite:
                    // absent against present compares 0 with 1 and gives -1. If both are absent,
                    // the next key decides.
                    if (p.absent || q.absent)
                        c = threeWay(!p.absent, !q.absent);
                    else
                        c = p.real ? threeWay(p.value, q.value) : threeWay(p.integer, q.integer);
                } else {
                    const auto property = size_t(keys[j].property);
                    c = detail::compareValues(a.m_values[property], b.m_values[property]);
                }
                if (c != 0)
                    return keys[j].ascending ? c < 0 : c > 0;
            }
            // Key 0 marks an unsaved insert, which goes after saved rows whatever the sort
            // direction. Two inserts compare equal here, so their order depends on the sort being
            // stable.
            if ((a.m_primaryKey == 0) != (b.m_primaryKey == 0))
                return b.m_primaryKey == 0;
            return a.m_primaryKey < b.m_primaryKey;
        });
        ObjectList sorted;
        sorted.reserve(n);
        for (quint32 i : order)
            sorted.push_back(std::move(results[i]));
        results = std::move(sorted);
    }
    if (inMemory) {
        // The offset is cut to the size of the list before the limit applies. With 8 results,
        // offset 6 and limit 5, 2 remain; an offset of 9 leaves none.
        const size_t offset = size_t(std::max<qint64>(0, request.fetchOffset));
        results.erase(results.begin(), results.begin() + qsizetype(std::min(offset, results.size())));
        if (request.fetchLimit && size_t(std::max<qint64>(0, *request.fetchLimit)) < results.size())
            results.resize(size_t(std::max<qint64>(0, *request.fetchLimit)));
    }
    deliver(notifications);
    // Prefetching follows slicing, so nothing is loaded for objects that were cut off.
    for (const QString& path : request.prefetch)
        prefetch(results, path, request.reads);
    return results;
}

// Unsaved inserts have key 0 and are left out, as no row corresponds to them. Bulk updates use
// this too, to leave such rows alone.
std::unordered_set<qint64> ModelContext::storedKeys(const ObjectList& objects)
{
    std::unordered_set<qint64> keys;
    for (const auto& o : objects) {
        if (o->m_primaryKey)
            keys.insert(o->m_primaryKey);
    }
    return keys;
}

qint64 ModelContext::countObjects(const EntityDescription& entity, const Request& request)
{
    // A filter needs real objects. The fetch has already applied the offset and limit, so its size
    // is the final count.
    if (request.filter)
        return qint64(fetchObjects(entity, request).size());
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    const EntityLayout& l = layout(entity);
    const detail::ResolvedPredicate predicate = detail::resolvePredicate(request.predicate, entity);
    const ObjectList pending = pendingObjects(entity, true);

    std::vector<detail::SqlBinding> bindings;
    QByteArray where;
    if (predicate.kind != detail::ResolvedPredicate::Kind::True) {
        where = " WHERE ";
        detail::appendSql(predicate, l, where, bindings);
    }
    qint64 count = 0;
    // SQL can count alone only if no object is pending and no row awaits a bulk deletion.
    // Otherwise the keys are read one by one and checked against both.
    if (pending.empty() && m_bulkDoomed[size_t(l.index)].empty()) {
        sqlite::Query q(*m_db, "SELECT COUNT(*) FROM " + l.table + where);
        bindAll(q, bindings);
        count = q.step() ? q.int64(0) : 0;
    } else {
        const std::unordered_set<qint64> skip = storedKeys(pending);
        sqlite::Query q(*m_db, "SELECT Z_PK FROM " + l.table + where);
        bindAll(q, bindings);
        while (q.step())
            count += skip.count(q.int64(0)) || isBulkDeleted(l, q.int64(0)) ? 0 : 1;
        // Adds the pending objects whose rows were skipped, if they still match, along with
        // matching inserts.
        for (const auto& o : pending)
            count += !o->isDeleted() && detail::evaluate(predicate, *o) ? 1 : 0;
    }
    // Offset first, then limit, as in a fetch: 30 matches with offset 25 and limit 10 give 5, and
    // an offset of 40 gives 0, not a negative number.
    count = std::max<qint64>(0, count - std::max<qint64>(0, request.fetchOffset));
    if (request.fetchLimit)
        count = std::min(count, std::max<qint64>(0, *request.fetchLimit));
    return count;
}

} // namespace corvane
