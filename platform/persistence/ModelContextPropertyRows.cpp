/*
 * Reads chosen attributes and to-one keys of many rows as plain values, without registering
 * objects for them. propertySelect turns a request into SQL text, bindings and a resolved
 * predicate, which both readers share. Each reader first takes in store changes and delivers the
 * notices, then collects the pending objects, skips their stored rows and adds them back from
 * memory if they match. visitPropertyRows hands rows to a callback one at a time, while
 * fetchPropertyRows gathers them, orders them and cuts out the requested range.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/StoreLayout.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

// Reading a few attributes of many rows without making objects, with the
// pending changes merged.

namespace corvane {

using detail::bindAll;
using detail::EntityLayout;
using detail::SortKey;
using detail::sortKeys;

// A select of a few attributes of the rows a request asks for.
struct ModelContext::PropertySelect {
    QByteArray sql;
    std::vector<detail::SqlBinding> bindings;
    std::vector<int> properties; // as asked
    std::vector<int> read; // then the sort values
    // Entry i here and in `read` belongs to result column i + 1, because column 0 is Z_PK.
    std::vector<const PropertyDescription*> described; // of `read`
    // The value for sort key j sits at index properties.size() + j of a row.
    std::vector<SortKey> keys;
    // Kept beside the SQL because pending objects are tested against it in memory.
    detail::ResolvedPredicate predicate;
};

// Checks the request and builds the select. Limit and offset are not part of the SQL, as they can
// be applied only once pending objects are merged.
ModelContext::PropertySelect ModelContext::propertySelect(
    const EntityDescription& entity, const Request& request, const QStringList& attributes) const
{
    if (request.filter)
        PersistenceError::throwMisuse(
            QStringLiteral("A fetch of %1's properties takes no in-memory filter").arg(entity.name()));
    const EntityLayout& l = layout(entity);
    PropertySelect select;
    select.predicate = detail::resolvePredicate(request.predicate, entity);
    select.keys = sortKeys(entity, request.sortBy);
    for (const QString& name : attributes) {
        const int property = entity.propertyIndex(name);
        // A to-one is accepted and yields its target's key; a to-many has no single value and is
        // refused.
        if (property < 0
            || !(entity.property(property).isAttribute()
                || entity.property(property).kind == PropertyDescription::Kind::ToOne))
            PersistenceError::throwMisuse(
                QStringLiteral("%1 has no attribute \"%2\" to fetch").arg(entity.name(), name));
        select.properties.push_back(property);
    }
    // Sort values come last, also when not asked for, and are dropped at the end.
    select.read = select.properties;
    // Asking for two attributes with one sort key reads three values, the sort value at index 2. A
    // sort property that was also asked for is simply read twice.
    for (const SortKey& k : select.keys)
        select.read.push_back(k.property);

    QByteArray& sql = select.sql;
    sql = "SELECT Z_PK";
    // A property without a column still takes its place as NULL, so the positions of the later
    // ones do not shift.
    for (const int property : select.read)
        sql += ", " + (l.hasColumn(property) ? l.columns[size_t(property)] : QByteArrayLiteral("NULL"));
    sql += " FROM " + l.table;
    if (select.predicate.kind != detail::ResolvedPredicate::Kind::True) {
        // In parentheses: a split read adds its range of keys.
        sql += " WHERE (";
        // The bindings are collected along with the text; a split read binds its key range after
        // them.
        detail::appendSql(select.predicate, l, sql, select.bindings);
        sql += ")";
    }
    // Unsorted rows come in key order, but put in it here: asked of SQL, that
    // order walks the table's rows, long texts and all, where an index that
    // covers the columns read would answer alone.
    if (!select.keys.empty()) {
        // A sort key without a column would be NULL in every row and is left out. Z_PK at the end
        // settles ties, as the comparison of merged rows does.
        sql += " ORDER BY ";
        for (const SortKey& k : select.keys) {
            if (l.hasColumn(k.property))
                sql += l.columns[size_t(k.property)] + (k.ascending ? ", " : " DESC, ");
        }
        sql += "Z_PK";
    }
    select.described.reserve(select.read.size());
    for (const int property : select.read)
        select.described.push_back(&entity.property(property));
    return select;
}

// Gives a pending object's values in the same order and form as a stored row, so both kinds can be
// sorted together.
std::vector<PersistentValue> ModelContext::pendingValues(const PersistentModel& o, const std::vector<int>& read) const
{
    const EntityDescription& entity = o.entity();
    std::vector<PersistentValue> values;
    values.reserve(read.size());
    for (const int property : read) {
        if (entity.property(property).isAttribute()) {
            values.push_back(o.primitiveValue(property));
            continue;
        }
        // The related row as the object holds it now; none when unsaved.
        const auto& slot = o.m_slots[size_t(entity.slotOf(property))];
        const auto target = o.slotTarget(slot);
        // The link counts before the stored key: a slot with storedKey 7 that now links an object
        // with key 0 gives an absent value, not 7.
        const qint64 key = target ? target->m_primaryKey : (slot.hasTarget ? 0 : slot.storedKey);
        if (key)
            values.emplace_back(key);
        else
            values.emplace_back();
    }
    return values;
}

// Takes the value from memory for a pending object and otherwise from the query's current row.
// Either source lasts only for the visit call, and the index is not checked.
PersistentValue ModelContext::PropertyRowView::value(size_t i) const
{
    if (m_values)
        return (*m_values)[i];
    const PropertyDescription& p = *(*m_described)[i];
    const int column = int(i) + 1;
    if (p.isAttribute())
        return m_query->value(column, p.type);
    return m_query->isNull(column) ? PersistentValue() : PersistentValue(m_query->int64(column));
}

// Stored rows come first and matching pending objects after them, with no order promised. The
// callback runs while the query is open and must copy what it wants to keep.
void ModelContext::visitPropertyRows(const EntityDescription& entity, const Request& request,
    const QStringList& attributes, const std::function<void(const PropertyRowView&)>& visit)
{
    if (!request.sortBy.empty() || request.fetchLimit || request.fetchOffset > 0)
        PersistenceError::throwMisuse(
            QStringLiteral("A visit of %1's rows takes no sort, limit or offset").arg(entity.name()));
    const PropertySelect select = propertySelect(entity, request, attributes);
    Notifications notifications;
    // This comes before the pending objects are collected, since handlers may edit objects and
    // thereby change that set.
    processStoreChanges(notifications);
    deliver(notifications);
    const EntityLayout& l = layout(entity);
    const ObjectList pending = pendingObjects(entity, true);
    // A pending object's stored row may be outdated, so it is skipped even when it matches. If the
    // store says 5, the edit says 9 and the predicate wants more than 6, only the pass over
    // pending objects finds it.
    const std::unordered_set<qint64> skip = storedKeys(pending);
    PropertyRowView row;
    {
        sqlite::Query q(reader(request.reads), select.sql);
        bindAll(q, select.bindings);
        row.m_query = &q;
        row.m_described = &select.described;
        while (q.step()) {
            row.m_key = q.int64(0);
            if ((!skip.empty() && skip.count(row.m_key)) || isBulkDeleted(l, row.m_key))
                continue;
            visit(row);
        }
    }
    // The query ended with the block above, so the view must no longer point to it.
    row.m_query = nullptr;
    for (const auto& o : pending) {
        // A deleted object is dropped here, and its stored row was already skipped above.
        if (o->isDeleted() || !detail::evaluate(select.predicate, *o))
            continue;
        // The view points into this vector, which lasts for one turn of the loop.
        const std::vector<PersistentValue> values = pendingValues(*o, select.read);
        row.m_key = o->m_primaryKey;
        row.m_values = &values;
        visit(row);
    }
}

// Returns the rows in the requested order, or in key order without a sort, with offset and limit
// counted after pending objects are merged.
std::vector<ModelContext::PropertyRow> ModelContext::fetchPropertyRows(
    const EntityDescription& entity, const Request& request, const QStringList& attributes)
{
    const PropertySelect select = propertySelect(entity, request, attributes);
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    const EntityLayout& l = layout(entity);
    const detail::ResolvedPredicate& predicate = select.predicate;
    const std::vector<SortKey>& keys = select.keys;
    const std::vector<int>& properties = select.properties;
    const std::vector<int>& read = select.read;
    const QByteArray& sql = select.sql;
    const std::vector<detail::SqlBinding>& bindings = select.bindings;

    const ObjectList pending = pendingObjects(entity, true);
    const std::unordered_set<qint64> skip = storedKeys(pending);
    const std::vector<const PropertyDescription*>& described = select.described;
    // The rows of `text` on `db`; a split read binds its range of keys last.
    // Reads only what no thread writes meanwhile.
    const auto readRows = [&](sqlite::Connection& db, const QByteArray& text, std::optional<qint64> from,
                              std::optional<qint64> to, std::vector<PropertyRow>& out) {
        sqlite::Query q(db, text);
        bindAll(q, bindings);
        // SQL parameters count from 1. After two predicate bindings the lower bound takes 3 and
        // the upper 4; an upper bound alone takes 3.
        int next = int(bindings.size()) + 1;
        if (from)
            q.bindInt(next++, *from);
        if (to)
            q.bindInt(next++, *to);
        while (q.step()) {
            const qint64 key = q.int64(0);
            if ((!skip.empty() && skip.count(key)) || isBulkDeleted(l, key))
                continue;
            PropertyRow& row = out.emplace_back(PropertyRow { key, {} });
            row.values.reserve(read.size());
            for (size_t i = 0; i < read.size(); ++i) {
                const PropertyDescription& p = *described[i];
                if (p.isAttribute())
                    row.values.push_back(q.value(int(i) + 1, p.type));
                else if (q.isNull(int(i) + 1))
                    row.values.emplace_back();
                else
                    row.values.emplace_back(q.int64(int(i) + 1));
            }
        }
    };
    std::vector<PropertyRow> rows;
    // A split is tried only for unsorted, uncut requests, whose rows are put in key order below
    // however the ranges arrive.
    const bool splittable = request.split && keys.empty() && !request.fetchLimit && request.fetchOffset <= 0
        && !m_store->configuration.isStoredInMemoryOnly && !ownReadOpen();
    // The third argument says whether the text already has a WHERE clause. When readSplit returns
    // false the whole table is read into the same vector, so it must have left no rows there.
    if (!splittable || !readSplit(l, sql, predicate.kind != detail::ResolvedPredicate::Kind::True, readRows, rows))
        readRows(reader(request.reads), sql, std::nullopt, std::nullopt, rows);
    bool merged = false;
    for (const auto& o : pending) {
        if (o->isDeleted() || !detail::evaluate(predicate, *o))
            continue;
        rows.push_back(PropertyRow { o->m_primaryKey, pendingValues(*o, read) });
        merged = true;
    }
    // Unsorted rows were not put in key order by SQL (see above).
    if (merged || keys.empty()) {
        // The order SQL would give, as `fetch` orders merged objects. A
        // table read whole mostly comes in key order already.
        const auto before = [&](const PropertyRow& a, const PropertyRow& b) {
            // The sort values follow the requested ones: with two properties, the second key is
            // compared at index 3.
            for (size_t j = 0; j < keys.size(); ++j) {
                const PersistentValue& x = a.values[properties.size() + j];
                const PersistentValue& y = b.values[properties.size() + j];
                const bool xAbsent = std::holds_alternative<std::monostate>(x);
                const bool yAbsent = std::holds_alternative<std::monostate>(y);
                // An absent value ranks below a present one, as SQLite ranks NULL: absent against
                // present gives 0 - 1 = -1. It therefore comes first ascending and last
                // descending, and two absent values go on to the next key.
                const int c = xAbsent || yAbsent ? int(!xAbsent) - int(!yAbsent) : detail::compareValues(x, y);
                if (c != 0)
                    return keys[j].ascending ? c < 0 : c > 0;
            }
            // Among equal sort values, rows with key 0 come after those with a real key. Two such
            // rows compare equal, and the stable sort leaves them in pending order.
            if ((a.key == 0) != (b.key == 0))
                return b.key == 0;
            return a.key < b.key;
        };
        if (!std::is_sorted(rows.begin(), rows.end(), before))
            std::stable_sort(rows.begin(), rows.end(), before);
    }
    // A negative offset counts as 0, and one beyond the end removes everything: offset 10 on 4
    // rows erases 4.
    const size_t offset = size_t(std::max<qint64>(0, request.fetchOffset));
    rows.erase(rows.begin(), rows.begin() + qsizetype(std::min(offset, rows.size())));
    // No limit leaves the rows alone, while a limit of 0 or below returns none.
    if (request.fetchLimit && size_t(std::max<qint64>(0, *request.fetchLimit)) < rows.size())
        rows.resize(size_t(std::max<qint64>(0, *request.fetchLimit)));
    // Cuts off the sort values, which had to stay until the ordering was done.
    for (PropertyRow& row : rows)
        row.values.resize(properties.size());
    return rows;
}

} // namespace corvane
