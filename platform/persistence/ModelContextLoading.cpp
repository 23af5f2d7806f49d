/*
 * Turns table rows into live objects and keeps held objects in step with their rows. Rows reach an
 * object through materialize, which hands out one object per entity and primary key, or through
 * applyRow, which merges a newer row into an object already held. Every select has the same shape:
 * key, version, then the layout's selected properties. Change notices are collected in a list
 * while queries run and slots are rewired, and are delivered only afterwards, so handlers see
 * finished state. Where a method takes that list as a parameter, delivering it is the caller's
 * job.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StoreLayout.h"

#include <algorithm>
#include <unordered_map>

// Loading rows into objects: by key, by relationship and by prefetch, and
// bringing held objects up to date with their rows.

namespace corvane {

using detail::eachKeyChunk;
using detail::EntityLayout;

// The query must stand on a row of the layout's select list. An object already registered under
// the key is returned instead of a second one, even when its state is Gone, so callers that care
// must test the state themselves.
std::shared_ptr<PersistentModel> ModelContext::materialize(
    const EntityLayout& layout, const sqlite::Query& query, Notifications& notifications)
{
    const qint64 key = query.int64(0);
    const qint64 version = query.int64(1);
    EntityState& st = m_entities[size_t(layout.index)];
    // The lookup also creates the entry for a new key, which is filled through this reference
    // further down. An entry whose object has died locks to null and is reused the same way.
    auto& slotRef = st.registered[key];
    if (auto existing = slotRef.lock()) {
        // An equal version is taken to mean equal content, so the columns are read again only when
        // the version differs.
        if (existing->m_version != version && existing->m_state != PersistentModel::State::Gone)
            applyRow(*existing, layout, query, notifications);
        return existing;
    }
    const EntityDescription& entity = *layout.entity;
    auto object = entity.makeObject();
    // Columns 0 and 1 hold key and version, so selected property k is read from column k + 2: k =
    // 3 means column 5. A to-one stores only the foreign key, with 0 standing for null; its target
    // is looked up when needed.
    for (size_t k = 0; k < layout.selected.size(); ++k) {
        const int property = layout.selected[k];
        const PropertyDescription& p = entity.property(property);
        if (p.isAttribute())
            object->m_values[size_t(property)] = query.value(int(k) + 2, p.type);
        else
            object->m_slots[size_t(entity.slotOf(property))].storedKey
                = query.isNull(int(k) + 2) ? 0 : query.int64(int(k) + 2);
    }
    // To-many relationships are not filled from the row. Marking them unloaded keeps their empty
    // member list from being taken for the answer before a query has run.
    for (const auto& rel : entity.relationships()) {
        if (entity.property(rel.property).kind == PropertyDescription::Kind::ToMany)
            object->m_slots[size_t(rel.slot)].loaded = false;
    }
    object->m_context = this;
    object->m_primaryKey = key;
    object->m_version = version;
    object->m_state = PersistentModel::State::Registered;
    // The registry holds the object weakly, so from here on the returned pointer is what keeps it
    // alive.
    slotRef = object;
    // Dead entries are swept only when the map reaches purgeAt, which spreads the cost over many
    // inserts. With 3000 entries left the next sweep comes at 6000, with 100 left at 1024. The new
    // entry survives because `object` still holds it.
    if (st.registered.size() >= st.purgeAt) {
        std::erase_if(st.registered, [](const auto& entry) { return entry.second.expired(); });
        st.purgeAt = std::max<size_t>(1024, st.registered.size() * 2);
    }
    return object;
}

// Merges the query's current row into a held object. Properties with unsaved edits keep them and
// only their saved counterpart moves to the stored value; the others take the row's value and are
// notified when it differs.
void ModelContext::applyRow(
    PersistentModel& object, const EntityLayout& layout, const sqlite::Query& query, Notifications& notifications)
{
    const EntityDescription& entity = *layout.entity;
    // The notices hold the object through this pointer, so it lives at least until they are
    // delivered.
    const auto self = object.shared_from_this();
    // Each property has the bit of its own index in m_dirty: a mask of 0b1010 marks properties 1
    // and 3 as edited.
    auto isDirty = [&](int property) { return (object.m_dirty >> property) & 1; };
    for (size_t k = 0; k < layout.selected.size(); ++k) {
        const int property = layout.selected[k];
        const PropertyDescription& p = entity.property(property);
        const int column = int(k) + 2;
        if (p.isAttribute()) {
            PersistentValue fresh = query.value(column, p.type);
            if (isDirty(property)) {
                // Our unsaved edit stays; a rollback now returns to the new stored value.
                for (auto& saved : object.m_savedValues) {
                    if (saved.first == property)
                        saved.second = std::move(fresh);
                }
                continue;
            }
            // The version counts for the whole row, so most columns may be unchanged; the
            // comparison keeps those silent.
            if (fresh != object.m_values[size_t(property)]) {
                object.m_values[size_t(property)] = std::move(fresh);
                notifications.emplace_back(self, property);
            }
            continue;
        }
        const qint64 key = query.isNull(column) ? 0 : query.int64(column);
        auto& slot = object.m_slots[size_t(entity.slotOf(property))];
        if (isDirty(property)) {
            // With an equal key the saved slot stays, along with any target it already links.
            // Otherwise it becomes a bare key that is resolved again after a rollback.
            for (auto& saved : object.m_savedSlots) {
                if (saved.first == property && saved.second.storedKey != key)
                    saved.second = PersistentModel::Slot { key, {}, {}, false, false, {} };
            }
            continue;
        }
        const auto target = object.slotTarget(slot);
        // A linked target's own key counts before the stored key. With storedKey 7 but a link to
        // the object with key 9, a row saying 9 leaves the slot alone and a row saying 7 resets
        // it. A slot marked as having a target that yields none counts as 0.
        const qint64 current = target ? target->m_primaryKey : (slot.hasTarget ? 0 : slot.storedKey);
        if (current != key) {
            slot = PersistentModel::Slot { key, {}, {}, false, false, {} };
            notifications.emplace_back(self, property);
        }
    }
    // Another writer may have changed a to-many; load it again when next used.
    for (const auto& rel : entity.relationships()) {
        // An edited to-many keeps its members, since clearing them would lose the edit.
        if (entity.property(rel.property).kind != PropertyDescription::Kind::ToMany || isDirty(rel.property))
            continue;
        auto& slot = object.m_slots[size_t(rel.slot)];
        // A list that was never loaded needs neither clearing nor a notice, as its first use reads
        // the store anyway.
        if (slot.loaded) {
            slot.loaded = false;
            slot.members.clear();
            notifications.emplace_back(self, rel.property);
        }
    }
    // The new version is taken over even if some edits were kept, so materialize does not apply
    // the same row again.
    object.m_version = query.int64(1);
}

// A held object is returned as it stands, without a query or a version check. Null means that the
// key was bulk deleted or has no row.
std::shared_ptr<PersistentModel> ModelContext::load(
    const EntityDescription& entity, qint64 key, Notifications& notifications)
{
    if (auto existing = registeredObject(entity, key))
        return existing;
    const EntityLayout& l = layout(entity);
    if (isBulkDeleted(l, key))
        return nullptr;
    sqlite::Query q(copyingReader(), "SELECT " + l.selectList + " FROM " + l.table + " WHERE Z_PK = ?");
    q.bindInt(1, key);
    if (!q.step())
        return nullptr;
    return materialize(l, q, notifications);
}

// Applies the row whatever its version, and marks the object gone when the row no longer exists.
void ModelContext::reload(PersistentModel& object, Notifications& notifications)
{
    const EntityLayout& l = layout(object.entity());
    // The result is carried out of the block so that the statement is finished before markGone
    // runs.
    bool found = false;
    {
        sqlite::Query q(*m_db, "SELECT " + l.selectList + " FROM " + l.table + " WHERE Z_PK = ?");
        q.bindInt(1, object.m_primaryKey);
        if (q.step()) {
            found = true;
            applyRow(object, l, q, notifications);
        }
    }
    if (!found)
        markGone(object.shared_from_this(), notifications);
}

// Takes the object out of the context for good: its unsaved edits are dropped, and repeated calls
// do nothing. The pointer passed must not be an element of m_changed or m_deleted, because erasing
// there shifts the elements under the reference.
void ModelContext::markGone(const std::shared_ptr<PersistentModel>& object, Notifications& notifications)
{
    if (object->m_state == PersistentModel::State::Gone)
        return;
    const EntityDescription& entity = object->entity();
    object->m_state = PersistentModel::State::Gone;
    object->m_dirty = 0;
    object->m_savedValues.clear();
    object->m_savedSlots.clear();
    object->m_inChangedList = false;
    std::erase(m_changed, object);
    std::erase(m_deleted, object);
    // The object keeps its primary key after leaving the registry; the partner check below still
    // compares against it.
    state(entity).registered.erase(object->m_primaryKey);
    // Loaded partners stop pointing at it (unless they have edits of their own there).
    for (const auto& rel : entity.relationships()) {
        // Only the to-one sides are followed, since they name their partner by link or key.
        if (entity.property(rel.property).kind != PropertyDescription::Kind::ToOne)
            continue;
        const auto& slot = object->m_slots[size_t(rel.slot)];
        auto partner = object->slotTarget(slot);
        // A partner known only by key matters just when it is already held; none is loaded for
        // this.
        if (!partner && slot.storedKey)
            partner = registeredObject(*rel.destination, slot.storedKey);
        if (!partner || partner->m_context != this || ((partner->m_dirty >> rel.inverse) & 1))
            continue;
        auto& theirs = partner->m_slots[size_t(rel.destination->slotOf(rel.inverse))];
        // A to-many partner loses the object only if its list is loaded, as an unloaded one will
        // be read afresh. A to-one partner is emptied only if it really points here, by link or,
        // without one, by stored key.
        if (rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToMany) {
            if (theirs.loaded && std::erase(theirs.members, object) > 0)
                notifications.emplace_back(partner, rel.inverse);
        } else if (partner->slotTarget(theirs) == object
            || (!theirs.hasTarget && theirs.storedKey == object->m_primaryKey)) {
            theirs = PersistentModel::Slot {};
            notifications.emplace_back(partner, rel.inverse);
        }
    }
    notifications.emplace_back(object, PersistentModel::objectDeletedProperty);
}

// Handlers may call back into the context, so this belongs after all queries and slot changes of
// the calling method.
void ModelContext::deliver(const Notifications& notifications)
{
    for (const auto& [object, property] : notifications)
        object->notify(property);
}

// Finds the object for an identifier, held or loaded. Null is returned for an unknown entity name,
// a missing row and an object that is no longer registered.
std::shared_ptr<PersistentModel> ModelContext::model(const PersistentIdentifier& identifier)
{
    for (const EntityLayout& l : m_store->entities) {
        if (l.entity->name() != identifier.entityName)
            continue;
        Notifications notifications;
        auto object = registeredObject(*l.entity, identifier.primaryKey);
        // A held object is checked against its row only when the data version has moved on.
        // m_dataVersion is not updated here, so later calls keep checking their own rows too.
        if (object && object->m_state == PersistentModel::State::Registered && m_db->dataVersion() != m_dataVersion) {
            // Lists call this for each row they show: the one row is read
            // again, not every table's fingerprint.
            const qint64 before = object->m_version;
            sqlite::Query q(*m_db, "SELECT " + l.selectList + " FROM " + l.table + " WHERE Z_PK = ?");
            q.bindInt(1, identifier.primaryKey);
            if (!q.step())
                markGone(object, notifications);
            else if (q.int64(1) != before)
                applyRow(*object, l, q, notifications);
            // Notes what was picked up ahead of the full pass: going from version 4 to 6 adds 2 to
            // the entity's sum, and an unchanged row adds 0. The resize keeps sums already
            // gathered.
            if (!m_fingerprints.empty()) {
                m_early.versions.resize(m_store->entities.size());
                if (object->m_state == PersistentModel::State::Registered)
                    m_early.versions[size_t(l.index)] += object->m_version - before;
                m_early.notified.insert(m_early.notified.end(), notifications.begin(), notifications.end());
            }
        } else if (!object) {
            object = load(*l.entity, identifier.primaryKey, notifications);
        }
        deliver(notifications);
        // The state is tested after delivery, so an object that markGone or a handler took out is
        // not returned.
        return object && object->m_state == PersistentModel::State::Registered ? object : nullptr;
    }
    return nullptr;
}

// Loads the target by its stored key but leaves the slot as it is; the returned pointer may be the
// only thing holding the target.
std::shared_ptr<PersistentModel> ModelContext::resolveToOne(const PersistentModel& object, int property)
{
    const auto& rel = object.entity().relationship(property);
    const qint64 key = object.m_slots[size_t(rel.slot)].storedKey;
    Notifications notifications;
    auto target = load(*rel.destination, key, notifications);
    deliver(notifications);
    return target;
}

// Uses prefetch for a single object with a path of one step. The const is cast away because
// loading fills the object's slot.
void ModelContext::faultToMany(const PersistentModel& object, int property)
{
    prefetch({ std::const_pointer_cast<PersistentModel>(object.shared_from_this()) },
        object.entity().property(property).name);
}

// Loads one relationship for all objects together, then repeats with the children for the rest of
// the path. The objects must share one entity, since the first one's layout is applied to all.
void ModelContext::prefetch(const ObjectList& objects, const QString& keyPath, PageReads reads)
{
    if (objects.empty() || keyPath.isEmpty())
        return;
    // "a.b.c" splits into "a" and "b.c"; a path without a dot leaves the rest empty, which ends
    // the recursion.
    const QString first = keyPath.section(QLatin1Char('.'), 0, 0);
    const QString rest = keyPath.section(QLatin1Char('.'), 1);
    const EntityDescription& entity = objects.front()->entity();
    const int property = entity.propertyIndex(first);
    if (property < 0 || !entity.property(property).isRelationship())
        PersistenceError::throwMisuse(
            QStringLiteral("%1 has no relationship \"%2\" to prefetch").arg(entity.name(), first));
    const auto& rel = entity.relationship(property);
    const EntityLayout& target = layout(*rel.destination);
    Notifications notifications;
    ObjectList children;
    sqlite::Connection& db = reader(reads);

    if (entity.property(property).kind == PropertyDescription::Kind::ToMany) {
        // Raw pointers suffice here because `objects` keeps the parents alive throughout.
        std::unordered_map<qint64, PersistentModel*> waiting;
        for (const auto& o : objects) {
            auto& slot = o->m_slots[size_t(rel.slot)];
            // Lists already loaded, objects of another context and objects without a key are not
            // queried.
            if (!slot.loaded && o->m_context == this && o->m_primaryKey != 0)
                waiting.emplace(o->m_primaryKey, o.get());
        }
        if (!waiting.empty() && target.hasColumn(rel.inverse)) {
            std::vector<qint64> keys;
            keys.reserve(waiting.size());
            for (const auto& entry : waiting)
                keys.push_back(entry.first);
            std::sort(keys.begin(), keys.end());
            const int inverseSlot = rel.destination->slotOf(rel.inverse);
            // The parent keys are unique, so one parent's children come from a single query and
            // are appended in key order.
            eachKeyChunk(db,
                "SELECT " + target.selectList + " FROM " + target.table + " WHERE "
                    + target.columns[size_t(rel.inverse)] + " IN (",
                keys, ") ORDER BY Z_PK", [&](const sqlite::Query& q) {
                    if (isBulkDeleted(target, q.int64(0)))
                        return;
                    auto child = materialize(target, q, notifications);
                    // A child deleted in memory but still present in the store stays out of the
                    // list.
                    if (child->isDeleted())
                        return;
                    auto& back = child->m_slots[size_t(inverseSlot)];
                    // The parent is looked up by the key the child holds, not by the column that
                    // matched, since an unsaved edit in a held child may differ from the row.
                    const auto parent = waiting.find(back.storedKey);
                    if (parent == waiting.end())
                        return;
                    // A child re-linked in memory belongs where it points now.
                    if (const auto linked = child->slotTarget(back); linked && linked.get() != parent->second)
                        return;
                    parent->second->m_slots[size_t(rel.slot)].members.push_back(child);
                    // The back link spares the child a lookup of its own. It is weak because the
                    // parent's member list already owns the child, and two owning links would keep
                    // both alive.
                    if (!back.hasTarget) {
                        back.hasTarget = true;
                        back.weak = parent->second->weak_from_this();
                    }
                });
        }
        // Parents without any children are marked too, so an empty list counts as loaded and is
        // not queried again.
        for (const auto& entry : waiting)
            entry.second->m_slots[size_t(rel.slot)].loaded = true;
        // Lists loaded earlier are included, so the rest of the path reaches their members as
        // well.
        for (const auto& o : objects) {
            const auto& members = o->m_slots[size_t(rel.slot)].members;
            children.insert(children.end(), members.begin(), members.end());
        }
    } else {
        std::vector<qint64> keys;
        for (const auto& o : objects) {
            const auto& slot = o->m_slots[size_t(rel.slot)];
            // Only targets that are neither linked nor held need a query. Many objects may share
            // one: keys 7, 3, 7 become 3, 7 below.
            if (!o->slotTarget(slot) && slot.storedKey && !registeredObject(*rel.destination, slot.storedKey)
                && !isBulkDeleted(target, slot.storedKey))
                keys.push_back(slot.storedKey);
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        eachKeyChunk(db, "SELECT " + target.selectList + " FROM " + target.table + " WHERE Z_PK IN (", keys, ")",
            [&](const sqlite::Query& q) { children.push_back(materialize(target, q, notifications)); });
        // Materialized children are only weakly held; link them before they go.
        for (const auto& o : objects) {
            if (auto child = o->toOneObject(property))
                children.push_back(std::move(child));
        }
    }
    deliver(notifications);
    if (!rest.isEmpty()) {
        // Sorting by pointer lets unique drop repeats, such as one target shared by several
        // objects. The list also keeps the children alive during the next step.
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        prefetch(children, rest, reads);
    }
}

} // namespace corvane
