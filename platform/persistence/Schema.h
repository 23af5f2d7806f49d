#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace corvane {

class PersistentModel;
class EntityDescription;

// The kinds of stored attribute and how each is kept in SQLite:
// Uuid 16-byte BLOB (RFC 4122 order), String TEXT, Bytes BLOB, Date REAL
// seconds since 2001-01-01T00:00:00Z, Bool INTEGER 0/1, Int64 INTEGER,
// Double REAL, StringList compact JSON array in a BLOB.
enum class AttributeType { Uuid, String, Bytes, Date, Bool, Int64, Double, StringList };

// One attribute value in memory; monostate is "absent" (NULL in the store).
using PersistentValue
    = std::variant<std::monostate, bool, qint64, double, QString, QByteArray, QUuid, QDateTime, QStringList>;

enum class DeleteRule { Nullify, Cascade };

// One stored property of an entity: an attribute or a relationship.
// Built with `attribute`, `toOne` and `toMany` below and their modifiers.
struct PropertyDescription {
    enum class Kind { Attribute, ToOne, ToMany };

    QString name;
    Kind kind = Kind::Attribute;
    AttributeType type = AttributeType::String;
    bool isOptional = false;
    bool isUnique = false;
    // A plain index on the column, for attributes that lists sort or filter by.
    bool isIndexed = false;
    PersistentValue defaultValue; // monostate: no declared default
    bool defaultIsNow = false; // a Date whose declared default is the time of creation

    const EntityDescription& (*destination)() = nullptr;
    QString inverseName;
    DeleteRule deleteRule = DeleteRule::Nullify;

    bool isAttribute() const { return kind == Kind::Attribute; }
    bool isRelationship() const { return kind != Kind::Attribute; }

    PropertyDescription optional() const;
    PropertyDescription unique() const;
    PropertyDescription indexed() const;
    PropertyDescription defaultsTo(PersistentValue value) const;
    PropertyDescription defaultsToNow() const;
    PropertyDescription cascade() const;
};

PropertyDescription attribute(QString name, AttributeType type);
PropertyDescription toOneRelationship(QString name, const EntityDescription& (*destination)(), QString inverse);
PropertyDescription toManyRelationship(QString name, const EntityDescription& (*destination)(), QString inverse);

// An index on several stored properties of one entity, in index order. A
// list query that filters, sorts and reads only these is answered from the
// index alone and never reads the rows, whose long texts may fill pages of
// their own.
struct IndexDescription {
    QString name;
    QStringList properties;
};

// What one model class declares to the store: its name and its properties in
// declaration order (the order is the property index used by the class).
class EntityDescription {
public:
    using Factory = std::shared_ptr<PersistentModel> (*)();

    // `T` needs a constructor taking `PersistentModel::Materializing`, used
    // when a stored row is loaded: it prepares the declared defaults only.
    // Throws PersistenceError when an index names anything but an attribute
    // or a to-one relationship of the entity.
    template <class T>
    static EntityDescription make(
        QString name, std::vector<PropertyDescription> properties, std::vector<IndexDescription> indexes = {})
    {
        return EntityDescription(std::move(name), std::move(properties), std::move(indexes), &materialize<T>);
    }

    const QString& name() const { return m_name; }
    const std::vector<PropertyDescription>& properties() const { return m_properties; }
    const PropertyDescription& property(int index) const { return m_properties[size_t(index)]; }
    int propertyCount() const { return int(m_properties.size()); }
    // -1 when there is no property of that name.
    int propertyIndex(QStringView name) const;
    // The declared default of every property (monostate where none).
    const std::vector<PersistentValue>& defaults() const { return m_defaults; }
    // Date properties whose declared default is "now".
    const std::vector<int>& nowDefaults() const { return m_nowDefaults; }
    // Indexes on several properties (single ones are declared on the property).
    const std::vector<IndexDescription>& indexes() const { return m_indexes; }

    // Relationships, resolved on first use.
    struct Relationship {
        int property = -1;
        int slot = -1;
        const EntityDescription* destination = nullptr;
        int inverse = -1; // property index in `destination`
        bool ownsDestination = false;
    };
    const Relationship& relationship(int property) const;
    const std::vector<Relationship>& relationships() const;
    int relationshipCount() const { return m_relationshipCount; }
    // The relationship slot of a relationship property (-1 for attributes).
    int slotOf(int property) const { return m_slotOfProperty[size_t(property)]; }

    std::shared_ptr<PersistentModel> makeObject() const { return m_factory(); }

private:
    EntityDescription(QString name, std::vector<PropertyDescription> properties,
        std::vector<IndexDescription> indexes, Factory factory);
    void resolve() const;

    template <class T> static std::shared_ptr<PersistentModel> materialize();

    QString m_name;
    std::vector<PropertyDescription> m_properties;
    std::vector<PersistentValue> m_defaults;
    std::vector<int> m_nowDefaults;
    std::vector<IndexDescription> m_indexes;
    Factory m_factory;
    int m_relationshipCount = 0;
    mutable std::once_flag m_resolved;
    mutable std::vector<Relationship> m_relationships;
    std::vector<int> m_slotOfProperty;
};

struct SchemaVersion {
    int majorVersion = 1;
    int minorVersion = 0;
    int patchVersion = 0;
    QString toString() const;
    bool operator==(const SchemaVersion&) const = default;
};

// An insert trigger a file may have whose work over many new rows can be
// done by one statement: a save of many rows runs `overKeys` (bound with the
// lowest and highest new key, ?1 and ?2) once instead of the trigger per row.
// Used only while the file's trigger is exactly `sql`.
struct InsertTriggerSet {
    QString entity;
    QByteArray trigger;
    QByteArray sql;
    QByteArray overKeys;
};

// The entities a container stores, in order, and the schema's version.
class Schema {
public:
    // Throws PersistenceError when a relationship names an entity outside the
    // list or an inverse that does not point back.
    Schema(std::vector<const EntityDescription*> entities, SchemaVersion version,
        std::vector<InsertTriggerSet> insertTriggerSets = {});

    const std::vector<const EntityDescription*>& entities() const { return m_entities; }
    SchemaVersion version() const { return m_version; }
    const std::vector<InsertTriggerSet>& insertTriggerSets() const { return m_insertTriggerSets; }
    // -1 when the entity is not in this schema.
    int indexOf(const EntityDescription& entity) const;

private:
    std::vector<const EntityDescription*> m_entities;
    SchemaVersion m_version;
    std::vector<InsertTriggerSet> m_insertTriggerSets;
};

template <class T> std::shared_ptr<PersistentModel> EntityDescription::materialize()
{
    return std::make_shared<T>(T::materializing);
}

} // namespace corvane
