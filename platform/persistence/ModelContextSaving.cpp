#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/RowFingerprint.h"
#include "platform/persistence/StoreLayout.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcPersistence)

// Saving: every pending change written in one transaction, then the objects
// brought in line with what was written.

namespace corvane {

using detail::EntityLayout;

namespace {

// Deletions of at least this many rows of a table check whether they take it all.
constexpr size_t wholeTableCheckFrom = 64;

// Saves writing at least this many rows read the file without mapping it.
constexpr size_t unmappedSaveFrom = 2048;

// Saves inserting at least this many rows of a table run its known insert
// triggers once over them (a trigger fired row by row also makes SQLite copy
// each several-row statement into a temporary table first).
constexpr size_t insertTriggerSetFrom = 64;

bool firesOnInsert(const QByteArray& sql)
{
    // "CREATE TRIGGER name [BEFORE|AFTER|INSTEAD OF] INSERT ON table ..."
    const QByteArray head = sql.simplified().toUpper();
    const qsizetype on = head.indexOf(" ON ");
    return on >= 0 && head.left(on).endsWith(" INSERT");
}

// The file's insert triggers on the table when every one of them is known to
// the schema with its exact definition; none when there are none or one is not.
std::vector<const InsertTriggerSet*> insertTriggersAsSets(sqlite::Connection& db, const EntityLayout& l)
{
    std::vector<const InsertTriggerSet*> sets;
    sqlite::Query q(db,
        QByteArrayLiteral(
            "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? COLLATE NOCASE"));
    q.bindText(1, QString::fromUtf8(l.table));
    while (q.step()) {
        const QByteArray name = q.text(0).toUtf8();
        const QByteArray sql = q.text(1).toUtf8();
        if (!firesOnInsert(sql))
            continue;
        const auto known = std::find_if(l.insertTriggerSets.begin(), l.insertTriggerSets.end(),
            [&](const InsertTriggerSet* set) { return set->trigger == name && set->sql == sql; });
        if (known == l.insertTriggerSets.end())
            return {};
        sets.push_back(*known);
    }
    return sets;
}

// Triggers off on the connection while it lives, as they were after.
class TriggersOff {
public:
    explicit TriggersOff(sqlite3* db)
        : m_db(db)
    {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &m_was);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    ~TriggersOff() { sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, m_was, nullptr); }
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    sqlite3* m_db;
    int m_was = 1;
};

} // namespace

// What one save writes, gathered step by step.
struct ModelContext::SaveWork {
    explicit SaveWork(size_t entities)
        : insertsByEntity(entities)
        , doomed(entities)
        , moved(entities)
    {
    }
    ObjectList updates; // registered objects with unsaved changes
    std::vector<std::vector<PersistentModel*>> insertsByEntity;
    std::vector<std::unordered_set<qint64>> doomed; // rows going, per entity
    std::vector<detail::Unlink> unlinks;
    // Rows that set the same columns share one statement, run row after
    // row in key order, so each page of the table is visited once.
    struct RowUpdate {
        int entity;
        std::uint64_t columns; // bit i: property i is written
        qint64 key;
        PersistentModel* object;
    };
    std::vector<RowUpdate> rowUpdates;
    std::vector<std::pair<PersistentModel*, qint64>> newVersions; // 0: the row was gone
    std::vector<std::pair<int, qint64>> touched;
    // What the save does to each table's fingerprint.
    std::vector<detail::RowFingerprint::Change> moved;
};

void ModelContext::save(PageReads reads)
{
    SaveWork work(m_store->entities.size());
    work.updates = changedModels();
    const bool bulk
        = std::any_of(m_bulkRoots.begin(), m_bulkRoots.end(), [](const auto& keys) { return !keys.empty(); });
    if (m_inserted.empty() && work.updates.empty() && m_deleted.empty() && !bulk) {
        for (const auto& o : m_changed)
            o->m_inChangedList = false;
        m_changed.clear();
        return;
    }
    writeSave(work, reads);
    // Committed: now the objects follow, and nothing is left to undo.
    if (m_journal)
        m_journal->clearAll();
    moveFingerprints(work);
    SaveSummary summary = summarizeSave(work);
    Notifications notifications;
    ObjectList stale = settleSavedObjects(work);
    refreshAfterSave(work, stale, notifications);
    // A reload brings in another writer's values.
    summary.anything = !stale.empty();
    deliver(notifications);
    Q_EMIT didSaveChanges(summary);
    Q_EMIT didSave();
}

void ModelContext::writeSave(SaveWork& work, PageReads reads)
{
    // New objects hold their rows' keys while the save runs, so that rows
    // linking to them find them; a save that fails takes the keys back.
    struct NewKeys {
        const ObjectList& inserted;
        bool kept = false;
        ~NewKeys()
        {
            if (!kept)
                for (const auto& o : inserted)
                    o->m_primaryKey = 0;
        }
    } newKeys { m_inserted };
    // Rows changed in place dirty pages all over their tables, up to one
    // page a row: a save holding them all until it commits grows with the
    // rows it changes (a push marking 50,000 notes synced: 300 MB). Such a
    // save keeps what the cache holds and writes the rest to the log.
    const bool manyUpdates = work.updates.size() >= unmappedSaveFrom;
    const detail::LargeSaveReads largeSave(*m_db,
        reads == PageReads::copied || m_inserted.size() + work.updates.size() >= unmappedSaveFrom,
        manyUpdates ? std::optional<qint64>(detail::largeSaveCacheKiB) : std::nullopt);
    sqlite::Transaction transaction(*m_db);
    assignNewKeys(work);
    findDoomedRows(work);
    // Rows go before new ones come: a deleted note brought back under the
    // same id (a sync answer can do this) must not meet its old row in
    // the unique index.
    deleteDoomedRows(work);
    insertNewRows(work);
    unlinkFromDeletedRows(work);
    updateChangedRows(work);
    transaction.commit();
    newKeys.kept = true;
}

void ModelContext::assignNewKeys(SaveWork& work)
{
    // Keys for new rows: Z_MAX is the highest key handed out.
    const auto& layouts = m_store->entities;
    for (const auto& o : m_inserted)
        work.insertsByEntity[size_t(layout(o->entity()).index)].push_back(o.get());
    for (size_t e = 0; e < layouts.size(); ++e) {
        const auto& inserts = work.insertsByEntity[e];
        if (inserts.empty())
            continue;
        const EntityLayout& l = layouts[e];
        qint64 highest = 0;
        {
            sqlite::Query q(*m_db, QByteArrayLiteral("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENT = ?"));
            q.bindInt(1, l.entityNumber);
            if (q.step())
                highest = q.int64(0);
        }
        {
            sqlite::Query q(*m_db, "SELECT MAX(Z_PK) FROM " + l.table);
            if (q.step())
                highest = std::max(highest, q.int64(0));
        }
        for (PersistentModel* o : inserts)
            o->m_primaryKey = ++highest;
        work.moved[e].rows += qint64(inserts.size());
        work.moved[e].versionSum += qint64(inserts.size());
        work.moved[e].highestKey = highest;
        sqlite::Query q(*m_db, QByteArrayLiteral("UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_ENT = ?"));
        q.bindInt(1, highest);
        q.bindInt(2, l.entityNumber);
        q.run();
    }
}

void ModelContext::findDoomedRows(SaveWork& work)
{
    for (const auto& o : m_deleted) {
        if (o->m_primaryKey)
            work.doomed[size_t(layout(o->entity()).index)].insert(o->m_primaryKey);
    }
    for (size_t e = 0; e < work.doomed.size(); ++e)
        work.doomed[e].insert(m_bulkRoots[e].begin(), m_bulkRoots[e].end());
    detail::findCascades(*m_db, *m_store, work.doomed, &work.unlinks);
}

void ModelContext::deleteDoomedRows(SaveWork& work)
{
    for (size_t e = 0; e < work.doomed.size(); ++e) {
        if (work.doomed[e].empty())
            continue;
        if (work.doomed[e].size() >= wholeTableCheckFrom && deleteWholeTable(work, e))
            continue;
        deleteRowsByKey(work, e);
    }
}

bool ModelContext::deleteWholeTable(SaveWork& work, size_t e)
{
    // Every row going: SQLite then drops the table's and its
    // indexes' pages whole (unless triggers need each row).
    // Counted first: the keys are only looked through when
    // there are no more rows than are doomed.
    const EntityLayout& l = m_store->entities[e];
    const auto& doomed = work.doomed[e];
    bool everyRow = false;
    {
        sqlite::Query count(*m_db, "SELECT COUNT(*) FROM " + l.table);
        everyRow = count.step() && count.int64(0) <= qint64(doomed.size());
    }
    qint64 rows = 0;
    qint64 versions = 0;
    if (everyRow) {
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT FROM " + l.table);
        while (everyRow && q.step()) {
            everyRow = doomed.count(q.int64(0)) != 0;
            ++rows;
            versions += q.int64(1);
        }
    }
    if (!everyRow)
        return false;
    sqlite::Query(*m_db, "DELETE FROM " + l.table).run();
    work.moved[e].rows -= rows;
    work.moved[e].versionSum -= versions;
    if (work.insertsByEntity[e].empty())
        work.moved[e].highestKey = 0;
    return true;
}

void ModelContext::deleteRowsByKey(SaveWork& work, size_t e)
{
    const EntityLayout& l = m_store->entities[e];
    // In key order: each page of the table and its indexes is visited once.
    std::vector<qint64> keys(work.doomed[e].begin(), work.doomed[e].end());
    std::sort(keys.begin(), keys.end());
    sqlite::Query q(*m_db, "DELETE FROM " + l.table + " WHERE Z_PK = ? RETURNING Z_OPT");
    for (qint64 key : keys) {
        q.bindInt(1, key);
        if (q.step()) {
            --work.moved[e].rows;
            work.moved[e].versionSum -= q.int64(0);
        }
        q.run();
        q.reset();
    }
    // New rows, if any, take keys above every one left. Only a
    // context that follows other writers keeps the highest key.
    if (!m_fingerprints.empty() && work.insertsByEntity[e].empty()) {
        sqlite::Query highest(*m_db, "SELECT MAX(Z_PK) FROM " + l.table);
        work.moved[e].highestKey = highest.step() ? highest.int64(0) : 0;
    }
}

void ModelContext::insertNewRows(SaveWork& work)
{
    for (size_t e = 0; e < work.insertsByEntity.size(); ++e) {
        if (!work.insertsByEntity[e].empty())
            insertRows(work, e);
    }
}

void ModelContext::insertRows(SaveWork& work, size_t e)
{
    const auto& rows = work.insertsByEntity[e];
    const EntityLayout& l = m_store->entities[e];
    // Every parameter is bound for every row, so none is cleared between runs.
    auto bindRow = [&](sqlite::Query& q, int index, const PersistentModel& o) {
        q.bindInt(index++, o.m_primaryKey);
        q.bindInt(index++, l.entityNumber);
        q.bindInt(index++, 1);
        for (int property : l.inserted)
            bindSaved(q, index++, o, l.entity->property(property), property);
    };
    const int parameters = 3 + int(l.inserted.size());
    // New keys run from the front row's to the back row's, above every other.
    std::vector<const InsertTriggerSet*> triggerSets;
    if (rows.size() >= insertTriggerSetFrom && !l.insertTriggerSets.empty())
        triggerSets = insertTriggersAsSets(*m_db, l);
    std::optional<TriggersOff> triggersOff;
    if (!triggerSets.empty())
        triggersOff.emplace(m_db->handle());
    const size_t batch = size_t(l.insertBatchRows);
    size_t next = 0;
    if (batch > 1 && rows.size() >= batch) {
        sqlite::Query q(*m_db, l.insertBatchSql);
        for (; rows.size() - next >= batch; next += batch) {
            for (size_t r = 0; r < batch; ++r)
                bindRow(q, 1 + int(r) * parameters, *rows[next + r]);
            q.run();
            q.rewind();
        }
    }
    if (next < rows.size()) {
        sqlite::Query q(*m_db, l.insertSql);
        for (; next < rows.size(); ++next) {
            bindRow(q, 1, *rows[next]);
            q.run();
            q.rewind();
        }
    }
    triggersOff.reset();
    for (const InsertTriggerSet* set : triggerSets) {
        sqlite::Query q(*m_db, set->overKeys);
        q.bindInt(1, rows.front()->m_primaryKey);
        q.bindInt(2, rows.back()->m_primaryKey);
        q.run();
    }
}

void ModelContext::unlinkFromDeletedRows(SaveWork& work)
{
    const auto& layouts = m_store->entities;
    std::unordered_set<const PersistentModel*> updating;
    for (const auto& o : work.updates)
        updating.insert(o.get());
    for (const detail::Unlink& u : work.unlinks) {
        if (work.doomed[size_t(u.entity)].count(u.key))
            continue;
        const EntityLayout& d = layouts[size_t(u.entity)];
        if (u.property < 0) {
            // Only a version bump, so other contexts reload the row;
            // our own updated objects get theirs below.
            const auto own = registeredObject(*d.entity, u.key);
            if (own && updating.count(own.get()))
                continue;
            sqlite::Query q(*m_db, "UPDATE " + d.table + " SET Z_OPT = Z_OPT + 1 WHERE Z_PK = ?");
            q.bindInt(1, u.key);
            q.run();
            work.moved[size_t(u.entity)].versionSum += sqlite3_changes(m_db->handle());
        } else {
            const QByteArray& column = d.columns[size_t(u.property)];
            sqlite::Query q(*m_db,
                "UPDATE " + d.table + " SET Z_OPT = Z_OPT + 1, " + column + " = NULL WHERE Z_PK = ? AND " + column
                    + " = ?");
            q.bindInt(1, u.key);
            q.bindInt(2, u.deletedKey);
            q.run();
            work.moved[size_t(u.entity)].versionSum += sqlite3_changes(m_db->handle());
        }
        work.touched.emplace_back(u.entity, u.key);
    }
}

void ModelContext::planRowUpdates(SaveWork& work) const
{
    auto& rowUpdates = work.rowUpdates;
    rowUpdates.reserve(work.updates.size());
    for (const auto& o : work.updates) {
        const EntityLayout& l = layout(o->entity());
        if (work.doomed[size_t(l.index)].count(o->m_primaryKey))
            continue;
        std::uint64_t columns = 0;
        for (int property = 0; property < l.entity->propertyCount(); ++property) {
            if (!((o->m_dirty >> property) & 1)
                || l.entity->property(property).kind == PropertyDescription::Kind::ToMany)
                continue;
            if (!l.hasColumn(property)) {
                qCWarning(lcPersistence) << "Not saved, the store lacks column"
                                         << l.table + '.' + l.columns[size_t(property)];
                continue;
            }
            columns |= std::uint64_t(1) << property;
        }
        rowUpdates.push_back({ l.index, columns, o->m_primaryKey, o.get() });
    }
    std::sort(rowUpdates.begin(), rowUpdates.end(), [](const SaveWork::RowUpdate& a, const SaveWork::RowUpdate& b) {
        return std::tie(a.entity, a.columns, a.key) < std::tie(b.entity, b.columns, b.key);
    });
}

void ModelContext::updateChangedRows(SaveWork& work)
{
    planRowUpdates(work);
    const auto& rowUpdates = work.rowUpdates;
    work.newVersions.reserve(rowUpdates.size());
    for (size_t start = 0; start < rowUpdates.size();) {
        const SaveWork::RowUpdate& first = rowUpdates[start];
        size_t end = start + 1;
        while (end < rowUpdates.size() && rowUpdates[end].entity == first.entity
            && rowUpdates[end].columns == first.columns)
            ++end;
        const EntityLayout& l = m_store->entities[size_t(first.entity)];
        // FAIL, as for inserts: the save rolls back whole.
        QByteArray sql = "UPDATE OR FAIL " + l.table + " SET Z_OPT = Z_OPT + 1";
        std::vector<int> written;
        for (int property = 0; property < l.entity->propertyCount(); ++property) {
            if ((first.columns >> property) & 1) {
                sql += ", " + l.columns[size_t(property)] + " = ?";
                written.push_back(property);
            }
        }
        sql += " WHERE Z_PK = ? RETURNING Z_OPT";
        sqlite::Query q(*m_db, sql);
        for (size_t r = start; r < end; ++r) {
            PersistentModel& o = *rowUpdates[r].object;
            int index = 1;
            for (int property : written)
                bindSaved(q, index++, o, l.entity->property(property), property);
            q.bindInt(index, o.m_primaryKey);
            const bool stored = q.step();
            work.newVersions.emplace_back(&o, stored ? q.int64(0) : 0);
            work.moved[size_t(first.entity)].versionSum += stored ? 1 : 0;
            q.run();
            q.reset();
        }
        start = end;
    }
}

void ModelContext::moveFingerprints(const SaveWork& work)
{
    // The tables now read as they did at the last look plus this save: any
    // other writer's commit since still shows at the next look, and this
    // save's own changes do not.
    if (!m_fingerprints.empty())
        for (size_t e = 0; e < m_store->entities.size(); ++e)
            m_fingerprints[e].apply(work.moved[e]);
}

ModelContext::SaveSummary ModelContext::summarizeSave(const SaveWork& work) const
{
    const auto& layouts = m_store->entities;
    SaveSummary summary;
    for (size_t e = 0; e < layouts.size(); ++e)
        if (!work.insertsByEntity[e].empty() || !work.doomed[e].empty())
            summary.entities[layouts[e].entity].rowsAddedOrRemoved = true;
    for (const auto& o : work.updates) {
        auto& change = summary.entities[&o->entity()];
        change.properties |= o->m_dirty;
        if (change.savedKeys)
            change.savedKeys->push_back(o->m_primaryKey);
    }
    // Unlinks set keys or versions of rows this context may not hold.
    for (const auto& [entityIndex, key] : work.touched) {
        auto& change = summary.entities[layouts[size_t(entityIndex)].entity];
        change.properties = ~std::uint64_t(0);
        change.savedKeys.reset();
    }
    for (auto& [entity, change] : summary.entities)
        if (change.rowsAddedOrRemoved)
            change.savedKeys.reset();
    return summary;
}

ModelContext::ObjectList ModelContext::settleSavedObjects(const SaveWork& work)
{
    ObjectList stale;
    for (size_t e = 0; e < work.insertsByEntity.size(); ++e)
        if (!work.insertsByEntity[e].empty())
            m_entities[e].registered.reserve(m_entities[e].registered.size() + work.insertsByEntity[e].size());
    for (const auto& o : m_inserted) {
        o->m_version = 1;
        o->m_state = PersistentModel::State::Registered;
        m_entities[size_t(layout(o->entity()).index)].registered[o->m_primaryKey] = o;
    }
    for (const auto& [o, version] : work.newVersions) {
        if (version == 0) {
            stale.push_back(o->shared_from_this()); // removed by another writer meanwhile
            continue;
        }
        if (version != o->m_version + 1)
            stale.push_back(o->shared_from_this()); // another writer changed it too
        o->m_version = version;
    }
    auto settle = [](PersistentModel& o) {
        o.m_dirty = 0;
        o.m_savedValues.clear();
        o.m_savedSlots.clear();
        o.m_inChangedList = false;
        for (const auto& rel : o.entity().relationships()) {
            auto& slot = o.m_slots[size_t(rel.slot)];
            if (auto t = o.slotTarget(slot))
                slot.storedKey = t->isDeleted() ? 0 : t->m_primaryKey;
        }
    };
    for (const auto& o : m_inserted)
        settle(*o);
    for (const auto& o : m_changed)
        settle(*o);
    const ObjectList deleted = std::exchange(m_deleted, {});
    for (const auto& o : deleted) {
        settle(*o);
        o->m_state = PersistentModel::State::Gone;
        m_entities[size_t(layout(o->entity()).index)].registered.erase(o->m_primaryKey);
    }
    m_inserted.clear();
    m_changed.clear();
    dropBulkDeletions();
    return stale;
}

void ModelContext::refreshAfterSave(const SaveWork& work, ObjectList& stale, Notifications& notifications)
{
    const auto& layouts = m_store->entities;
    // Rows the file's cascades removed that we had loaded without knowing.
    for (size_t e = 0; e < layouts.size(); ++e) {
        for (qint64 key : work.doomed[e]) {
            if (auto o = registeredObject(*layouts[e].entity, key))
                markGone(o, notifications);
        }
    }
    for (const auto& [entityIndex, key] : work.touched) {
        if (auto o = registeredObject(*layouts[size_t(entityIndex)].entity, key))
            stale.push_back(std::move(o));
    }
    for (const auto& o : stale) {
        if (o->m_state == PersistentModel::State::Registered)
            reload(*o, notifications);
    }
}

qint64 ModelContext::savedKey(const PersistentModel& o, int property) const
{
    const auto& slot = o.m_slots[size_t(o.entity().slotOf(property))];
    if (auto t = o.slotTarget(slot)) {
        if (t->isDeleted() || t->m_context != this)
            return 0;
        return t->m_primaryKey; // a new row's key is given before its row is written
    }
    return slot.storedKey;
}

void ModelContext::bindSaved(
    sqlite::Query& q, int index, const PersistentModel& o, const PropertyDescription& p, int property) const
{
    if (p.isAttribute()) {
        q.bindValue(index, o.m_values[size_t(property)], p.type);
    } else {
        const qint64 key = savedKey(o, property);
        key ? q.bindInt(index, key) : q.bindNull(index);
    }
}

} // namespace corvane
