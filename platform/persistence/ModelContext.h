#pragma once

#include "platform/persistence/FetchDescriptor.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class ChangeJournal;

namespace detail {
struct StoreLayout;
struct EntityLayout;
struct ResolvedPredicate;
struct RowFingerprint;
} // namespace detail
namespace sqlite {
class Connection;
class Query;
} // namespace sqlite

// A unit of work on the store, used on one thread. It keeps one object per
// stored row (identity map) and the pending inserts, changes and deletes in
// memory; nothing reaches the file until `save`.
//
// Fetches run SQL and then merge the pending changes: unsaved inserts that
// match are found, pending deletes are not, changed objects are judged by
// their current values. Before each fetch the context asks SQLite whether
// another connection has committed ("PRAGMA data_version"); if so it reloads
// the objects whose rows changed (Z_OPT) and keeps its own unsaved edits.
class ModelContext : public QObject {
    Q_OBJECT
public:
    ~ModelContext() override;

    // Adds a new object (and the objects in no context it is linked to).
    void insert(const std::shared_ptr<PersistentModel>& model);
    // Deletes an object, cascading and nullifying its relationships as
    // declared, at once in memory; rows go at the next save.
    void deleteObject(const std::shared_ptr<PersistentModel>& model);
    // Deletes every object of `T` that `predicate` matches (every one when
    // it is empty) as `deleteObject` does, without loading the stored rows:
    // they, what they cascade to and the links they nullify are found in SQL
    // a set of keys at a time, now and again inside the next save's one
    // transaction. Objects this context holds among them are deleted at once
    // (observers told), unsaved inserts that match or cascade are dropped,
    // and fetches no longer find any of them. Returns how many objects of
    // `T` it deleted. Throws PersistenceError.
    template <class T> qint64 deleteAll(const Predicate& predicate = {})
    {
        return deleteMatching(T::entityDescription(), predicate);
    }
    qint64 deleteMatching(const EntityDescription& entity, const Predicate& predicate);

    // Sets the attribute `property` to `value` on every object of `T` that
    // `predicate` matches, without loading the stored rows: one UPDATE, run
    // and committed now in a transaction of its own, which saves nothing
    // else. Objects with unsaved changes (and unsaved inserts) are judged by
    // their current values, as a fetch judges them, and set in memory for
    // the next save; held objects whose rows it wrote take the new value and
    // version, observers told. `didSaveChanges` tells it as a save of that
    // property; `didSave` is not sent, as what else is pending is not stored.
    // Returns how many objects it set. Throws PersistenceError, and then has
    // written and set nothing.
    template <class T>
    qint64 updateAll(const Predicate& predicate, const QString& property, const PersistentValue& value)
    {
        return updateMatching(T::entityDescription(), predicate, property, value);
    }
    qint64 updateMatching(const EntityDescription& entity, const Predicate& predicate, const QString& property,
        const PersistentValue& value);

    // For a long run of copied reads between saves (a large push): while
    // held, the context's own connection reads and saves without mapping the
    // file and copied reads go through it, so the pages it reads stay cached
    // across its own commits instead of being read again after each.
    class UnmappedRun {
    public:
        explicit UnmappedRun(ModelContext& context);
        ~UnmappedRun();
        UnmappedRun(const UnmappedRun&) = delete;
        UnmappedRun& operator=(const UnmappedRun&) = delete;

    private:
        struct Pages;
        ModelContext& m_context;
        std::unique_ptr<Pages> m_pages; // the outermost run's
    };

    // How a read gets the store's pages. `mapped`: the context's own
    // connection, which maps the file and whose cache holds what it has just
    // written. `copied`: a connection that copies pages into a small cache,
    // for lists that go through a large store's rows (or an index of them):
    // mapped, the kernel also maps up to 64 KB around each page touched, and
    // all of it stays resident while the context lives.
    enum class PageReads { mapped, copied };
    // The objects the descriptor asks for; its rows, and those it
    // prefetches, read as `reads` says.
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(
        const FetchDescriptor<T>& descriptor = {}, PageReads reads = PageReads::mapped)
    {
        const auto objects = fetchObjects(T::entityDescription(), request(descriptor, reads));
        std::vector<std::shared_ptr<T>> out;
        out.reserve(objects.size());
        for (const auto& o : objects)
            out.push_back(std::static_pointer_cast<T>(o));
        return out;
    }
    // How many objects `fetch` would return.
    template <class T> qint64 fetchCount(const FetchDescriptor<T>& descriptor = {})
    {
        return countObjects(T::entityDescription(), request(descriptor));
    }
    // Values of a few attributes of what `fetch` would return, without
    // making objects: one row each, in the fetch's order, with this
    // context's pending changes merged as `fetch` merges them. For lists
    // that hold keys and load only the objects they show. A to-one
    // relationship reads as the related row's key (none when unlinked or
    // linked to an unsaved object). The descriptor may not carry an
    // in-memory filter.
    struct PropertyRow {
        qint64 key = 0; // the stored row; 0 for an unsaved insert
        std::vector<PersistentValue> values; // in the order of `attributes`
        // Value `i` when it holds a `T`; none when absent or of another type.
        template <class T> std::optional<T> value(size_t i) const
        {
            if (const T* v = std::get_if<T>(&values[i]))
                return *v;
            return std::nullopt;
        }
    };
    template <class T>
    std::vector<PropertyRow> fetchProperties(
        const FetchDescriptor<T>& descriptor, const QStringList& attributes, PageReads reads = PageReads::mapped)
    {
        return fetchPropertyRows(T::entityDescription(), request(descriptor, reads), attributes);
    }
    // As `fetchProperties`, for a read of many rows: the rows are read in
    // ranges of keys on a few threads at once, each on a connection of its
    // own that copies pages, and taken only when they all come from one state
    // of the file (else read again as one). One read, as `fetchProperties`,
    // with a sort, a limit or an offset, inside a read or a save of the
    // context's own, or for fewer than `splitReadMinimumRows` keys; that read
    // gets its pages as `reads` says.
    template <class T>
    std::vector<PropertyRow> fetchPropertiesSplit(
        const FetchDescriptor<T>& descriptor, const QStringList& attributes, PageReads reads = PageReads::mapped)
    {
        Request r = request(descriptor, reads);
        r.split = true;
        return fetchPropertyRows(T::entityDescription(), r, attributes);
    }
    static constexpr qint64 splitReadMinimumRows = 2048;
    // A row of `visitProperties`, read where it lies: a value costs only
    // when asked for. Valid while the visitor runs.
    class PropertyRowView {
    public:
        qint64 key() const { return m_key; } // 0 for an unsaved insert
        // Value `i`, in the order of `attributes`.
        PersistentValue value(size_t i) const;
        template <class T> std::optional<T> value(size_t i) const
        {
            const PersistentValue v = value(i);
            if (const T* typed = std::get_if<T>(&v))
                return *typed;
            return std::nullopt;
        }

    private:
        friend class ModelContext;
        qint64 m_key = 0;
        const sqlite::Query* m_query = nullptr; // a stored row
        const std::vector<const PropertyDescription*>* m_described = nullptr;
        const std::vector<PersistentValue>* m_values = nullptr; // an object's
    };
    // The rows `fetchProperties` would give, handed to `visit` one at a time
    // and in no order to rely on, for a caller that keeps less of each row
    // than a `PropertyRow` holds (counts, a key and two flags). Takes no
    // sort, limit or offset.
    template <class T>
    void visitProperties(const FetchDescriptor<T>& descriptor, const QStringList& attributes,
        const std::function<void(const PropertyRowView&)>& visit, PageReads reads = PageReads::mapped)
    {
        visitPropertyRows(T::entityDescription(), request(descriptor, reads), attributes, visit);
    }
    // The object for a stored row: the registered one or loaded; null when
    // the row does not exist. A row is loaded with copied pages (a list
    // loading the rows it shows reads each once). After another writer's
    // commit it reads this one row again: the look at every table waits for
    // the next fetch or `refreshFromStore`.
    std::shared_ptr<PersistentModel> model(const PersistentIdentifier& identifier);

    // The objects of `entity` this context holds now, none loaded for it:
    // the rows it has loaded or saved (deleted ones too) and its unsaved
    // inserts. For lists that read values and use the objects only where
    // they have been made.
    std::vector<std::shared_ptr<PersistentModel>> heldModels(const EntityDescription& entity) const;

    bool hasChanges() const;
    std::vector<std::shared_ptr<PersistentModel>> insertedModels() const;
    std::vector<std::shared_ptr<PersistentModel>> changedModels() const;
    std::vector<std::shared_ptr<PersistentModel>> deletedModels() const;

    // Writes all pending changes in one BEGIN IMMEDIATE transaction. Throws
    // PersistenceError on failure (SQLite's busy/locked codes included) and
    // then keeps every pending change, so the save can be tried again. A save
    // of many rows reads the file without mapping it whatever `reads` says;
    // `copied` asks the same of a small one, for work that saves a little at
    // a time all over a large store (mapped, every page it touched would stay
    // resident), and lets go of what the map held.
    void save(PageReads reads = PageReads::mapped);
    // Drops pending changes: inserted objects leave the context, changed and
    // deleted ones get their saved values back.
    void rollback();
    // The objects with pending changes now: inserted, changed or deleted.
    std::vector<std::shared_ptr<PersistentModel>> pendingModels() const;
    // Like `rollback`, but the objects in `keep` keep every pending change.
    // A kept object loses its links to inserts that are dropped, and gets
    // back its links to deletions that are undone. Lets a failed batch of
    // work be undone without the edits that were pending before it.
    void rollbackExcept(const std::vector<std::shared_ptr<PersistentModel>>& keep);
    // A number that changes whenever another connection has committed to
    // the store; this context's own saves leave it as it is.
    qint64 storeDataVersion() const;
    // A connection of its own to this context's store, for readers of many
    // rows that make no objects; they name tables and columns as the file
    // does. Its "PRAGMA data_version" also moves on this context's saves.
    // Throws PersistenceError.
    std::unique_ptr<sqlite::Connection> openReaderConnection() const;
    // The store's file; empty for a store in memory.
    QString storePath() const;
    // Looks for other writers' commits now and reloads changed objects.
    // True when something was reloaded or removed.
    bool refreshFromStore();
    // From now on `storeChangesMerged` tells which entities and properties
    // other writers' commits changed instead of "anything": the context keeps
    // a fingerprint of each table (rows, highest key, sum of row versions),
    // moved on by what each of its own saves wrote, and compares it at each
    // look. Costs a walk of each table's version index per look that finds
    // another writer's commit.
    void trackStoreChanges();

    // What one save wrote, per entity (an entity it left alone is not
    // named): whether rows came or went, and which properties of rows that
    // stay it set (bit i: property i). A save that cannot tell (it also took
    // in another writer's change) says `anything`.
    struct SaveSummary {
        struct Entity {
            bool rowsAddedOrRemoved = false;
            std::uint64_t properties = 0;
            // The stored rows whose properties it set, when that is all it
            // did to the entity; none when rows came or went or it set keys
            // of rows it did not write. Lets a follower of many rows read
            // again only those its own context wrote.
            std::optional<std::vector<qint64>> savedKeys { std::in_place };
        };
        std::unordered_map<const EntityDescription*, Entity> entities;
        bool anything = false;
    };

Q_SIGNALS:
    // Sent before `didSave`, for followers that skip saves which cannot
    // touch what they read.
    void didSaveChanges(const corvane::ModelContext::SaveSummary& summary);
    void didSave();
    // A look found other writers' commits: per entity, whether rows came or
    // went and which properties changed. An entity whose rows changed beyond
    // the objects this context holds gets every property; `anything` when
    // the context does not track its tables or could not read them. Sent
    // whether or not held objects changed.
    void storeChangesMerged(const corvane::ModelContext::SaveSummary& summary);

private:
    friend class ModelContainer;
    friend class PersistentModel;
    friend class ChangeJournal;

    struct Request {
        Predicate predicate;
        std::vector<SortDescriptor> sortBy;
        std::optional<qint64> fetchLimit;
        qint64 fetchOffset = 0;
        QStringList prefetch;
        std::function<bool(const PersistentModel&)> filter;
        PageReads reads = PageReads::mapped;
        bool split = false; // see fetchPropertiesSplit
    };
    template <class T> static Request request(const FetchDescriptor<T>& d, PageReads reads = PageReads::mapped)
    {
        Request r { d.predicate, d.sortBy, d.fetchLimit, d.fetchOffset, d.relationshipKeyPathsForPrefetching, {}, reads,
            false };
        if (d.filter)
            r.filter = [f = d.filter](const PersistentModel& m) { return f(static_cast<const T&>(m)); };
        return r;
    }

    struct EntityState {
        std::unordered_map<qint64, std::weak_ptr<PersistentModel>> registered;
        size_t purgeAt = 1024;
    };
    using ObjectList = std::vector<std::shared_ptr<PersistentModel>>;
    using Notifications = std::vector<std::pair<std::shared_ptr<PersistentModel>, int>>;

    explicit ModelContext(std::shared_ptr<const detail::StoreLayout> store);

    ObjectList fetchObjects(const EntityDescription& entity, const Request& request);
    qint64 countObjects(const EntityDescription& entity, const Request& request);
    std::vector<PropertyRow> fetchPropertyRows(
        const EntityDescription& entity, const Request& request, const QStringList& attributes);
    void visitPropertyRows(const EntityDescription& entity, const Request& request, const QStringList& attributes,
        const std::function<void(const PropertyRowView&)>& visit);
    struct PropertySelect;
    PropertySelect propertySelect(
        const EntityDescription& entity, const Request& request, const QStringList& attributes) const;
    // The values of `read` an unsaved object holds, as a fetch of its row gives them.
    std::vector<PersistentValue> pendingValues(const PersistentModel& object, const std::vector<int>& read) const;
    ObjectList pendingObjects(const EntityDescription& entity, bool includeDeleted) const;
    // The stored rows of `objects`, which a read skips to merge the objects instead.
    static std::unordered_set<qint64> storedKeys(const ObjectList& objects);

    const detail::EntityLayout& layout(const EntityDescription& entity) const;
    // Deleted by `deleteMatching` (or cascaded from such a row) and not saved yet.
    bool isBulkDeleted(const detail::EntityLayout& layout, qint64 key) const;
    void dropBulkDeletions();
    EntityState& state(const EntityDescription& entity);
    std::shared_ptr<PersistentModel> registeredObject(const EntityDescription& entity, qint64 key);
    // The object for the current row of `query` (selected with the layout's
    // select list); refreshes a registered object whose row version moved.
    std::shared_ptr<PersistentModel> materialize(
        const detail::EntityLayout& layout, const sqlite::Query& query, Notifications& notifications);
    void applyRow(PersistentModel& object, const detail::EntityLayout& layout, const sqlite::Query& query,
        Notifications& notifications);
    std::shared_ptr<PersistentModel> load(const EntityDescription& entity, qint64 key, Notifications& notifications);
    // The connection of `PageReads::copied`, used for rows loaded by key
    // too; the context's own while it has a read or a save open.
    sqlite::Connection& copyingReader();
    // Whether the context's connection has a read or a save open.
    bool ownReadOpen() const;
    using RowReader = std::function<void(sqlite::Connection& db, const QByteArray& sql, std::optional<qint64> from,
        std::optional<qint64> to, std::vector<PropertyRow>& out)>;
    // Reads the rows of `sql` (a select of `layout`'s table, `filtered`
    // when it has a WHERE clause) in ranges of keys on several threads, the
    // ranges in key order. False, with `rows` left empty, when the table is
    // too small or the ranges did not all see one state of the file.
    bool readSplit(const detail::EntityLayout& layout, const QByteArray& sql, bool filtered, const RowReader& read,
        std::vector<PropertyRow>& rows);
    // The reader of range `index` of a split read, opened on first use.
    sqlite::Connection& splitReader(size_t index);
    // The connection that reads as `reads` says.
    sqlite::Connection& reader(PageReads reads);
    void reload(PersistentModel& object, Notifications& notifications);
    void markGone(const std::shared_ptr<PersistentModel>& object, Notifications& notifications);
    // Clears the links that objects with unsaved changes hold to `gone`.
    void unlinkPendingFrom(const std::unordered_set<const PersistentModel*>& gone, Notifications& notifications);
    static void deliver(const Notifications& notifications);

    // Called by PersistentModel.
    void modelWillChange(PersistentModel& object);
    std::shared_ptr<PersistentModel> resolveToOne(const PersistentModel& object, int property);
    void faultToMany(const PersistentModel& object, int property);
    void prefetch(const ObjectList& objects, const QString& keyPath, PageReads reads = PageReads::mapped);

    bool processStoreChanges(Notifications& notifications);
    // Every table's fingerprint read from the file, taken only while this
    // context has seen every other writer's commit.
    void takeFingerprints();
    void rollbackObjects(
        const ObjectList& inserted, const ObjectList& changed, const ObjectList& deleted, Notifications& notifications);
    void deleteRecursively(const std::shared_ptr<PersistentModel>& model);

    // The steps of `save`, each over what the save writes.
    struct SaveWork;
    void writeSave(SaveWork& work, PageReads reads);
    void assignNewKeys(SaveWork& work);
    void findDoomedRows(SaveWork& work);
    void deleteDoomedRows(SaveWork& work);
    bool deleteWholeTable(SaveWork& work, size_t entity);
    void deleteRowsByKey(SaveWork& work, size_t entity);
    void insertNewRows(SaveWork& work);
    void insertRows(SaveWork& work, size_t entity);
    void unlinkFromDeletedRows(SaveWork& work);
    void planRowUpdates(SaveWork& work) const;
    void updateChangedRows(SaveWork& work);
    void moveFingerprints(const SaveWork& work);
    SaveSummary summarizeSave(const SaveWork& work) const;
    ObjectList settleSavedObjects(const SaveWork& work);
    void refreshAfterSave(const SaveWork& work, ObjectList& stale, Notifications& notifications);
    // A to-one relationship's key as a save writes it; 0 for none.
    qint64 savedKey(const PersistentModel& object, int property) const;
    // An attribute's value, or a to-one relationship's key (NULL when unset).
    void bindSaved(
        sqlite::Query& q, int index, const PersistentModel& object, const PropertyDescription& p, int property) const;

    std::shared_ptr<const detail::StoreLayout> m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    std::unique_ptr<sqlite::Connection> m_copying; // opened on first use
    int m_unmappedRuns = 0;
    // The readers of split reads, one per range, opened by the thread that
    // first reads its range.
    std::vector<std::unique_ptr<sqlite::Connection>> m_splitReaders;
    qint64 m_dataVersion = 0;
    std::vector<EntityState> m_entities;
    ObjectList m_inserted;
    ObjectList m_changed;
    ObjectList m_deleted;
    // Per entity: stored rows `deleteMatching` deleted without an object,
    // and those with every row they cascaded to when asked, which fetches
    // skip (the save looks for cascades again).
    std::vector<std::unordered_set<qint64>> m_bulkRoots;
    std::vector<std::unordered_set<qint64>> m_bulkDoomed;
    ChangeJournal* m_journal = nullptr; // the one keeping this context's changes, if any
    // Per entity while `trackStoreChanges` is on: its table when last looked at.
    std::vector<detail::RowFingerprint> m_fingerprints;
    // What `model` brought up to date of held rows since that look, which
    // the next look reports with what it finds itself.
    struct EarlyReloads {
        std::vector<qint64> versions; // per entity: how far they raised the versions of held rows
        Notifications notified;
    };
    EarlyReloads m_early;
};

} // namespace corvane
