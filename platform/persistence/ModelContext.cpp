#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/RowFingerprint.h"
#include "platform/persistence/StoreLayout.h"

#include <QLoggingCategory>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_set>

Q_DECLARE_LOGGING_CATEGORY(lcPersistence)

namespace corvane {

using detail::EntityLayout;

namespace {

// Rows looked up per statement when loading by a list of keys.
constexpr size_t keysPerQuery = 500;

// Deletions of at least this many rows of a table check whether they take it all.
constexpr size_t wholeTableCheckFrom = 64;

// Saves writing at least this many rows read the file without mapping it,
// into a cache of this many KiB.
constexpr size_t unmappedSaveFrom = 2048;
constexpr qint64 largeSaveCacheKiB = 32768;
constexpr qint64 unmappedRunCacheKiB = 8192;

// Registered objects checked one by one below this count; above, one scan.
constexpr size_t rowByRowRefreshLimit = 200;

// Saves inserting at least this many rows of a table run its known insert
// triggers once over them (a trigger fired row by row also makes SQLite copy
// each several-row statement into a temporary table first).
constexpr size_t insertTriggerSetFrom = 64;

void bindAll(sqlite::Query& q, const std::vector<detail::SqlBinding>& bindings, int first = 1)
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
        sqlite::Connection& db, bool wanted, std::optional<qint64> spillKiB, qint64 cacheKiB = largeSaveCacheKiB)
        : m_db(db)
    {
        if (spillKiB) {
            const qint64 pages = std::max<qint64>(1, *spillKiB * 1024 / pageSize(db));
            try {
                db.exec(QByteArray("PRAGMA cache_spill = " + QByteArray::number(pages)).constData());
                // The number alone may read as "off" (its lowest byte): on
                // again, keeping the size.
                db.exec("PRAGMA cache_spill = ON");
            } catch (const PersistenceError&) {
                detail::setDefaultCacheSpill(db);
                throw;
            }
            m_spill = true;
        }
        if (!wanted)
            return;
        try {
            sqlite::Query map(db, QByteArrayLiteral("PRAGMA mmap_size"));
            m_size = map.step() ? map.int64(0) : 0;
            if (m_size > 0)
                db.exec("PRAGMA mmap_size = 0");
            sqlite::Query cache(db, QByteArrayLiteral("PRAGMA cache_size"));
            // Negative sizes are KiB, positive ones pages.
            const qint64 current = cache.step() ? cache.int64(0) : -cacheKiB;
            // A size in pages is left alone: no connection here sets one.
            if (current < 0 && current > -cacheKiB) {
                m_cache = current;
                db.exec(QByteArray("PRAGMA cache_size = " + QByteArray::number(-cacheKiB)).constData());
            }
        } catch (const PersistenceError&) {
            // No destructor runs for a half-made guard: what it changed goes back here.
            restore();
            throw;
        }
    }
    ~LargeSaveReads() { restore(); }
    LargeSaveReads(const LargeSaveReads&) = delete;
    LargeSaveReads& operator=(const LargeSaveReads&) = delete;

private:
    void restore()
    {
        auto set = [this](const char* pragma, qint64 value) {
            sqlite3_exec(
                m_db.handle(), (QByteArray(pragma) + QByteArray::number(value)).constData(), nullptr, nullptr, nullptr);
        };
        if (m_size > 0)
            set("PRAGMA mmap_size = ", m_size);
        if (m_cache)
            set("PRAGMA cache_size = ", *m_cache);
        if (m_spill) {
            try {
                detail::setDefaultCacheSpill(m_db);
            } catch (const PersistenceError&) {
            }
        }
    }
    static qint64 pageSize(sqlite::Connection& db)
    {
        sqlite::Query q(db, QByteArrayLiteral("PRAGMA page_size"));
        return q.step() && q.int64(0) > 0 ? q.int64(0) : 4096;
    }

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

QByteArray placeholders(size_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count * 3));
    for (size_t i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out;
}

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

} // namespace

ModelContext::ModelContext(std::shared_ptr<const detail::StoreLayout> store)
    : m_store(std::move(store))
    , m_db(m_store->connect())
    , m_entities(m_store->entities.size())
{
    m_dataVersion = m_db->dataVersion();
    m_bulkRoots.resize(m_store->entities.size());
    m_bulkDoomed.resize(m_store->entities.size());
}

ModelContext::~ModelContext()
{
    // Objects may outlive the context; they keep their values and forget it.
    auto detach = [this](PersistentModel& o) {
        if (o.m_context != this)
            return;
        o.m_context = nullptr;
        if (o.m_state == PersistentModel::State::Inserted)
            o.m_state = PersistentModel::State::Detached;
    };
    for (auto& st : m_entities) {
        for (auto& entry : st.registered) {
            if (auto o = entry.second.lock())
                detach(*o);
        }
    }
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
    if (model->m_context != this || model->isDeleted())
        return;
    const bool wasInserted = model->m_state == PersistentModel::State::Inserted;
    if (m_journal && m_journal->isRecording())
        m_journal->willDelete(model, wasInserted);
    if (!wasInserted) {
        // Keep what it looked like for rollback before the relationships change.
        model->m_state = PersistentModel::State::Deleted;
        m_deleted.push_back(model);
    } else {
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
        for (const auto& t : targets) {
            if (p.deleteRule == DeleteRule::Cascade)
                deleteRecursively(t);
            else if (!t->isDeleted())
                t->unlinkInverse(rel.inverse, model);
        }
    }
    if (wasInserted) {
        // Never saved: it simply leaves the context.
        std::erase(m_inserted, model);
        model->m_context = nullptr;
        model->m_state = PersistentModel::State::Detached;
    }
    model->notify(PersistentModel::objectDeletedProperty);
}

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

// ---- Loading rows -----------------------------------------------------------

std::shared_ptr<PersistentModel> ModelContext::materialize(
    const EntityLayout& layout, const sqlite::Query& query, Notifications& notifications)
{
    const qint64 key = query.int64(0);
    const qint64 version = query.int64(1);
    EntityState& st = m_entities[size_t(layout.index)];
    auto& slotRef = st.registered[key];
    if (auto existing = slotRef.lock()) {
        if (existing->m_version != version && existing->m_state != PersistentModel::State::Gone)
            applyRow(*existing, layout, query, notifications);
        return existing;
    }
    const EntityDescription& entity = *layout.entity;
    auto object = entity.makeObject();
    for (size_t k = 0; k < layout.selected.size(); ++k) {
        const int property = layout.selected[k];
        const PropertyDescription& p = entity.property(property);
        if (p.isAttribute())
            object->m_values[size_t(property)] = query.value(int(k) + 2, p.type);
        else
            object->m_slots[size_t(entity.slotOf(property))].storedKey
                = query.isNull(int(k) + 2) ? 0 : query.int64(int(k) + 2);
    }
    for (const auto& rel : entity.relationships()) {
        if (entity.property(rel.property).kind == PropertyDescription::Kind::ToMany)
            object->m_slots[size_t(rel.slot)].loaded = false;
    }
    object->m_context = this;
    object->m_primaryKey = key;
    object->m_version = version;
    object->m_state = PersistentModel::State::Registered;
    slotRef = object;
    if (st.registered.size() >= st.purgeAt) {
        std::erase_if(st.registered, [](const auto& entry) { return entry.second.expired(); });
        st.purgeAt = std::max<size_t>(1024, st.registered.size() * 2);
    }
    return object;
}

void ModelContext::applyRow(
    PersistentModel& object, const EntityLayout& layout, const sqlite::Query& query, Notifications& notifications)
{
    const EntityDescription& entity = *layout.entity;
    const auto self = object.shared_from_this();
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
            if (fresh != object.m_values[size_t(property)]) {
                object.m_values[size_t(property)] = std::move(fresh);
                notifications.emplace_back(self, property);
            }
            continue;
        }
        const qint64 key = query.isNull(column) ? 0 : query.int64(column);
        auto& slot = object.m_slots[size_t(entity.slotOf(property))];
        if (isDirty(property)) {
            for (auto& saved : object.m_savedSlots) {
                if (saved.first == property && saved.second.storedKey != key)
                    saved.second = PersistentModel::Slot { key, {}, {}, false, false, {} };
            }
            continue;
        }
        const auto target = object.slotTarget(slot);
        const qint64 current = target ? target->m_primaryKey : (slot.hasTarget ? 0 : slot.storedKey);
        if (current != key) {
            slot = PersistentModel::Slot { key, {}, {}, false, false, {} };
            notifications.emplace_back(self, property);
        }
    }
    // Another writer may have changed a to-many; load it again when next used.
    for (const auto& rel : entity.relationships()) {
        if (entity.property(rel.property).kind != PropertyDescription::Kind::ToMany || isDirty(rel.property))
            continue;
        auto& slot = object.m_slots[size_t(rel.slot)];
        if (slot.loaded) {
            slot.loaded = false;
            slot.members.clear();
            notifications.emplace_back(self, rel.property);
        }
    }
    object.m_version = query.int64(1);
}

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

struct ModelContext::UnmappedRun::Pages {
    explicit Pages(sqlite::Connection& db)
        : reads(db, true, std::nullopt, unmappedRunCacheKiB)
    {
    }
    LargeSaveReads reads;
};

ModelContext::UnmappedRun::UnmappedRun(ModelContext& context)
    : m_context(context)
{
    if (m_context.m_unmappedRuns++ > 0 || m_context.m_store->configuration.isStoredInMemoryOnly)
        return;
    // Left mapped, the run only reads as it would have.
    try {
        m_pages = std::make_unique<Pages>(*m_context.m_db);
    } catch (const PersistenceError&) {
    }
}

ModelContext::UnmappedRun::~UnmappedRun()
{
    --m_context.m_unmappedRuns;
    m_pages.reset();
}

sqlite::Connection& ModelContext::copyingReader()
{
    // Inside a read or a save of its own, only the context's connection sees
    // what it sees.
    if (m_store->configuration.isStoredInMemoryOnly || ownReadOpen() || m_unmappedRuns > 0)
        return *m_db;
    if (!m_copying) {
        m_copying = m_store->connect();
        m_copying->exec("PRAGMA mmap_size = 0");
    }
    return *m_copying;
}

bool ModelContext::ownReadOpen() const
{
    if (!sqlite3_get_autocommit(m_db->handle()))
        return true;
    for (sqlite3_stmt* s = sqlite3_next_stmt(m_db->handle(), nullptr); s; s = sqlite3_next_stmt(m_db->handle(), s))
        if (sqlite3_stmt_busy(s))
            return true;
    return false;
}

bool ModelContext::readSplit(const detail::EntityLayout& layout, const QByteArray& sql, bool filtered,
    const RowReader& read, std::vector<PropertyRow>& rows)
{
    // Every range is read by one statement of its own connection, whose
    // state of the file is taken when it starts. No other writer's commit
    // between the version read here and the one read after the last range
    // means that every range saw the state this connection sees.
    const qint64 version = m_db->dataVersion();
    qint64 first = 0;
    qint64 last = 0;
    {
        sqlite::Query q(*m_db, "SELECT MIN(Z_PK), MAX(Z_PK) FROM " + layout.table);
        if (!q.step() || q.isNull(0))
            return false;
        first = q.int64(0);
        last = q.int64(1);
    }
    const qint64 span = last - first + 1;
    const qint64 pieces = std::min<qint64>(4, std::max(1, QThread::idealThreadCount()));
    if (span < splitReadMinimumRows || pieces < 2)
        return false;
    // The first range has no lower bound and the last no upper one: rows
    // that came meanwhile are read too, and the version tells.
    const QByteArray glue = filtered ? " AND " : " WHERE ";
    const QByteArray below = sql + glue + "Z_PK < ?";
    const QByteArray between = sql + glue + "Z_PK >= ? AND Z_PK < ?";
    const QByteArray above = sql + glue + "Z_PK >= ?";
    const auto bound = [&](qint64 i) { return first + span / pieces * i; };
    if (m_splitReaders.size() < size_t(pieces))
        m_splitReaders.resize(size_t(pieces));

    const auto count = size_t(pieces);
    std::vector<std::vector<PropertyRow>> parts(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<qint64> next { 0 };
    const auto work = [&] {
        for (qint64 i; (i = next.fetch_add(1)) < pieces;) {
            try {
                sqlite::Connection& db = splitReader(size_t(i));
                auto& part = parts[size_t(i)];
                part.reserve(size_t(span / pieces) + 1);
                if (i == 0)
                    read(db, below, bound(1), std::nullopt, part);
                else if (i == pieces - 1)
                    read(db, above, bound(i), std::nullopt, part);
                else
                    read(db, between, bound(i), bound(i + 1), part);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
            }
        }
    };
    // The calling thread reads ranges too: none waits for a helper that a
    // busy pool has not started.
    QSemaphore finished;
    int helpers = 0;
    for (qint64 i = 1; i < pieces; ++i) {
        if (QThreadPool::globalInstance()->tryStart([&] {
                work();
                finished.release();
            }))
            ++helpers;
    }
    work();
    finished.acquire(helpers);
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
    if (m_db->dataVersion() != version)
        return false;
    size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    rows.reserve(total);
    for (auto& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    return true;
}

sqlite::Connection& ModelContext::splitReader(size_t index)
{
    auto& db = m_splitReaders[index];
    if (!db) {
        db = m_store->connect();
        // Each range is read once: its pages are not kept.
        db->exec("PRAGMA mmap_size = 0");
        db->exec("PRAGMA cache_size = -512");
    }
    return *db;
}

sqlite::Connection& ModelContext::reader(PageReads reads)
{
    return reads == PageReads::copied ? copyingReader() : *m_db;
}

void ModelContext::reload(PersistentModel& object, Notifications& notifications)
{
    const EntityLayout& l = layout(object.entity());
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
    state(entity).registered.erase(object->m_primaryKey);
    // Loaded partners stop pointing at it (unless they have edits of their own there).
    for (const auto& rel : entity.relationships()) {
        if (entity.property(rel.property).kind != PropertyDescription::Kind::ToOne)
            continue;
        const auto& slot = object->m_slots[size_t(rel.slot)];
        auto partner = object->slotTarget(slot);
        if (!partner && slot.storedKey)
            partner = registeredObject(*rel.destination, slot.storedKey);
        if (!partner || partner->m_context != this || ((partner->m_dirty >> rel.inverse) & 1))
            continue;
        auto& theirs = partner->m_slots[size_t(rel.destination->slotOf(rel.inverse))];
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

void ModelContext::deliver(const Notifications& notifications)
{
    for (const auto& [object, property] : notifications)
        object->notify(property);
}

std::shared_ptr<PersistentModel> ModelContext::model(const PersistentIdentifier& identifier)
{
    for (const EntityLayout& l : m_store->entities) {
        if (l.entity->name() != identifier.entityName)
            continue;
        Notifications notifications;
        auto object = registeredObject(*l.entity, identifier.primaryKey);
        if (object && object->m_state == PersistentModel::State::Registered
            && m_db->dataVersion() != m_dataVersion) {
            // Lists call this for each row they show: the one row is read
            // again, not every table's fingerprint.
            const qint64 before = object->m_version;
            sqlite::Query q(*m_db, "SELECT " + l.selectList + " FROM " + l.table + " WHERE Z_PK = ?");
            q.bindInt(1, identifier.primaryKey);
            if (!q.step())
                markGone(object, notifications);
            else if (q.int64(1) != before)
                applyRow(*object, l, q, notifications);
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
        return object && object->m_state == PersistentModel::State::Registered ? object : nullptr;
    }
    return nullptr;
}

std::shared_ptr<PersistentModel> ModelContext::resolveToOne(const PersistentModel& object, int property)
{
    const auto& rel = object.entity().relationship(property);
    const qint64 key = object.m_slots[size_t(rel.slot)].storedKey;
    Notifications notifications;
    auto target = load(*rel.destination, key, notifications);
    deliver(notifications);
    return target;
}

void ModelContext::faultToMany(const PersistentModel& object, int property)
{
    prefetch({ std::const_pointer_cast<PersistentModel>(object.shared_from_this()) },
        object.entity().property(property).name);
}

void ModelContext::prefetch(const ObjectList& objects, const QString& keyPath, PageReads reads)
{
    if (objects.empty() || keyPath.isEmpty())
        return;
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
        std::unordered_map<qint64, PersistentModel*> waiting;
        for (const auto& o : objects) {
            auto& slot = o->m_slots[size_t(rel.slot)];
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
            eachKeyChunk(db,
                "SELECT " + target.selectList + " FROM " + target.table + " WHERE "
                    + target.columns[size_t(rel.inverse)] + " IN (",
                keys, ") ORDER BY Z_PK", [&](const sqlite::Query& q) {
                    if (isBulkDeleted(target, q.int64(0)))
                        return;
                    auto child = materialize(target, q, notifications);
                    if (child->isDeleted())
                        return;
                    auto& back = child->m_slots[size_t(inverseSlot)];
                    const auto parent = waiting.find(back.storedKey);
                    if (parent == waiting.end())
                        return;
                    // A child re-linked in memory belongs where it points now.
                    if (const auto linked = child->slotTarget(back); linked && linked.get() != parent->second)
                        return;
                    parent->second->m_slots[size_t(rel.slot)].members.push_back(child);
                    if (!back.hasTarget) {
                        back.hasTarget = true;
                        back.weak = parent->second->weak_from_this();
                    }
                });
        }
        for (const auto& entry : waiting)
            entry.second->m_slots[size_t(rel.slot)].loaded = true;
        for (const auto& o : objects) {
            const auto& members = o->m_slots[size_t(rel.slot)].members;
            children.insert(children.end(), members.begin(), members.end());
        }
    } else {
        std::vector<qint64> keys;
        for (const auto& o : objects) {
            const auto& slot = o->m_slots[size_t(rel.slot)];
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
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        prefetch(children, rest, reads);
    }
}

// ---- Other writers ----------------------------------------------------------

namespace {

// Every table's fingerprint, in the order of the store's entities.
std::vector<detail::RowFingerprint> readFingerprints(sqlite::Connection& db, const detail::StoreLayout& store)
{
    std::vector<detail::RowFingerprint> out;
    out.reserve(store.entities.size());
    for (const EntityLayout& l : store.entities)
        out.push_back(detail::RowFingerprint::read(db, l.table));
    return out;
}

} // namespace

bool ModelContext::processStoreChanges(Notifications& notifications)
{
    if (m_db->dataVersion() == m_dataVersion)
        return false;
    // The fingerprints and the rows reloaded come from one state of the
    // file: a commit between two of their statements would tear a
    // fingerprint. Read inside it, the version is that state's.
    ReadTransaction snapshot(*m_db, sqlite3_get_autocommit(m_db->handle()) != 0);
    m_dataVersion = m_db->dataVersion();
    const auto& layouts = m_store->entities;
    // Per entity, the objects this context holds.
    std::vector<ObjectList> held(layouts.size());
    for (const EntityLayout& l : layouts) {
        EntityState& st = m_entities[size_t(l.index)];
        for (auto it = st.registered.begin(); it != st.registered.end();) {
            if (auto o = it->second.lock()) {
                held[size_t(l.index)].push_back(std::move(o));
                ++it;
            } else {
                it = st.registered.erase(it);
            }
        }
    }
    // Every row's key and version, in one scan of the version index, where
    // many objects are held: it gives the table's fingerprint too.
    std::vector<std::optional<std::vector<std::pair<qint64, qint64>>>> scanned(layouts.size());
    auto scan = [&](const EntityLayout& l) {
        auto& rows = scanned[size_t(l.index)].emplace();
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT FROM " + l.table);
        detail::RowFingerprint figures;
        figures.rows = 0;
        while (q.step()) {
            rows.emplace_back(q.int64(0), q.int64(1));
            ++figures.rows;
            figures.highestKey = std::max(figures.highestKey, rows.back().first);
            figures.versionSum += rows.back().second;
        }
        return figures;
    };
    // With the tables' fingerprints, an untouched table is skipped and a
    // touched one reports what the reloads found, when they account for all
    // of its change.
    std::vector<detail::RowFingerprint> fresh;
    if (!m_fingerprints.empty()) {
        try {
            fresh.reserve(layouts.size());
            for (const EntityLayout& l : layouts)
                fresh.push_back(held[size_t(l.index)].size() > rowByRowRefreshLimit
                        ? scan(l)
                        : detail::RowFingerprint::read(*m_db, l.table));
        } catch (const std::exception&) {
            fresh.clear();
            scanned.assign(layouts.size(), std::nullopt);
        }
    }
    const bool tracked = !fresh.empty();
    auto touched = [&](const EntityLayout& l) {
        return !tracked || !fresh[size_t(l.index)].sameAs(m_fingerprints[size_t(l.index)]);
    };
    SaveSummary merged;
    merged.anything = !tracked;
    const size_t firstNotification = notifications.size();
    bool changed = false;
    for (const EntityLayout& l : layouts) {
        if (!touched(l))
            continue;
        const ObjectList& live = held[size_t(l.index)];
        // How far the reloads, this look's and `model`'s since the last, raised the versions of held rows.
        qint64 reloadedVersions = m_early.versions.empty() ? 0 : m_early.versions[size_t(l.index)];
        if (!live.empty()) {
            std::unordered_map<qint64, qint64> versions;
            if (live.size() <= rowByRowRefreshLimit) {
                sqlite::Query q(*m_db, "SELECT Z_OPT FROM " + l.table + " WHERE Z_PK = ?");
                for (const auto& o : live) {
                    q.bindInt(1, o->m_primaryKey);
                    if (q.step())
                        versions.emplace(o->m_primaryKey, q.int64(0));
                    q.reset();
                }
            } else {
                if (!scanned[size_t(l.index)])
                    scan(l);
                const auto& rows = *scanned[size_t(l.index)];
                versions.reserve(rows.size());
                versions.insert(rows.begin(), rows.end());
            }
            for (const auto& o : live) {
                const auto it = versions.find(o->m_primaryKey);
                if (it == versions.end()) {
                    markGone(o, notifications);
                    changed = true;
                } else if (it->second != o->m_version) {
                    reloadedVersions += it->second - o->m_version;
                    reload(*o, notifications);
                    changed = true;
                }
            }
        }
        if (!tracked)
            continue;
        const detail::RowFingerprint& now = fresh[size_t(l.index)];
        const detail::RowFingerprint& before = m_fingerprints[size_t(l.index)];
        // Rows came or went, or rows this context does not hold changed: what
        // changed in them is not known.
        if (!now.sameRowsAs(before))
            merged.entities[l.entity] = { true, ~std::uint64_t(0) };
        else if (now.versionSum - before.versionSum != reloadedVersions)
            merged.entities[l.entity].properties = ~std::uint64_t(0);
        else
            merged.entities[l.entity];
    }
    if (tracked) {
        // The reloads say which properties changed; a to-many reloaded while
        // the table of its members stayed untouched did not.
        Notifications reloaded = std::move(m_early.notified);
        reloaded.insert(reloaded.end(), notifications.begin() + qsizetype(firstNotification), notifications.end());
        for (const auto& [object, property] : reloaded) {
            const EntityDescription& entity = object->entity();
            auto& entry = merged.entities[&entity];
            if (property < 0 || property >= 64) {
                entry.rowsAddedOrRemoved = entry.rowsAddedOrRemoved || property < 0;
                entry.properties = ~std::uint64_t(0);
                continue;
            }
            if (entity.property(property).kind == PropertyDescription::Kind::ToMany
                && !touched(layout(*entity.relationship(property).destination)))
                continue;
            entry.properties |= std::uint64_t(1) << property;
        }
        m_fingerprints = std::move(fresh);
    } else if (!m_fingerprints.empty()) {
        m_fingerprints.assign(layouts.size(), {});
    }
    m_early = {};
    // Another writer's rows: which keys it wrote is not known here.
    for (auto& [entity, change] : merged.entities)
        change.savedKeys.reset();
    snapshot.finish();
    Q_EMIT storeChangesMerged(merged);
    return changed;
}

void ModelContext::trackStoreChanges()
{
    if (!m_fingerprints.empty())
        return;
    m_fingerprints.assign(m_store->entities.size(), {});
    // The held objects catch up first, so that the fingerprints match them.
    try {
        refreshFromStore();
    } catch (const std::exception&) {
    }
    takeFingerprints();
}

void ModelContext::takeFingerprints()
{
    // Inside a transaction of someone else's, or after a commit not looked
    // at yet, the next look compares against the fingerprints not known,
    // which only makes it report more.
    if (!sqlite3_get_autocommit(m_db->handle()))
        return;
    try {
        if (m_db->dataVersion() != m_dataVersion)
            return;
        ReadTransaction read(*m_db, true);
        std::vector<detail::RowFingerprint> fresh = readFingerprints(*m_db, *m_store);
        const bool seenAll = m_db->dataVersion() == m_dataVersion;
        read.finish();
        if (seenAll)
            m_fingerprints = std::move(fresh);
    } catch (const std::exception&) {
    }
}

qint64 ModelContext::storeDataVersion() const { return m_db->dataVersion(); }

std::unique_ptr<sqlite::Connection> ModelContext::openReaderConnection() const { return m_store->connect(); }

QString ModelContext::storePath() const
{
    return m_store->configuration.isStoredInMemoryOnly ? QString() : m_store->storePath;
}

bool ModelContext::refreshFromStore()
{
    Notifications notifications;
    const bool changed = processStoreChanges(notifications);
    deliver(notifications);
    return changed;
}

// ---- Fetching ---------------------------------------------------------------

// Named: a select of rows holds them.
namespace detail {
struct SortKey {
    int property;
    bool ascending;
};
} // namespace detail

using detail::SortKey;

namespace {

std::vector<SortKey> sortKeys(const EntityDescription& entity, const std::vector<SortDescriptor>& sortBy)
{
    std::vector<SortKey> keys;
    for (const SortDescriptor& s : sortBy) {
        const int property = entity.propertyIndex(s.key);
        if (property < 0 || !entity.property(property).isAttribute())
            PersistenceError::throwMisuse(
                QStringLiteral("%1 has no attribute \"%2\" to sort by").arg(entity.name(), s.key));
        keys.push_back({ property, s.order == SortOrder::Forward });
    }
    return keys;
}

} // namespace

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
    QByteArray sql = "SELECT " + (sortKeysFirst ? QByteArrayLiteral("Z_PK, Z_OPT") : l.selectList) + " FROM " + l.table;
    std::vector<detail::SqlBinding> bindings;
    if (predicate.kind != detail::ResolvedPredicate::Kind::True) {
        sql += " WHERE ";
        detail::appendSql(predicate, l, sql, bindings);
    }
    sql += " ORDER BY ";
    if (sortKeysFirst) {
        for (const SortKey& k : keys) {
            if (l.hasColumn(k.property))
                sql += l.columns[size_t(k.property)] + (k.ascending ? ", " : " DESC, ");
        }
    }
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
                q.bindInt(int(bindings.size()) + 1, request.fetchLimit ? std::max<qint64>(0, *request.fetchLimit) : -1);
                q.bindInt(int(bindings.size()) + 2, std::max<qint64>(0, request.fetchOffset));
            }
            while (q.step()) {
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
                row.reset();
            }
        }
        snapshot.finish();
    }

    bool merged = false;
    if (inMemory) {
        for (const auto& o : pending) {
            if (!o->isDeleted() && detail::evaluate(predicate, *o)) {
                results.push_back(o);
                merged = true;
            }
        }
        if (request.filter)
            std::erase_if(results, [&](const auto& o) { return !request.filter(*o); });
    }
    if (merged || sortHere) {
        // The order SQL would give: compareValues orders as SQLite does;
        // saved rows in key order, then unsaved inserts in insertion order.
        // Numbers and dates are read out once, so most comparisons are plain.
        struct Number {
            bool absent = true;
            bool real = false;
            qint64 integer = 0;
            double value = 0;
        };
        const size_t n = results.size();
        std::vector<std::vector<Number>> numbers(keys.size());
        for (size_t j = 0; j < keys.size(); ++j) {
            const AttributeType type = entity.property(keys[j].property).type;
            if (type == AttributeType::String || type == AttributeType::Bytes || type == AttributeType::Uuid
                || type == AttributeType::StringList)
                continue;
            numbers[j].resize(n);
            for (size_t i = 0; i < n; ++i) {
                const PersistentValue& v = results[i]->m_values[size_t(keys[j].property)];
                Number& number = numbers[j][i];
                number.absent = std::holds_alternative<std::monostate>(v);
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
        const size_t offset = size_t(std::max<qint64>(0, request.fetchOffset));
        results.erase(results.begin(), results.begin() + qsizetype(std::min(offset, results.size())));
        if (request.fetchLimit && size_t(std::max<qint64>(0, *request.fetchLimit)) < results.size())
            results.resize(size_t(std::max<qint64>(0, *request.fetchLimit)));
    }
    deliver(notifications);
    for (const QString& path : request.prefetch)
        prefetch(results, path, request.reads);
    return results;
}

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
        for (const auto& o : pending)
            count += !o->isDeleted() && detail::evaluate(predicate, *o) ? 1 : 0;
    }
    count = std::max<qint64>(0, count - std::max<qint64>(0, request.fetchOffset));
    if (request.fetchLimit)
        count = std::min(count, std::max<qint64>(0, *request.fetchLimit));
    return count;
}

// A select of a few attributes of the rows a request asks for.
struct ModelContext::PropertySelect {
    QByteArray sql;
    std::vector<detail::SqlBinding> bindings;
    std::vector<int> properties; // as asked
    std::vector<int> read; // then the sort values
    std::vector<const PropertyDescription*> described; // of `read`
    std::vector<SortKey> keys;
    detail::ResolvedPredicate predicate;
};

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
        if (property < 0
            || !(entity.property(property).isAttribute()
                || entity.property(property).kind == PropertyDescription::Kind::ToOne))
            PersistenceError::throwMisuse(
                QStringLiteral("%1 has no attribute \"%2\" to fetch").arg(entity.name(), name));
        select.properties.push_back(property);
    }
    // Sort values come last, also when not asked for, and are dropped at the end.
    select.read = select.properties;
    for (const SortKey& k : select.keys)
        select.read.push_back(k.property);

    QByteArray& sql = select.sql;
    sql = "SELECT Z_PK";
    for (const int property : select.read)
        sql += ", " + (l.hasColumn(property) ? l.columns[size_t(property)] : QByteArrayLiteral("NULL"));
    sql += " FROM " + l.table;
    if (select.predicate.kind != detail::ResolvedPredicate::Kind::True) {
        // In parentheses: a split read adds its range of keys.
        sql += " WHERE (";
        detail::appendSql(select.predicate, l, sql, select.bindings);
        sql += ")";
    }
    // Unsorted rows come in key order, but put in it here: asked of SQL, that
    // order walks the table's rows, long texts and all, where an index that
    // covers the columns read would answer alone.
    if (!select.keys.empty()) {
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
        const qint64 key = target ? target->m_primaryKey : (slot.hasTarget ? 0 : slot.storedKey);
        if (key)
            values.emplace_back(key);
        else
            values.emplace_back();
    }
    return values;
}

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

void ModelContext::visitPropertyRows(const EntityDescription& entity, const Request& request,
    const QStringList& attributes, const std::function<void(const PropertyRowView&)>& visit)
{
    if (!request.sortBy.empty() || request.fetchLimit || request.fetchOffset > 0)
        PersistenceError::throwMisuse(
            QStringLiteral("A visit of %1's rows takes no sort, limit or offset").arg(entity.name()));
    const PropertySelect select = propertySelect(entity, request, attributes);
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    const EntityLayout& l = layout(entity);
    const ObjectList pending = pendingObjects(entity, true);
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
    row.m_query = nullptr;
    for (const auto& o : pending) {
        if (o->isDeleted() || !detail::evaluate(select.predicate, *o))
            continue;
        const std::vector<PersistentValue> values = pendingValues(*o, select.read);
        row.m_key = o->m_primaryKey;
        row.m_values = &values;
        visit(row);
    }
}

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
    const bool splittable = request.split && keys.empty() && !request.fetchLimit && request.fetchOffset <= 0
        && !m_store->configuration.isStoredInMemoryOnly && !ownReadOpen();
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
            for (size_t j = 0; j < keys.size(); ++j) {
                const PersistentValue& x = a.values[properties.size() + j];
                const PersistentValue& y = b.values[properties.size() + j];
                const bool xAbsent = std::holds_alternative<std::monostate>(x);
                const bool yAbsent = std::holds_alternative<std::monostate>(y);
                const int c = xAbsent || yAbsent ? int(!xAbsent) - int(!yAbsent) : detail::compareValues(x, y);
                if (c != 0)
                    return keys[j].ascending ? c < 0 : c > 0;
            }
            if ((a.key == 0) != (b.key == 0))
                return b.key == 0;
            return a.key < b.key;
        };
        if (!std::is_sorted(rows.begin(), rows.end(), before))
            std::stable_sort(rows.begin(), rows.end(), before);
    }
    const size_t offset = size_t(std::max<qint64>(0, request.fetchOffset));
    rows.erase(rows.begin(), rows.begin() + qsizetype(std::min(offset, rows.size())));
    if (request.fetchLimit && size_t(std::max<qint64>(0, *request.fetchLimit)) < rows.size())
        rows.resize(size_t(std::max<qint64>(0, *request.fetchLimit)));
    for (PropertyRow& row : rows)
        row.values.resize(properties.size());
    return rows;
}

// ---- Saving -----------------------------------------------------------------

namespace {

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
        QByteArrayLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? COLLATE NOCASE"));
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
void findCascades(sqlite::Connection& db, const detail::StoreLayout& store,
    std::vector<std::unordered_set<qint64>>& doomed, std::vector<Unlink>* unlinks)
{
    const auto& layouts = store.entities;
    std::vector<std::vector<qint64>> frontier(layouts.size());
    for (size_t e = 0; e < layouts.size(); ++e)
        frontier[e].assign(doomed[e].begin(), doomed[e].end());
    for (bool more = true; more;) {
        more = false;
        for (size_t e = 0; e < layouts.size(); ++e) {
            if (frontier[e].empty())
                continue;
            std::vector<qint64> keys = std::exchange(frontier[e], {});
            std::sort(keys.begin(), keys.end());
            const EntityLayout& l = layouts[e];
            for (const auto& rel : l.entity->relationships()) {
                const PropertyDescription& p = l.entity->property(rel.property);
                const EntityLayout& d = store.of(*rel.destination);
                const bool inverseHasColumn
                    = rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToOne
                    && d.hasColumn(rel.inverse);
                std::vector<std::pair<qint64, qint64>> related; // the related row, the deleted row
                if (p.kind == PropertyDescription::Kind::ToOne && l.hasColumn(rel.property)) {
                    const QByteArray& column = l.columns[size_t(rel.property)];
                    eachKeyChunk(db,
                        "SELECT Z_PK, " + column + " FROM " + l.table + " WHERE " + column
                            + " IS NOT NULL AND Z_PK IN (",
                        keys, ")", [&](const sqlite::Query& q) { related.emplace_back(q.int64(1), q.int64(0)); });
                }
                if (inverseHasColumn) {
                    const QByteArray& column = d.columns[size_t(rel.inverse)];
                    eachKeyChunk(db, "SELECT Z_PK, " + column + " FROM " + d.table + " WHERE " + column + " IN (",
                        keys, ")", [&](const sqlite::Query& q) { related.emplace_back(q.int64(0), q.int64(1)); });
                }
                std::sort(related.begin(), related.end());
                related.erase(std::unique(related.begin(), related.end()), related.end());
                for (const auto& [key, deletedKey] : related) {
                    if (p.deleteRule == DeleteRule::Cascade) {
                        if (doomed[size_t(d.index)].insert(key).second) {
                            frontier[size_t(d.index)].push_back(key);
                            more = true;
                        }
                    } else if (unlinks) {
                        unlinks->push_back({ d.index, key, inverseHasColumn ? rel.inverse : -1, deletedKey });
                    }
                }
            }
        }
    }
}

} // namespace

void ModelContext::save(PageReads reads)
{
    ObjectList updates;
    for (const auto& o : m_changed) {
        if (o->m_state == PersistentModel::State::Registered && o->m_dirty)
            updates.push_back(o);
    }
    const bool bulk
        = std::any_of(m_bulkRoots.begin(), m_bulkRoots.end(), [](const auto& keys) { return !keys.empty(); });
    if (m_inserted.empty() && updates.empty() && m_deleted.empty() && !bulk) {
        for (const auto& o : m_changed)
            o->m_inChangedList = false;
        m_changed.clear();
        return;
    }

    const auto& layouts = m_store->entities;
    std::vector<std::unordered_set<qint64>> doomed(layouts.size());
    std::vector<Unlink> unlinks;
    std::vector<std::pair<PersistentModel*, qint64>> newVersions; // 0: the row was gone
    std::vector<std::pair<int, qint64>> touched;
    // What the save does to each table's fingerprint.
    std::vector<detail::RowFingerprint::Change> moved(layouts.size());

    auto foreignKey = [&](const PersistentModel& o, int property) -> qint64 {
        const auto& slot = o.m_slots[size_t(o.entity().slotOf(property))];
        if (auto t = o.slotTarget(slot)) {
            if (t->isDeleted() || t->m_context != this)
                return 0;
            return t->m_primaryKey; // a new row's key is given before its row is written
        }
        return slot.storedKey;
    };

    // An attribute's value, or a to-one relationship's key (NULL when unset).
    auto bindProperty
        = [&](sqlite::Query& q, int index, const PersistentModel& o, const PropertyDescription& p, int property) {
              if (p.isAttribute()) {
                  q.bindValue(index, o.m_values[size_t(property)], p.type);
              } else {
                  const qint64 key = foreignKey(o, property);
                  key ? q.bindInt(index, key) : q.bindNull(index);
              }
          };

    std::vector<std::vector<PersistentModel*>> insertsByEntity(layouts.size());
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
    {
        // Rows changed in place dirty pages all over their tables, up to one
        // page a row: a save holding them all until it commits grows with the
        // rows it changes (a push marking 50,000 notes synced: 300 MB). Such a
        // save keeps what the cache holds and writes the rest to the log.
        const bool manyUpdates = updates.size() >= unmappedSaveFrom;
        const LargeSaveReads largeSave(*m_db,
            reads == PageReads::copied || m_inserted.size() + updates.size() >= unmappedSaveFrom,
            manyUpdates ? std::optional<qint64>(largeSaveCacheKiB) : std::nullopt);
        sqlite::Transaction transaction(*m_db);

        // Keys for new rows: Z_MAX is the highest key handed out.
        for (const auto& o : m_inserted)
            insertsByEntity[size_t(layout(o->entity()).index)].push_back(o.get());
        for (size_t e = 0; e < layouts.size(); ++e) {
            if (insertsByEntity[e].empty())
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
            for (PersistentModel* o : insertsByEntity[e])
                o->m_primaryKey = ++highest;
            moved[e].rows += qint64(insertsByEntity[e].size());
            moved[e].versionSum += qint64(insertsByEntity[e].size());
            moved[e].highestKey = highest;
            sqlite::Query q(*m_db, QByteArrayLiteral("UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_ENT = ?"));
            q.bindInt(1, highest);
            q.bindInt(2, l.entityNumber);
            q.run();
        }

        for (const auto& o : m_deleted) {
            if (o->m_primaryKey)
                doomed[size_t(layout(o->entity()).index)].insert(o->m_primaryKey);
        }
        for (size_t e = 0; e < layouts.size(); ++e)
            doomed[e].insert(m_bulkRoots[e].begin(), m_bulkRoots[e].end());
        findCascades(*m_db, *m_store, doomed, &unlinks);

        // Rows go before new ones come: a deleted note brought back under the
        // same id (a sync answer can do this) must not meet its old row in
        // the unique index.
        for (size_t e = 0; e < layouts.size(); ++e) {
            if (doomed[e].empty())
                continue;
            if (doomed[e].size() >= wholeTableCheckFrom) {
                // Every row going: SQLite then drops the table's and its
                // indexes' pages whole (unless triggers need each row).
                // Counted first: the keys are only looked through when
                // there are no more rows than are doomed.
                bool everyRow = false;
                {
                    sqlite::Query count(*m_db, "SELECT COUNT(*) FROM " + layouts[e].table);
                    everyRow = count.step() && count.int64(0) <= qint64(doomed[e].size());
                }
                qint64 rows = 0;
                qint64 versions = 0;
                if (everyRow) {
                    sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT FROM " + layouts[e].table);
                    while (everyRow && q.step()) {
                        everyRow = doomed[e].count(q.int64(0)) != 0;
                        ++rows;
                        versions += q.int64(1);
                    }
                }
                if (everyRow) {
                    sqlite::Query(*m_db, "DELETE FROM " + layouts[e].table).run();
                    moved[e].rows -= rows;
                    moved[e].versionSum -= versions;
                    if (insertsByEntity[e].empty())
                        moved[e].highestKey = 0;
                    continue;
                }
            }
            // In key order: each page of the table and its indexes is visited once.
            std::vector<qint64> keys(doomed[e].begin(), doomed[e].end());
            std::sort(keys.begin(), keys.end());
            sqlite::Query q(*m_db, "DELETE FROM " + layouts[e].table + " WHERE Z_PK = ? RETURNING Z_OPT");
            for (qint64 key : keys) {
                q.bindInt(1, key);
                if (q.step()) {
                    --moved[e].rows;
                    moved[e].versionSum -= q.int64(0);
                }
                q.run();
                q.reset();
            }
            // New rows, if any, take keys above every one left. Only a
            // context that follows other writers keeps the highest key.
            if (!m_fingerprints.empty() && insertsByEntity[e].empty()) {
                sqlite::Query highest(*m_db, "SELECT MAX(Z_PK) FROM " + layouts[e].table);
                moved[e].highestKey = highest.step() ? highest.int64(0) : 0;
            }
        }

        for (size_t e = 0; e < layouts.size(); ++e) {
            const auto& rows = insertsByEntity[e];
            if (rows.empty())
                continue;
            const EntityLayout& l = layouts[e];
            // Every parameter is bound for every row, so none is cleared between runs.
            auto bindRow = [&](sqlite::Query& q, int index, const PersistentModel& o) {
                q.bindInt(index++, o.m_primaryKey);
                q.bindInt(index++, l.entityNumber);
                q.bindInt(index++, 1);
                for (int property : l.inserted)
                    bindProperty(q, index++, o, l.entity->property(property), property);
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

        std::unordered_set<const PersistentModel*> updating;
        for (const auto& o : updates)
            updating.insert(o.get());
        for (const Unlink& u : unlinks) {
            if (doomed[size_t(u.entity)].count(u.key))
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
                moved[size_t(u.entity)].versionSum += sqlite3_changes(m_db->handle());
            } else {
                const QByteArray& column = d.columns[size_t(u.property)];
                sqlite::Query q(*m_db,
                    "UPDATE " + d.table + " SET Z_OPT = Z_OPT + 1, " + column + " = NULL WHERE Z_PK = ? AND " + column
                        + " = ?");
                q.bindInt(1, u.key);
                q.bindInt(2, u.deletedKey);
                q.run();
                moved[size_t(u.entity)].versionSum += sqlite3_changes(m_db->handle());
            }
            touched.emplace_back(u.entity, u.key);
        }

        // Rows that set the same columns share one statement, run row after
        // row in key order, so each page of the table is visited once.
        struct RowUpdate {
            int entity;
            std::uint64_t columns; // bit i: property i is written
            qint64 key;
            PersistentModel* object;
        };
        std::vector<RowUpdate> rowUpdates;
        rowUpdates.reserve(updates.size());
        for (const auto& o : updates) {
            const EntityLayout& l = layout(o->entity());
            if (doomed[size_t(l.index)].count(o->m_primaryKey))
                continue;
            std::uint64_t columns = 0;
            for (int property = 0; property < l.entity->propertyCount(); ++property) {
                if (!((o->m_dirty >> property) & 1)
                    || l.entity->property(property).kind == PropertyDescription::Kind::ToMany)
                    continue;
                if (!l.hasColumn(property)) {
                    qCWarning(lcPersistence)
                        << "Not saved, the store lacks column" << l.table + '.' + l.columns[size_t(property)];
                    continue;
                }
                columns |= std::uint64_t(1) << property;
            }
            rowUpdates.push_back({ l.index, columns, o->m_primaryKey, o.get() });
        }
        std::sort(rowUpdates.begin(), rowUpdates.end(), [](const RowUpdate& a, const RowUpdate& b) {
            return std::tie(a.entity, a.columns, a.key) < std::tie(b.entity, b.columns, b.key);
        });
        newVersions.reserve(rowUpdates.size());
        for (size_t start = 0; start < rowUpdates.size();) {
            const RowUpdate& first = rowUpdates[start];
            size_t end = start + 1;
            while (end < rowUpdates.size() && rowUpdates[end].entity == first.entity
                && rowUpdates[end].columns == first.columns)
                ++end;
            const EntityLayout& l = layouts[size_t(first.entity)];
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
                    bindProperty(q, index++, o, l.entity->property(property), property);
                q.bindInt(index, o.m_primaryKey);
                const bool stored = q.step();
                newVersions.emplace_back(&o, stored ? q.int64(0) : 0);
                moved[size_t(first.entity)].versionSum += stored ? 1 : 0;
                q.run();
                q.reset();
            }
            start = end;
        }

        transaction.commit();
        newKeys.kept = true;
    }

    // Committed: now the objects follow, and nothing is left to undo.
    if (m_journal)
        m_journal->clearAll();
    // The tables now read as they did at the last look plus this save: any
    // other writer's commit since still shows at the next look, and this
    // save's own changes do not.
    if (!m_fingerprints.empty())
        for (size_t e = 0; e < layouts.size(); ++e)
            m_fingerprints[e].apply(moved[e]);
    SaveSummary summary;
    for (size_t e = 0; e < layouts.size(); ++e)
        if (!insertsByEntity[e].empty() || !doomed[e].empty())
            summary.entities[layouts[e].entity].rowsAddedOrRemoved = true;
    for (const auto& o : updates) {
        auto& change = summary.entities[&o->entity()];
        change.properties |= o->m_dirty;
        if (change.savedKeys)
            change.savedKeys->push_back(o->m_primaryKey);
    }
    // Unlinks set keys or versions of rows this context may not hold.
    for (const auto& [entityIndex, key] : touched) {
        auto& change = summary.entities[layouts[size_t(entityIndex)].entity];
        change.properties = ~std::uint64_t(0);
        change.savedKeys.reset();
    }
    for (auto& [entity, change] : summary.entities)
        if (change.rowsAddedOrRemoved)
            change.savedKeys.reset();
    Notifications notifications;
    ObjectList stale;
    for (size_t e = 0; e < layouts.size(); ++e)
        if (!insertsByEntity[e].empty())
            m_entities[e].registered.reserve(m_entities[e].registered.size() + insertsByEntity[e].size());
    for (const auto& o : m_inserted) {
        o->m_version = 1;
        o->m_state = PersistentModel::State::Registered;
        m_entities[size_t(layout(o->entity()).index)].registered[o->m_primaryKey] = o;
    }
    for (const auto& [o, version] : newVersions) {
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
    // Rows the file's cascades removed that we had loaded without knowing.
    for (size_t e = 0; e < layouts.size(); ++e) {
        for (qint64 key : doomed[e]) {
            if (auto o = registeredObject(*layouts[e].entity, key))
                markGone(o, notifications);
        }
    }
    for (const auto& [entityIndex, key] : touched) {
        if (auto o = registeredObject(*layouts[size_t(entityIndex)].entity, key))
            stale.push_back(std::move(o));
    }
    for (const auto& o : stale) {
        if (o->m_state == PersistentModel::State::Registered)
            reload(*o, notifications);
    }
    // A reload brings in another writer's values.
    summary.anything = !stale.empty();
    deliver(notifications);
    Q_EMIT didSaveChanges(summary);
    Q_EMIT didSave();
}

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
    Notifications notifications;
    processStoreChanges(notifications);
    deliver(notifications);
    notifications.clear();
    const detail::ResolvedPredicate resolved = detail::resolvePredicate(predicate, entity);
    qint64 count = 0;
    // Objects with unsaved values are judged by them, as a fetch judges them.
    std::unordered_set<qint64> judged;
    for (const auto& o : pendingObjects(entity, false)) {
        if (o->m_primaryKey)
            judged.insert(o->m_primaryKey);
        if (!o->isDeleted() && detail::evaluate(resolved, *o)) {
            deleteRecursively(o);
            ++count;
        }
    }

    const auto& layouts = m_store->entities;
    std::vector<std::unordered_set<qint64>> doomed(layouts.size());
    std::vector<qint64> roots;
    {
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
                if (judged.count(key) || isBulkDeleted(l, key))
                    continue;
                if (const auto o = registeredObject(entity, key); o && o->isDeleted())
                    continue;
                roots.push_back(key);
            }
        }
        doomed[size_t(l.index)].insert(roots.begin(), roots.end());
        findCascades(*m_db, *m_store, doomed, nullptr);
        snapshot.finish();
    }
    count += qint64(roots.size());
    m_bulkRoots[size_t(l.index)].insert(roots.begin(), roots.end());

    // The objects held for those rows are deleted now.
    ObjectList marked;
    for (size_t e = 0; e < layouts.size(); ++e) {
        m_bulkDoomed[e].insert(doomed[e].begin(), doomed[e].end());
        auto mark = [&](const std::shared_ptr<PersistentModel>& o) {
            if (o && o->m_context == this && o->m_state == PersistentModel::State::Registered) {
                o->m_state = PersistentModel::State::Deleted;
                m_deleted.push_back(o);
                marked.push_back(o);
            }
        };
        const auto& registered = m_entities[e].registered;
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
    std::unordered_set<const PersistentModel*> markedSet;
    for (const auto& o : marked)
        markedSet.insert(o.get());
    // Their links to objects in memory follow the rules, as `deleteObject`
    // has them, but only as far as they are loaded: what is not loaded
    // loads without the deleted rows.
    for (const auto& d : marked) {
        for (const auto& rel : d->entity().relationships()) {
            const PropertyDescription& p = d->entity().property(rel.property);
            const auto& slot = d->m_slots[size_t(rel.slot)];
            ObjectList targets;
            if (p.kind == PropertyDescription::Kind::ToOne) {
                auto t = d->slotTarget(slot);
                if (!t && !slot.hasTarget && slot.storedKey)
                    t = registeredObject(*rel.destination, slot.storedKey);
                if (t)
                    targets.push_back(std::move(t));
            } else if (slot.loaded) {
                targets = slot.members;
            }
            const bool inverseIsToMany
                = rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToMany;
            for (const auto& t : targets) {
                if (t->isDeleted() || t->m_context != this)
                    continue;
                if (p.deleteRule == DeleteRule::Cascade)
                    deleteRecursively(t);
                else if (!inverseIsToMany || t->m_slots[size_t(rel.destination->slotOf(rel.inverse))].loaded)
                    t->unlinkInverse(rel.inverse, d);
            }
        }
    }
    // Unsaved inserts linked to them whose link the deleted side had not loaded.
    if (!marked.empty()) {
        const ObjectList inserted = m_inserted;
        for (const auto& o : inserted) {
            for (const auto& rel : o->entity().relationships()) {
                if (o->m_state != PersistentModel::State::Inserted
                    || o->entity().property(rel.property).kind != PropertyDescription::Kind::ToOne)
                    continue;
                const auto t = o->slotTarget(o->m_slots[size_t(rel.slot)]);
                if (!t || !markedSet.contains(t.get()))
                    continue;
                if (rel.destination->property(rel.inverse).deleteRule == DeleteRule::Cascade)
                    deleteRecursively(o);
                else
                    o->assignSlot(rel.property, nullptr);
            }
        }
    }
    for (const auto& o : marked)
        o->notify(PersistentModel::objectDeletedProperty);
    return count;
}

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
            int next = 2 + int(bindings.size());
            for (qint64 key : excluded)
                q.bindInt(next++, key);
            while (q.step())
                written.emplace_back(q.int64(0), q.int64(1));
        } else {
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
        transaction.commit();
    }

    if (!m_fingerprints.empty()) {
        detail::RowFingerprint::Change change;
        change.versionSum = qint64(written.size());
        m_fingerprints[size_t(l.index)].apply(change);
    }
    SaveSummary summary;
    if (!written.empty()) {
        auto& saved = summary.entities[&entity];
        saved.properties = std::uint64_t(1) << index;
        saved.savedKeys->reserve(written.size());
        for (const auto& [key, version] : written) {
            saved.savedKeys->push_back(key);
            const auto o = registeredObject(entity, key);
            if (!o || o->m_state != PersistentModel::State::Registered)
                continue;
            o->m_values[size_t(index)] = value;
            o->m_version = version;
            notifications.emplace_back(o, index);
        }
    }
    qint64 count = qint64(written.size());
    // Then the objects with unsaved changes, as their setters would.
    for (const auto& o : pendingObjects(entity, false)) {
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

void ModelContext::rollback()
{
    if (m_journal)
        m_journal->clearAll();
    dropBulkDeletions();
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
    for (const auto& o : deleted) {
        for (const auto& rel : o->entity().relationships()) {
            const PropertyDescription& p = o->entity().property(rel.property);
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
            o->m_slots[size_t(o->entity().slotOf(property))] = std::move(slot);
            notifications.emplace_back(o, property);
        }
        o->m_savedValues.clear();
        o->m_savedSlots.clear();
        o->m_dirty = 0;
        o->m_inChangedList = false;
    }
}

} // namespace corvane
