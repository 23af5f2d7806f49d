/*
 * Judges objects with unsaved changes in memory by their current values, and finds the remaining
 * rows by SQL. Deletion only records row keys in `m_bulkRoots` and `m_bulkDoomed` and marks the
 * registered objects, so the rows stay in the table when it returns. An update writes and commits
 * at once, then copies the value and the new version into registered objects. The recorded keys
 * link the two: an update leaves those rows alone, and a later deletion does not count them again.
 * Both take in outside store changes first, so that objects and rows agree before anything is
 * judged.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/RowFingerprint.h"
#include "platform/persistence/StoreLayout.h"

#include <algorithm>
#include <unordered_set>

// Deleting and setting the rows a predicate matches without loading them.

namespace corvane {

using detail::bindAll;
using detail::EntityLayout;
using detail::findCascades;
using detail::largeSaveCacheKiB;
using detail::LargeSaveReads;
using detail::ReadTransaction;

// Returns how many objects and rows matched. Rows that only a cascade reaches are not counted: 3
// matching rows that take 10 others along add 3.
qint64 ModelContext::deleteMatching(const EntityDescription& entity, const Predicate& predicate)
{
    const EntityLayout& l = layout(entity);
    if (m_journal && m_journal->isRecording()) {
        // A journal undoes the objects it saw deleted: give it objects.
        Request request;
        request.predicate = predicate;
        const ObjectList objects = fetchObjects(entity, request);
        for (const auto& o : objects)
            deleteRecursively(o);
        return qint64(objects.size());
    }
    // Delivering runs before the pending objects are listed, so changes that observers make in
    // response are still taken into account.
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    notifications.clear();
    const detail::ResolvedPredicate resolved = detail::resolvePredicate(predicate, entity);
    qint64 count = 0;
    // Objects with unsaved values are judged by them, as a fetch judges them.
    std::unordered_set<qint64> judged;
    for (const auto& o : pendingObjects(entity, false)) {
        // Key 0 belongs to an unsaved insert, which has no row to pass over. Keys go in whether or
        // not the object matches: if row 7 matches by its stored value but its object was changed
        // and no longer does, the query below must not pick row 7.
        if (o->m_primaryKey)
            judged.insert(o->m_primaryKey);
        // Deleting an earlier object in this loop may have taken this one along by cascade; it is
        // then neither deleted nor counted again.
        if (!o->isDeleted() && detail::evaluate(resolved, *o)) {
            deleteRecursively(o);
            ++count;
        }
    }

    const auto& layouts = m_store->entities;
    std::vector<std::unordered_set<qint64>> doomed(layouts.size());
    std::vector<qint64> roots;
    {
        // The search for matches and the search for cascades must see the same state of the file,
        // or a row linked in between could be missed.
        ReadTransaction snapshot(*m_db, true);
        QByteArray sql = "SELECT Z_PK FROM " + l.table;
        std::vector<detail::SqlBinding> bindings;
        if (resolved.kind != detail::ResolvedPredicate::Kind::True) {
            sql += " WHERE ";
            detail::appendSql(resolved, l, sql, bindings);
        }
        {
            sqlite::Query q(*m_db, sql);
            bindAll(q, bindings);
            while (q.step()) {
                const qint64 key = q.int64(0);
                // A key recorded by an earlier bulk deletion still has its row, so without this
                // test a second call would count it again.
                if (judged.count(key) || isBulkDeleted(l, key))
                    continue;
                // The same holds for an object deleted singly whose deletion is not saved yet.
                if (const auto o = registeredObject(entity, key); o && o->isDeleted())
                    continue;
                roots.push_back(key);
            }
        }
        // The sets are indexed by entity. Only this entity's set is filled at first; the cascade
        // search starts from it and fills in the others.
        doomed[size_t(l.index)].insert(roots.begin(), roots.end());
        findCascades(*m_db, *m_store, doomed, nullptr);
        snapshot.finish();
    }
    count += qint64(roots.size());
    // Only the matches themselves are roots; `m_bulkDoomed` below also receives the rows reached
    // by cascades.
    m_bulkRoots[size_t(l.index)].insert(roots.begin(), roots.end());

    // The objects held for those rows are deleted now.
    ObjectList marked;
    for (size_t e = 0; e < layouts.size(); ++e) {
        m_bulkDoomed[e].insert(doomed[e].begin(), doomed[e].end());
        auto mark = [&](const std::shared_ptr<PersistentModel>& o) {
            // Objects in any other state are left as they are, so one already deleted does not
            // enter `m_deleted` twice.
            if (o && o->m_context == this && o->m_state == PersistentModel::State::Registered) {
                o->m_state = PersistentModel::State::Deleted;
                m_deleted.push_back(o);
                marked.push_back(o);
            }
        };
        const auto& registered = m_entities[e].registered;
        // Walks the smaller side: with 10 registered objects and 50000 doomed keys, 10 lookups do.
        // A registered entry is a weak pointer and may have expired, which `mark` tolerates.
        if (registered.size() < doomed[e].size()) {
            for (const auto& [key, weak] : registered) {
                if (doomed[e].count(key))
                    mark(weak.lock());
            }
        } else {
            for (qint64 key : doomed[e])
                mark(registeredObject(*layouts[e].entity, key));
        }
    }
    // Raw pointers are enough here because `marked` keeps the objects alive until the end.
    std::unordered_set<const PersistentModel*> markedSet;
    for (const auto& o : marked)
        markedSet.insert(o.get());
    // Their links to objects in memory follow the rules, as `deleteObject`
    // has them, but only as far as they are loaded: what is not loaded
    // loads without the deleted rows.
    for (const auto& d : marked) {
        // All doomed objects are marked before any link is followed, so links between two of them
        // are skipped below and not taken apart needlessly.
        for (const auto& rel : d->entity().relationships()) {
            const PropertyDescription& p = d->entity().property(rel.property);
            const auto& slot = d->m_slots[size_t(rel.slot)];
            ObjectList targets;
            if (p.kind == PropertyDescription::Kind::ToOne) {
                // A to-one link that is not loaded may hold only the key of its target. The target
                // is then looked up among the registered objects, not read from the store.
                auto t = d->slotTarget(slot);
                if (!t && !slot.hasTarget && slot.storedKey)
                    t = registeredObject(*rel.destination, slot.storedKey);
                if (t)
                    targets.push_back(std::move(t));
            } else if (slot.loaded) {
                // A copy, because deleting or unlinking a target may change the member list during
                // the loop.
                targets = slot.members;
            }
            const bool inverseIsToMany
                = rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToMany;
            for (const auto& t : targets) {
                if (t->isDeleted() || t->m_context != this)
                    continue;
                // Targets found through stored links are marked already. This reaches those linked
                // only in memory, such as an unsaved insert.
                if (p.deleteRule == DeleteRule::Cascade)
                    deleteRecursively(t);
                else if (!inverseIsToMany || t->m_slots[size_t(rel.destination->slotOf(rel.inverse))].loaded)
                    t->unlinkInverse(rel.inverse, d);
            }
        }
    }
    // Unsaved inserts linked to them whose link the deleted side had not loaded.
    if (!marked.empty()) {
        // Iterates over a copy, since deleting an insert may alter `m_inserted`.
        const ObjectList inserted = m_inserted;
        for (const auto& o : inserted) {
            for (const auto& rel : o->entity().relationships()) {
                // The state is tested again for each relationship because the cascade below may
                // have deleted the object while an earlier one was handled.
                if (o->m_state != PersistentModel::State::Inserted
                    || o->entity().property(rel.property).kind != PropertyDescription::Kind::ToOne)
                    continue;
                const auto t = o->slotTarget(o->m_slots[size_t(rel.slot)]);
                if (!t || !markedSet.contains(t.get()))
                    continue;
                // The rule comes from the inverse, that is, from the deleted side: it decides
                // whether the insert goes too or only loses its link.
                if (rel.destination->property(rel.inverse).deleteRule == DeleteRule::Cascade)
                    deleteRecursively(o);
                else
                    o->assignSlot(rel.property, nullptr);
            }
        }
    }
    // Observers are told last, when all states and links are settled.
    for (const auto& o : marked)
        o->notify(PersistentModel::objectDeletedProperty);
    return count;
}

// Returns the rows written plus the pending objects set. Rows are committed here, while pending
// objects keep the new value as an unsaved change.
qint64 ModelContext::updateMatching(
    const EntityDescription& entity, const Predicate& predicate, const QString& property, const PersistentValue& value)
{
    const EntityLayout& l = layout(entity);
    const int index = entity.propertyIndex(property);
    if (index < 0 || !entity.property(index).isAttribute())
        PersistenceError::throwMisuse(entity.name() + QLatin1Char('.') + property + QStringLiteral(" is no attribute"));
    const PropertyDescription& p = entity.property(index);
    if (!l.hasColumn(index))
        PersistenceError::throwMisuse(QStringLiteral("The store lacks column ") + QString::fromUtf8(l.table)
            + QLatin1Char('.') + QString::fromUtf8(l.columns[size_t(index)]));
    // Resolving a comparison with the value rejects one of another type.
    if (!std::holds_alternative<std::monostate>(value))
        detail::resolvePredicate(Where(property) == value, entity);
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    // The list is used again for the objects updated below; without clearing, the first batch
    // would be delivered twice.
    notifications.clear();
    const detail::ResolvedPredicate resolved = detail::resolvePredicate(predicate, entity);

    // Rows of objects with unsaved changes, and rows deleted but not saved,
    // are left to the objects.
    std::unordered_set<qint64> excluded = storedKeys(pendingObjects(entity, true));
    const auto& doomed = m_bulkDoomed[size_t(l.index)];
    excluded.insert(doomed.begin(), doomed.end());

    QByteArray where;
    std::vector<detail::SqlBinding> bindings;
    if (resolved.kind != detail::ResolvedPredicate::Kind::True) {
        where = " WHERE ";
        detail::appendSql(resolved, l, where, bindings);
    }
    // `Z_OPT` is the row's version; raising it makes copies read earlier recognizable as stale.
    // With OR FAIL, SQLite keeps the rows changed before a conflict, so undoing a partial update
    // falls to the surrounding transaction.
    const QByteArray set = "UPDATE OR FAIL " + l.table + " SET Z_OPT = Z_OPT + 1, " + l.columns[size_t(index)] + " = ?";
    std::vector<std::pair<qint64, qint64>> written; // key, new version
    {
        // Read without mapping the file: the rows may lie all over a large table.
        const LargeSaveReads largeSave(*m_db, true, largeSaveCacheKiB);
        sqlite::Transaction transaction(*m_db);
        // SQLite binds at most 32766 parameters: a long list of rows to
        // leave alone is looked through here instead, row by row.
        constexpr size_t excludedInStatement = 256;
        if (excluded.size() <= excludedInStatement) {
            QByteArray sql = set + where;
            if (!excluded.empty()) {
                sql += where.isEmpty() ? " WHERE Z_PK NOT IN (" : " AND Z_PK NOT IN (";
                for (size_t i = 0; i < excluded.size(); ++i)
                    sql += i ? ",?" : "?";
                sql += ')';
            }
            sql += " RETURNING Z_PK, Z_OPT";
            sqlite::Query q(*m_db, sql);
            q.bindValue(1, value, p.type);
            bindAll(q, bindings, 2);
            // Parameters are numbered in the order of the statement text. With 2 predicate
            // bindings and 3 excluded keys, the value is 1, the predicate takes 2 and 3, and the
            // keys take 4 to 6.
            int next = 2 + int(bindings.size());
            for (qint64 key : excluded)
                q.bindInt(next++, key);
            while (q.step())
                written.emplace_back(q.int64(0), q.int64(1));
        } else {
            // The keys are gathered before the first write, so the query does not run over a table
            // that is being changed, possibly in the very column it tests.
            std::vector<qint64> keys;
            {
                sqlite::Query q(*m_db, "SELECT Z_PK FROM " + l.table + where);
                bindAll(q, bindings);
                while (q.step()) {
                    if (!excluded.count(q.int64(0)))
                        keys.push_back(q.int64(0));
                }
            }
            sqlite::Query q(*m_db, set + " WHERE Z_PK = ? RETURNING Z_OPT");
            for (qint64 key : keys) {
                q.bindValue(1, value, p.type);
                q.bindInt(2, key);
                if (q.step())
                    written.emplace_back(key, q.int64(0));
                q.run();
                q.reset();
            }
        }
        // Objects, fingerprints and observers are touched only after the commit, so a failure up
        // to here leaves them as they were.
        transaction.commit();
    }

    if (!m_fingerprints.empty()) {
        detail::RowFingerprint::Change change;
        // Each written row's version rose by exactly 1, so 40 rows raise the sum by 40.
        change.versionSum = qint64(written.size());
        m_fingerprints[size_t(l.index)].apply(change);
    }
    SaveSummary summary;
    if (!written.empty()) {
        auto& saved = summary.entities[&entity];
        // One bit per property: index 3 gives 8. The shift requires an index below 64.
        saved.properties = std::uint64_t(1) << index;
        saved.savedKeys->reserve(written.size());
        for (const auto& [key, version] : written) {
            saved.savedKeys->push_back(key);
            const auto o = registeredObject(entity, key);
            if (!o || o->m_state != PersistentModel::State::Registered)
                continue;
            // Set directly, not through a setter, so the object does not count as changed. Taking
            // over the version as well lets a later fetch see that it is current.
            o->m_values[size_t(index)] = value;
            o->m_version = version;
            notifications.emplace_back(o, index);
        }
    }
    qint64 count = qint64(written.size());
    // Then the objects with unsaved changes, as their setters would.
    for (const auto& o : pendingObjects(entity, false)) {
        // These objects are judged by their unsaved values, and their rows were excluded above, so
        // nothing is counted twice: 5 rows and 2 objects give 7.
        if (!o->isDeleted() && detail::evaluate(resolved, *o)) {
            o->setPrimitiveValue(index, value);
            ++count;
        }
    }
    deliver(notifications);
    // Not `didSave`: what else is pending is not stored yet.
    if (!written.empty())
        Q_EMIT didSaveChanges(summary);
    return count;
}

} // namespace corvane
