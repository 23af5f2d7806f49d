#pragma once

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/Schema.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/WalCheckpointer.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace corvane::detail {

// Where one entity lives in the file. Built when the container opens and
// shared, read-only, by every context of the container.
struct EntityLayout {
    const EntityDescription* entity = nullptr;
    int index = 0; // in the schema
    qint64 entityNumber = 0; // Z_ENT
    QByteArray table;
    // Per property: its column ("" for to-many) and whether the file has it.
    std::vector<QByteArray> columns;
    std::vector<bool> present;
    // "Z_PK, Z_OPT, <present columns>" and the property read by each column after the first two.
    QByteArray selectList;
    std::vector<int> selected;
    QByteArray insertSql;
    std::vector<int> inserted; // property written by each column after Z_PK, Z_ENT, Z_OPT
    // `insertSql` with `insertBatchRows` rows of values, bound row after row.
    QByteArray insertBatchSql;
    int insertBatchRows = 1;
    // Of the schema's, the insert triggers of this table that a large save
    // can run once over its new rows.
    std::vector<const InsertTriggerSet*> insertTriggerSets;

    bool hasColumn(int property) const { return present[size_t(property)]; }
};

struct StoreLayout {
    Schema schema;
    ModelConfiguration configuration;
    QString storePath; // for messages; ":memory:" for an in-memory store
    QString openTarget;
    int openFlags = 0;
    std::vector<EntityLayout> entities;
    // Absent for an in-memory store, which has no log.
    std::unique_ptr<WalCheckpointer> checkpointer;
    // An in-memory store lives as long as one connection to it is open.
    std::unique_ptr<sqlite::Connection> keepAlive;

    const EntityLayout& of(const EntityDescription& entity) const;
    std::unique_ptr<sqlite::Connection> connect() const;
};

// Sets how many changed pages a save of `db` keeps in memory before it
// writes them to the log, as every connection starts.
void setDefaultCacheSpill(sqlite::Connection& db);

// The column of an attribute or to-one relationship: "Z" + name in capitals.
QByteArray columnName(const QString& propertyName);

} // namespace corvane::detail
