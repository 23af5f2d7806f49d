/*
 * Tracks a context's unsaved work in three lists (inserted, changed, deleted), in sets of row keys
 * deleted in bulk, and as state held in each object. Inserting and deleting walk an object's
 * relationships, while an edit puts the object on the changed list through `modelWillChange`. The
 * query methods then filter the lists, since an entry can stay listed after its object has been
 * deleted or when it has nothing dirty. Rollback empties the lists first, next restores the
 * objects from the values and slots they saved, and tells observers last. The map of loaded rows
 * holds weak pointers, so the pending lists are what keep edited objects alive.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/RowFingerprint.h"
#include "platform/persistence/StoreLayout.h"

#include <algorithm>
#include <unordered_set>

// The context itself and its pending changes in memory: objects inserted,
// deleted and changed, and rollback.

namespace corvane {

using detail::EntityLayout;

// The per-entity vectors get one element for each entity of the store and are indexed by the
// layout's `index`. `m_db` is opened through `m_store`, so `m_store` must stay declared before it.
ModelContext::ModelContext(std::shared_ptr<const detail::StoreLayout> store)
    : m_store(std::move(store))
    , m_db(m_store->connect())
    , m_entities(m_store->entities.size())
{
    // The starting point for noticing other writers. SQLite's data version can only be compared
    // with earlier values from the same connection, so it is read from the one just opened.
    m_dataVersion = m_db->dataVersion();
    m_bulkRoots.resize(m_store->entities.size());
    m_bulkDoomed.resize(m_store->entities.size());
}

ModelContext::~ModelContext()
{
    // Objects may outlive the context; they keep their values and forget it.
    auto detach = [this](PersistentModel& o) {
        // An object can be in the registered map and in several lists; the second visit finds the
        // context already cleared and does nothing.
        if (o.m_context != this)
            return;
        o.m_context = nullptr;
        // An unsaved object has no key, so as Detached it can be inserted elsewhere. A loaded one
        // keeps its key, and `insert` refuses it from then on.
        if (o.m_state == PersistentModel::State::Inserted)
            o.m_state = PersistentModel::State::Detached;
    };
    for (auto& st : m_entities) {
        for (auto& entry : st.registered) {
            if (auto o = entry.second.lock())
                detach(*o);
        }
    }
    // Unsaved inserts have no key to be registered under, so the map alone would miss them.
    for (const auto* list : { &m_inserted, &m_changed, &m_deleted }) {
        for (const auto& o : *list)
            detach(*o);
    }
}

const EntityLayout& ModelContext::layout(const EntityDescription& entity) const { return m_store->of(entity); }

bool ModelContext::isBulkDeleted(const EntityLayout& layout, qint64 key) const
{
    const auto& doomed = m_bulkDoomed[size_t(layout.index)];
    return !doomed.empty() && doomed.count(key);
}

void ModelContext::dropBulkDeletions()
{
    for (auto& keys : m_bulkRoots)
        keys.clear();
    for (auto& keys : m_bulkDoomed)
        keys.clear();
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::heldModels(const EntityDescription& entity) const
{
    ObjectList out;
    for (const auto& entry : m_entities[size_t(layout(entity).index)].registered) {
        if (auto object = entry.second.lock())
            out.push_back(std::move(object));
    }
    for (const auto& o : m_inserted) {
        if (&o->entity() == &entity && !o->m_primaryKey)
            out.push_back(o);
    }
    return out;
}

ModelContext::EntityState& ModelContext::state(const EntityDescription& entity)
{
    return m_entities[size_t(layout(entity).index)];
}

// Null means either that the key was never registered or that its object has since been destroyed;
// an expired entry is left in the map.
std::shared_ptr<PersistentModel> ModelContext::registeredObject(const EntityDescription& entity, qint64 key)
{
    auto& registered = state(entity).registered;
    const auto it = registered.find(key);
    return it == registered.end() ? nullptr : it->second.lock();
}

// ---- Inserting and deleting -------------------------------------------------

void ModelContext::insert(const std::shared_ptr<PersistentModel>& model)
{
    if (!model)
        return;
    // This also ends the recursion below. With A and B linked to each other, inserting A sets its
    // context, inserts B, and B then finds A already here.
    if (model->m_context == this)
        return;
    if (model->m_context)
        PersistenceError::throwMisuse(QStringLiteral("The object belongs to another context"));
    if (model->m_primaryKey != 0)
        PersistenceError::throwMisuse(
            QStringLiteral("The object was loaded by a context that is gone; fetch it again"));
    layout(model->entity()); // the entity must be in this store's schema
    model->m_context = this;
    model->m_state = PersistentModel::State::Inserted;
    m_inserted.push_back(model);
    if (m_journal && m_journal->isRecording())
        m_journal->didInsert(model);
    // Objects linked to it that are in no context come along.
    for (const auto& rel : model->entity().relationships()) {
        const auto& slot = model->m_slots[size_t(rel.slot)];
        // Only new objects follow. A linked object that has a context or a stored key is passed
        // over without an error, unlike one given to `insert` directly.
        if (auto target = model->slotTarget(slot); target && !target->m_context && target->m_primaryKey == 0)
            insert(target);
        for (const auto& member : slot.members) {
            if (!member->m_context && member->m_primaryKey == 0)
                insert(member);
        }
    }
}

void ModelContext::deleteObject(const std::shared_ptr<PersistentModel>& model)
{
    if (!model)
        return;
    if (model->m_context != this)
        PersistenceError::throwMisuse(QStringLiteral("The object to delete is not in this context"));
    deleteRecursively(model);
}

void ModelContext::deleteRecursively(const std::shared_ptr<PersistentModel>& model)
{
    // Stops cascades that run in a circle: each object is marked Deleted before its relationships
    // are walked.
    if (model->m_context != this || model->isDeleted())
        return;
    const bool wasInserted = model->m_state == PersistentModel::State::Inserted;
    // The journal is told while the object still has its old state and links.
    if (m_journal && m_journal->isRecording())
        m_journal->willDelete(model, wasInserted);
    if (!wasInserted) {
        // Keep what it looked like for rollback before the relationships change.
        model->m_state = PersistentModel::State::Deleted;
        m_deleted.push_back(model);
    } else {
        // Marked for the length of the walk only, so that a cascade leading back here stops; the
        // state becomes Detached below.
        model->m_state = PersistentModel::State::Deleted;
    }
    for (const auto& rel : model->entity().relationships()) {
        const PropertyDescription& p = model->entity().property(rel.property);
        std::vector<std::shared_ptr<PersistentModel>> targets;
        if (p.kind == PropertyDescription::Kind::ToOne) {
            if (auto t = model->toOneObject(rel.property))
                targets.push_back(std::move(t));
        } else {
            targets = model->toManyObjects(rel.property);
        }
        // The targets were copied out first because unlinking changes relationships. Only the
        // target's side is cleared: the deleted object keeps its own links, which `rollbackExcept`
        // reads to restore the other side.
        for (const auto& t : targets) {
            if (p.deleteRule == DeleteRule::Cascade)
                deleteRecursively(t);
            else if (!t->isDeleted())
                t->unlinkInverse(rel.inverse, model);
        }
    }
    // Done after the walk. `model` must not refer to an element of `m_inserted` itself, as erasing
    // shifts the elements while comparing with it.
    if (wasInserted) {
        // Never saved: it simply leaves the context.
        std::erase(m_inserted, model);
        model->m_context = nullptr;
        model->m_state = PersistentModel::State::Detached;
    }
    // Cascaded objects have sent theirs by now, so the object the deletion started from comes
    // last.
    model->notify(PersistentModel::objectDeletedProperty);
}

// Lists an object once, however many edits follow, until the flag is reset.
void ModelContext::modelWillChange(PersistentModel& object)
{
    if (object.m_inChangedList)
        return;
    object.m_inChangedList = true;
    m_changed.push_back(object.shared_from_this());
}

bool ModelContext::hasChanges() const
{
    if (!m_inserted.empty() || !m_deleted.empty())
        return true;
    if (std::any_of(m_bulkRoots.begin(), m_bulkRoots.end(), [](const auto& keys) { return !keys.empty(); }))
        return true;
    // Being listed is not enough: an object without dirty bits has nothing to write.
    return std::any_of(m_changed.begin(), m_changed.end(), [](const auto& o) { return o->m_dirty != 0; });
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::insertedModels() const { return m_inserted; }

std::vector<std::shared_ptr<PersistentModel>> ModelContext::changedModels() const
{
    ObjectList out;
    for (const auto& o : m_changed) {
        if (o->m_state == PersistentModel::State::Registered && o->m_dirty)
            out.push_back(o);
    }
    return out;
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::deletedModels() const { return m_deleted; }

// An object edited and then deleted is still in `m_changed`, but its state keeps it out of the
// second loop. It is returned once, from `m_deleted`, and only with `includeDeleted`.
ModelContext::ObjectList ModelContext::pendingObjects(const EntityDescription& entity, bool includeDeleted) const
{
    ObjectList out;
    for (const auto& o : m_inserted) {
        if (&o->entity() == &entity)
            out.push_back(o);
    }
    for (const auto& o : m_changed) {
        if (&o->entity() == &entity && o->m_state == PersistentModel::State::Registered && o->m_dirty)
            out.push_back(o);
    }
    if (includeDeleted) {
        for (const auto& o : m_deleted) {
            if (&o->entity() == &entity)
                out.push_back(o);
        }
    }
    return out;
}

// ---- Rollback ---------------------------------------------------------------

void ModelContext::rollback()
{
    if (m_journal)
        m_journal->clearAll();
    dropBulkDeletions();
    // The member lists are emptied before observers run, so an edit made by an observer starts a
    // fresh list. The local copies keep the objects alive meanwhile.
    const ObjectList inserted = std::exchange(m_inserted, {});
    const ObjectList changed = std::exchange(m_changed, {});
    const ObjectList deleted = std::exchange(m_deleted, {});
    Notifications notifications;
    rollbackObjects(inserted, changed, deleted, notifications);
    deliver(notifications);
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::pendingModels() const
{
    ObjectList out = m_inserted;
    for (const auto& o : m_changed) {
        if (o->m_dirty && o->m_state != PersistentModel::State::Deleted)
            out.push_back(o);
    }
    out.insert(out.end(), m_deleted.begin(), m_deleted.end());
    return out;
}

void ModelContext::unlinkPendingFrom(
    const std::unordered_set<const PersistentModel*>& gone, Notifications& notifications)
{
    if (gone.empty())
        return;
    for (const auto* list : { &m_inserted, &m_changed, &m_deleted }) {
        for (const auto& o : *list) {
            for (const auto& rel : o->entity().relationships()) {
                auto& slot = o->m_slots[size_t(rel.slot)];
                bool touched = false;
                if (o->entity().property(rel.property).kind == PropertyDescription::Kind::ToOne) {
                    const auto target = o->slotTarget(slot);
                    if (target && gone.contains(target.get())) {
                        // Written straight to the slot, without `modelWillChange`: the object gets
                        // no new dirty bit and no saved copy of the link.
                        slot = PersistentModel::Slot {};
                        touched = true;
                    }
                } else {
                    touched = std::erase_if(slot.members, [&](const auto& m) { return gone.contains(m.get()); });
                }
                if (touched)
                    notifications.emplace_back(o, rel.property);
            }
        }
    }
}

void ModelContext::rollbackExcept(const std::vector<std::shared_ptr<PersistentModel>>& keep)
{
    std::unordered_set<const PersistentModel*> kept;
    for (const auto& o : keep)
        kept.insert(o.get());
    const auto isKept = [&kept](const std::shared_ptr<PersistentModel>& o) { return kept.contains(o.get()); };
    // Keeps the order in both parts. With A, B, C listed and B kept, the list becomes B and the
    // result is A, C.
    const auto split = [&isKept](ObjectList& list) {
        ObjectList dropped;
        ObjectList stay;
        for (auto& o : list)
            (isKept(o) ? stay : dropped).push_back(std::move(o));
        list = std::move(stay);
        return dropped;
    };
    // Deletions in bulk stand for no object that could be kept.
    dropBulkDeletions();
    const ObjectList inserted = split(m_inserted);
    const ObjectList changed = split(m_changed);
    const ObjectList deleted = split(m_deleted);
    Notifications notifications;
    rollbackObjects(inserted, changed, deleted, notifications);

    // Kept objects are otherwise left as they are: undo only their side of
    // links to the objects whose changes were dropped.
    std::unordered_set<const PersistentModel*> droppedInserts;
    for (const auto& o : inserted)
        droppedInserts.insert(o.get());
    unlinkPendingFrom(droppedInserts, notifications);
    // The undone deletions have their own links back by now. If A was deleted and kept B lost its
    // link to A, B is linked to A again here; targets not kept were restored from their saved
    // slots.
    for (const auto& o : deleted) {
        for (const auto& rel : o->entity().relationships()) {
            const PropertyDescription& p = o->entity().property(rel.property);
            // Cascaded targets were deleted rather than unlinked, so there is no link to give
            // back.
            if (p.deleteRule == DeleteRule::Cascade)
                continue;
            std::vector<std::shared_ptr<PersistentModel>> targets;
            if (p.kind == PropertyDescription::Kind::ToOne) {
                if (auto t = o->toOneObject(rel.property))
                    targets.push_back(std::move(t));
            } else {
                targets = o->toManyObjects(rel.property);
            }
            for (const auto& t : targets) {
                if (isKept(t) && !t->isDeleted())
                    t->linkInverse(rel.inverse, o);
            }
        }
    }
    deliver(notifications);
}

void ModelContext::rollbackObjects(
    const ObjectList& inserted, const ObjectList& changed, const ObjectList& deleted, Notifications& notifications)
{
    for (const auto& o : inserted) {
        o->m_context = nullptr;
        o->m_state = PersistentModel::State::Detached;
        o->m_dirty = 0;
        // Its links to saved objects are undone on their side; drop ours.
        for (const auto& rel : o->entity().relationships()) {
            auto& slot = o->m_slots[size_t(rel.slot)];
            slot = PersistentModel::Slot {};
            // Without a stored row there are no members to load, so an empty to-many counts as
            // complete.
            slot.loaded = o->entity().property(rel.property).kind == PropertyDescription::Kind::ToMany;
        }
    }
    for (const auto& o : deleted) {
        if (o->m_state == PersistentModel::State::Deleted)
            o->m_state = PersistentModel::State::Registered;
    }
    for (const auto& o : changed) {
        for (auto& [property, value] : o->m_savedValues) {
            o->m_values[size_t(property)] = std::move(value);
            notifications.emplace_back(o, property);
        }
        for (auto& [property, slot] : o->m_savedSlots) {
            // Saved slots are filed by property number, while `m_slots` has its own numbering,
            // hence `slotOf`.
            o->m_slots[size_t(o->entity().slotOf(property))] = std::move(slot);
            notifications.emplace_back(o, property);
        }
        o->m_savedValues.clear();
        o->m_savedSlots.clear();
        o->m_dirty = 0;
        // Without this reset `modelWillChange` would return early and the object's next edit would
        // never be listed.
        o->m_inChangedList = false;
    }
}

} // namespace corvane
