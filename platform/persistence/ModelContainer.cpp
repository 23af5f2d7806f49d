#include "platform/persistence/ModelContainer.h"

#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PredicateSql.h"
#include "platform/persistence/StoreLayout.h"
#include "platform/persistence/StoreOpenCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

Q_LOGGING_CATEGORY(lcPersistence, "io.velbor.corvane.Persistence")

namespace corvane {

namespace detail {

QByteArray columnName(const QString& propertyName) { return "Z" + propertyName.toUpper().toUtf8(); }

const EntityLayout& StoreLayout::of(const EntityDescription& entity) const
{
    for (const EntityLayout& layout : entities) {
        if (layout.entity == &entity)
            return layout;
    }
    throw PersistenceError(PersistenceError::invalidArgumentName,
        QStringLiteral("The entity %1 is not in this store's schema").arg(entity.name()));
}

namespace {

void containsFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    auto text = [](sqlite3_value* v) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(data, sqlite3_value_bytes(v));
    };
    sqlite3_result_int(context, containsCaseInsensitive(text(argv[0]), text(argv[1])) ? 1 : 0);
}

} // namespace

void setDefaultCacheSpill(sqlite::Connection& db)
{
    // A large save keeps its changed pages in memory until it commits:
    // spilled into the log early, they were written there twice and read back
    // for every later row of the same index page. The cache gives the pages
    // back once the save has committed. SQLite reads the number also as an
    // on/off switch from its lowest byte, so 32768 turns spilling off and
    // such a save holds every page it changes, however many.
    db.exec("PRAGMA cache_spill = 32768");
}

std::unique_ptr<sqlite::Connection> StoreLayout::connect() const
{
    auto db = std::make_unique<sqlite::Connection>(openTarget, openFlags, configuration.busyTimeoutMs, storePath);
    // With WAL this never corrupts the file; only an OS crash or power loss
    // can lose the last commits, and a save does not wait for the disk.
    db->exec("PRAGMA synchronous = NORMAL");
    // Reads of a large library come straight from the page cache of the
    // system instead of being copied into each connection's own cache.
    db->exec("PRAGMA mmap_size = 268435456");
    setDefaultCacheSpill(*db);
    if (checkpointer)
        checkpointer->watch(db->handle());
    sqlite3_create_function_v2(db->handle(), "corvane_contains", 2,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &containsFunction, nullptr, nullptr, nullptr);
    return db;
}

} // namespace detail

namespace {

using detail::EntityLayout;
using detail::StoreLayout;

// Rows of one batched insert, and the most parameters it binds (SQLite's
// smallest limit on any build).
constexpr int maxBatchRows = 16;
constexpr int maxBatchParameters = 999;

// Pages of a new store file (an older file keeps its own). A note's row
// with its texts takes a third of a 4 KiB page, so larger pages hold
// several: a large save writes a quarter of the log frames (each checksummed
// and written apart) and splits a quarter of the pages.
constexpr int newStorePageSize = 16384;

const char* sqlType(const PropertyDescription& p)
{
    if (p.isRelationship())
        return "INTEGER";
    switch (p.type) {
    case AttributeType::Uuid:
    case AttributeType::Bytes:
    case AttributeType::StringList:
        return "BLOB";
    case AttributeType::String:
        return "VARCHAR";
    case AttributeType::Date:
        return "TIMESTAMP";
    case AttributeType::Bool:
    case AttributeType::Int64:
        return "INTEGER";
    case AttributeType::Double:
        return "FLOAT";
    }
    return "BLOB";
}

// Stored columns in table order: attributes, then to-one relationships.
std::vector<int> storedProperties(const EntityDescription& entity)
{
    std::vector<int> out;
    for (int i = 0; i < entity.propertyCount(); ++i) {
        if (entity.property(i).isAttribute())
            out.push_back(i);
    }
    for (int i = 0; i < entity.propertyCount(); ++i) {
        if (entity.property(i).kind == PropertyDescription::Kind::ToOne)
            out.push_back(i);
    }
    return out;
}

QByteArray tableName(const EntityDescription& entity) { return "Z" + entity.name().toUpper().toUtf8(); }

QSet<QByteArray> names(sqlite::Connection& db, const char* type)
{
    QSet<QByteArray> out;
    sqlite::Query q(db, QByteArrayLiteral("SELECT name FROM sqlite_master WHERE type = ?"));
    q.bindText(1, QString::fromLatin1(type));
    while (q.step())
        out.insert(q.text(0).toUpper().toUtf8());
    return out;
}

struct Index {
    QByteArray name;
    QByteArray table;
    QByteArrayList columns;
    bool unique;
};

std::vector<Index> indexesOf(const Schema& schema)
{
    std::vector<Index> out;
    for (const EntityDescription* entity : schema.entities()) {
        const QByteArray table = tableName(*entity);
        // Row versions alone, for readers that look for what other writers
        // changed without reading every row.
        out.push_back({ "Z_" + table + "_Z_OPT", table, { "Z_OPT" }, false });
        for (int i : storedProperties(*entity)) {
            const PropertyDescription& p = entity->property(i);
            const QByteArray column = detail::columnName(p.name);
            if (p.isUnique)
                out.push_back({ "Z_" + table + "_UNIQUE_" + column, table, { column }, true });
            else if (p.isRelationship() || p.isIndexed)
                out.push_back({ "Z_" + table + "_" + column, table, { column }, false });
        }
        for (const IndexDescription& index : entity->indexes()) {
            QByteArrayList columns;
            for (const QString& property : index.properties)
                columns.append(detail::columnName(property));
            out.push_back({ "Z_" + table + "_" + index.name.toUpper().toUtf8(), table, columns, false });
        }
    }
    return out;
}

QByteArray metadataPlist(const Schema& schema)
{
    QJsonArray entities;
    for (const EntityDescription* entity : schema.entities()) {
        QJsonArray columns;
        for (int i : storedProperties(*entity))
            columns.append(QString::fromUtf8(detail::columnName(entity->property(i).name)));
        entities.append(QJsonObject {
            { QStringLiteral("name"), entity->name() },
            { QStringLiteral("table"), QString::fromUtf8(tableName(*entity)) },
            { QStringLiteral("columns"), columns },
        });
    }
    return QJsonDocument(QJsonObject {
                             { QStringLiteral("schemaVersion"), schema.version().toString() },
                             { QStringLiteral("entities"), entities },
                         })
        .toJson(QJsonDocument::Compact);
}

// Refuses, before anything is written, a file that cannot be a store.
void checkExistingFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    auto refuse = [&](const QString& why) {
        throw PersistenceError(PersistenceError::invalidStoreName, QStringLiteral("%1: %2").arg(why, path),
            { { PersistenceError::storePathKey, path } });
    };
    if (!info.isFile())
        refuse(QStringLiteral("The store path is not a file"));
    if (info.size() == 0)
        return; // an empty file is an empty SQLite database
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("The store file cannot be read"));
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        refuse(QStringLiteral("The file is not an SQLite database"));
}

qint64 maxKey(sqlite::Connection& db, const QByteArray& table)
{
    sqlite::Query q(db, "SELECT MAX(Z_PK) FROM " + table);
    return q.step() ? q.int64(0) : 0;
}

bool usesWal(sqlite::Connection& db)
{
    sqlite::Query mode(db, QByteArrayLiteral("PRAGMA journal_mode"));
    return mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// Indexes an older build made under the schema's naming on one of its
// tables that the schema no longer has: no query needs them, and every save
// paid for keeping them. Those SQLite makes for constraints have no SQL.
QByteArrayList retiredIndexes(const Schema& schema, sqlite::Connection& db)
{
    QSet<QByteArray> current;
    for (const Index& index : indexesOf(schema))
        current.insert(index.name);
    QSet<QByteArray> tables;
    for (const EntityDescription* entity : schema.entities())
        tables.insert(tableName(*entity));
    QByteArrayList retired;
    sqlite::Query q(
        db, QByteArrayLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
    while (q.step()) {
        const QByteArray name = q.text(0).toUtf8();
        const QByteArray table = q.text(1).toUpper().toUtf8();
        if (tables.contains(table) && name.toUpper().startsWith("Z_" + table + '_')
            && !current.contains(name.toUpper()))
            retired.append(name);
    }
    return retired;
}

// Whether the file lacks a table, an index or a key row of the schema, or
// keeps an index the schema retired.
bool lacksSchema(const Schema& schema, sqlite::Connection& db)
{
    const QSet<QByteArray> tables = names(db, "table");
    const QSet<QByteArray> indexes = names(db, "index");
    bool missing = !tables.contains("Z_PRIMARYKEY") || !tables.contains("Z_METADATA");
    for (const EntityDescription* entity : schema.entities())
        missing = missing || !tables.contains(tableName(*entity));
    for (const Index& index : indexesOf(schema))
        missing = missing || !indexes.contains(index.name);
    if (!missing && tables.contains("Z_PRIMARYKEY")) {
        sqlite::Query q(db, QByteArrayLiteral("SELECT COUNT(*) FROM Z_PRIMARYKEY WHERE Z_NAME = ?"));
        for (const EntityDescription* entity : schema.entities()) {
            q.bindText(1, entity->name());
            missing = missing || !q.step() || q.int64(0) == 0;
            q.reset();
        }
    }
    return missing || !retiredIndexes(schema, db).isEmpty();
}

// Creates what the file lacks and drops retired indexes. Runs only when the
// file differs from the schema, so an ordinary open writes nothing.
void createMissing(StoreLayout& store, sqlite::Connection& db)
{
    const Schema& schema = store.schema;
    const QByteArray marker = tableName(*schema.entities().front());
    const QSet<QByteArray> tables = names(db, "table");
    if (!tables.isEmpty() && !tables.contains(marker)) {
        throw PersistenceError(PersistenceError::invalidStoreName,
            QStringLiteral("The database has no %1 table and is not a store of this application: %2")
                .arg(QString::fromUtf8(marker), store.storePath),
            { { PersistenceError::storePathKey, store.storePath } });
    }
    if (!lacksSchema(schema, db))
        return;

    sqlite::Transaction transaction(db);
    db.exec("CREATE TABLE IF NOT EXISTS Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, "
            "Z_MAX INTEGER)");
    db.exec("CREATE TABLE IF NOT EXISTS Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)");
    for (const EntityDescription* entity : schema.entities()) {
        QByteArray sql = "CREATE TABLE IF NOT EXISTS " + tableName(*entity)
            + " (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER";
        for (int i : storedProperties(*entity))
            sql += ", " + detail::columnName(entity->property(i).name) + ' ' + sqlType(entity->property(i));
        sql += ')';
        db.exec(sql.constData());
    }

    // Key rows: entity numbers are handed out once and read by name later.
    for (const EntityDescription* entity : schema.entities()) {
        bool present = false;
        {
            sqlite::Query q(db, QByteArrayLiteral("SELECT 1 FROM Z_PRIMARYKEY WHERE Z_NAME = ?"));
            q.bindText(1, entity->name());
            present = q.step();
        }
        if (present)
            continue;
        qint64 number = 1;
        {
            sqlite::Query highest(db, QByteArrayLiteral("SELECT MAX(Z_ENT) FROM Z_PRIMARYKEY"));
            if (highest.step())
                number = highest.int64(0) + 1;
        }
        sqlite::Query insert(
            db, QByteArrayLiteral("INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME, Z_SUPER, Z_MAX) VALUES (?, ?, 0, ?)"));
        insert.bindInt(1, number);
        insert.bindText(2, entity->name());
        insert.bindInt(3, maxKey(db, tableName(*entity)));
        insert.run();
    }

    bool hasMetadata = false;
    {
        sqlite::Query q(db, QByteArrayLiteral("SELECT 1 FROM Z_METADATA"));
        hasMetadata = q.step();
    }
    if (!hasMetadata) {
        sqlite::Query insert(
            db, QByteArrayLiteral("INSERT INTO Z_METADATA (Z_VERSION, Z_UUID, Z_PLIST) VALUES (1, ?, ?)"));
        insert.bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        insert.bindBlob(2, metadataPlist(schema));
        insert.run();
    }

    for (QByteArray name : retiredIndexes(schema, db))
        db.exec(("DROP INDEX IF EXISTS \"" + name.replace('"', "\"\"") + '"').constData());

    // Indexes go only on columns the file has; an older file's missing
    // columns are added by the repair before the next open.
    for (const Index& index : indexesOf(schema)) {
        bool hasColumns = true;
        {
            sqlite::Query q(db, "SELECT 1 FROM pragma_table_info('" + index.table + "') WHERE name = ? COLLATE NOCASE");
            for (const QByteArray& column : index.columns) {
                q.bindText(1, QString::fromUtf8(column));
                hasColumns = hasColumns && q.step();
                q.reset();
            }
        }
        if (!hasColumns)
            continue;
        const QByteArray sql = QByteArray(index.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS "
            + index.name + " ON " + index.table + " (" + index.columns.join(", ") + ')';
        try {
            db.exec(sql.constData());
        } catch (const PersistenceError& error) {
            // Duplicate identifiers from an older build: open anyway, unguarded.
            qCWarning(lcPersistence) << "Cannot create index" << index.name << ":" << error.reason();
        }
    }
    transaction.commit();
}

void buildLayout(StoreLayout& store, sqlite::Connection& db)
{
    QHash<QString, qint64> entityNumbers;
    {
        sqlite::Query q(db, QByteArrayLiteral("SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY"));
        while (q.step())
            entityNumbers.insert(q.text(1), q.int64(0));
    }
    const auto& entities = store.schema.entities();
    for (size_t e = 0; e < entities.size(); ++e) {
        const EntityDescription& entity = *entities[e];
        EntityLayout layout;
        layout.entity = &entity;
        layout.index = int(e);
        layout.entityNumber = entityNumbers.value(entity.name(), 0);
        layout.table = tableName(entity);

        QSet<QByteArray> columns;
        {
            sqlite::Query q(db, "SELECT name FROM pragma_table_info('" + layout.table + "')");
            while (q.step())
                columns.insert(q.text(0).toUpper().toUtf8());
        }
        layout.columns.resize(size_t(entity.propertyCount()));
        layout.present.assign(size_t(entity.propertyCount()), false);
        layout.selectList = "Z_PK, Z_OPT";
        QByteArray insertColumns = "Z_PK, Z_ENT, Z_OPT";
        QByteArray insertValues = "?, ?, ?";
        for (int i : storedProperties(entity)) {
            const QByteArray column = detail::columnName(entity.property(i).name);
            layout.columns[size_t(i)] = column;
            if (!columns.contains(column)) {
                qCWarning(lcPersistence) << "The store lacks column" << layout.table + '.' + column
                                         << "; its values read as absent and are not saved";
                continue;
            }
            layout.present[size_t(i)] = true;
            layout.selectList += ", " + column;
            layout.selected.push_back(i);
            insertColumns += ", " + column;
            insertValues += ", ?";
            layout.inserted.push_back(i);
        }
        // A save that fails rolls back whole: FAIL instead of ABORT spares
        // SQLite a journal of each row's statement where a trigger writes
        // another table for it.
        const QByteArray insertHead = "INSERT OR FAIL INTO " + layout.table + " (" + insertColumns + ") VALUES ";
        layout.insertSql = insertHead + '(' + insertValues + ')';
        // Several rows a statement: SQLite's work of starting and ending a
        // statement (opening a cursor on the table and each index, freeing
        // the record buffers) then comes once a batch instead of once a row.
        const int parameters = 3 + int(layout.inserted.size());
        layout.insertBatchRows = std::clamp(maxBatchParameters / parameters, 1, maxBatchRows);
        layout.insertBatchSql = insertHead;
        for (int row = 0; row < layout.insertBatchRows; ++row)
            layout.insertBatchSql += (row ? ", (" : "(") + insertValues + ')';
        for (const InsertTriggerSet& set : store.schema.insertTriggerSets()) {
            if (set.entity == entity.name())
                layout.insertTriggerSets.push_back(&set);
        }
        store.entities.push_back(std::move(layout));
    }
}

} // namespace

ModelContainer::ModelContainer(Schema schema, ModelConfiguration configuration)
{
    if (schema.entities().empty())
        throw PersistenceError(PersistenceError::invalidArgumentName, QStringLiteral("A schema needs an entity"));
    auto store = std::make_shared<StoreLayout>(StoreLayout { std::move(schema), configuration, {}, {}, 0, {}, {}, {} });
    if (configuration.isStoredInMemoryOnly) {
        // A named in-memory database that every context's connection can share.
        static std::atomic<int> counter { 0 };
        store->storePath = QStringLiteral(":memory:");
        store->openTarget = QStringLiteral("file:/corvane-memory-%1-%2?vfs=memdb")
                                .arg(QCoreApplication::applicationPid())
                                .arg(++counter);
        store->openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    } else {
        if (configuration.path.isEmpty())
            throw PersistenceError(PersistenceError::invalidArgumentName, QStringLiteral("A store needs a file path"));
        store->storePath = QFileInfo(configuration.path).absoluteFilePath();
        checkExistingFile(store->storePath);
        const QString folder = QFileInfo(store->storePath).absolutePath();
        if (configuration.createIfMissing && !QDir().mkpath(folder)) {
            throw PersistenceError(PersistenceError::invalidStoreName,
                QStringLiteral("Cannot create the store's folder: %1").arg(store->storePath),
                { { PersistenceError::storePathKey, store->storePath } });
        }
        store->openTarget = store->storePath;
        store->openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        if (configuration.createIfMissing)
            store->openFlags |= SQLITE_OPEN_CREATE;
        // The layout owns the checkpointer, so it may keep a plain pointer.
        store->checkpointer
            = std::make_unique<detail::WalCheckpointer>([layout = store.get()] { return layout->connect(); },
                configuration.checkpointPages, std::chrono::milliseconds(configuration.idleCheckpointMs));
    }

    auto db = store->connect();
    if (!configuration.isStoredInMemoryOnly) {
        // Refuse a foreign database before switching its journal mode.
        const QSet<QByteArray> tables = names(*db, "table");
        const QByteArray marker = tableName(*store->schema.entities().front());
        if (tables.isEmpty() || tables.contains(marker)) {
            if (tables.isEmpty())
                db->exec(QByteArray("PRAGMA page_size = " + QByteArray::number(newStorePageSize)).constData());
            if (!usesWal(*db)) {
                sqlite::Query set(*db, QByteArrayLiteral("PRAGMA journal_mode = WAL"));
                set.run();
            }
        }
    }
    createMissing(*store, *db);
    buildLayout(*store, *db);
    if (configuration.isStoredInMemoryOnly)
        store->keepAlive = std::move(db);
    m_store = std::move(store);
}

bool openingChangesStore(const Schema& schema, const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    try {
        sqlite::Connection db(QFileInfo(path).absoluteFilePath(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
            ModelConfiguration::file(path).busyTimeoutMs, path);
        const QSet<QByteArray> tables = names(db, "table");
        if (tables.isEmpty() || !tables.contains(tableName(*schema.entities().front())))
            return true;
        return !usesWal(db) || lacksSchema(schema, db);
    } catch (const std::exception&) {
        return true;
    }
}

ModelContainer::~ModelContainer() = default;

const Schema& ModelContainer::schema() const { return m_store->schema; }

const ModelConfiguration& ModelContainer::configuration() const { return m_store->configuration; }

QString ModelContainer::storePath() const { return m_store->storePath; }

ModelContext& ModelContainer::mainContext()
{
    if (!m_mainContext)
        m_mainContext = makeContext();
    return *m_mainContext;
}

std::unique_ptr<ModelContext> ModelContainer::makeContext() const
{
    return std::unique_ptr<ModelContext>(new ModelContext(m_store));
}

} // namespace corvane
