/*
 * Turns declared properties into checked entity and schema descriptions. The free functions make a
 * property, the modifiers return altered copies of it, and the entity constructor checks indexes,
 * collects defaults and numbers the relationships. Links between entities are resolved later, on
 * the first call that asks for relationships, because checking them needs both ends to exist. The
 * schema constructor makes that call for the entities it is given, so a badly declared inverse
 * throws there at the latest.
 */
#include "platform/persistence/Schema.h"

#include "platform/persistence/PersistenceError.h"

namespace corvane {

// Like the other modifiers, works on a copy, so calls can be chained and a description used as a
// base for several properties stays unchanged.
PropertyDescription PropertyDescription::optional() const
{
    PropertyDescription copy = *this;
    copy.isOptional = true;
    return copy;
}

PropertyDescription PropertyDescription::unique() const
{
    PropertyDescription copy = *this;
    copy.isUnique = true;
    return copy;
}

PropertyDescription PropertyDescription::indexed() const
{
    PropertyDescription copy = *this;
    copy.isIndexed = true;
    return copy;
}

PropertyDescription PropertyDescription::defaultsTo(PersistentValue value) const
{
    PropertyDescription copy = *this;
    copy.defaultValue = std::move(value);
    return copy;
}

// Leaves defaultValue at monostate. The entity constructor lists such a property in m_nowDefaults,
// and whoever creates an object has to fill in the time from that list.
PropertyDescription PropertyDescription::defaultsToNow() const
{
    PropertyDescription copy = *this;
    copy.defaultIsNow = true;
    return copy;
}

PropertyDescription PropertyDescription::cascade() const
{
    PropertyDescription copy = *this;
    copy.deleteRule = DeleteRule::Cascade;
    return copy;
}

PropertyDescription attribute(QString name, AttributeType type)
{
    PropertyDescription p;
    p.name = std::move(name);
    p.kind = PropertyDescription::Kind::Attribute;
    p.type = type;
    return p;
}

PropertyDescription toOneRelationship(QString name, const EntityDescription& (*destination)(), QString inverse)
{
    PropertyDescription p;
    p.name = std::move(name);
    p.kind = PropertyDescription::Kind::ToOne;
    p.isOptional = true;
    p.destination = destination;
    p.inverseName = std::move(inverse);
    return p;
}

PropertyDescription toManyRelationship(QString name, const EntityDescription& (*destination)(), QString inverse)
{
    PropertyDescription p = toOneRelationship(std::move(name), destination, std::move(inverse));
    p.kind = PropertyDescription::Kind::ToMany;
    // Undoes the optional flag that toOneRelationship sets.
    p.isOptional = false;
    return p;
}

EntityDescription::EntityDescription(QString name, std::vector<PropertyDescription> properties,
    std::vector<IndexDescription> indexes, Factory factory)
    : m_name(std::move(name))
    , m_properties(std::move(properties))
    , m_indexes(std::move(indexes))
    , m_factory(factory)
{
    // The lookups below read m_properties, which the initializer list has filled by now. Only this
    // entity's own properties are consulted; no destination is called yet, so entities that refer
    // to each other can be built one after the other.
    for (const IndexDescription& index : m_indexes) {
        if (index.name.isEmpty() || index.properties.isEmpty())
            PersistenceError::throwMisuse(QStringLiteral("An index of %1 needs a name and properties").arg(m_name));
        for (const QString& property : index.properties) {
            const int i = propertyIndex(property);
            if (i < 0 || m_properties[size_t(i)].kind == PropertyDescription::Kind::ToMany)
                PersistenceError::throwMisuse(QStringLiteral("The index %1 of %2 names %3, which has no column")
                                  .arg(index.name, m_name, property));
        }
    }
    // Dirty tracking keeps one bit per property.
    Q_ASSERT(m_properties.size() <= 64);
    m_defaults.reserve(m_properties.size());
    // Slots number the relationships alone, in declaration order. For an attribute, a to-one,
    // another attribute and a to-many, the slots are -1, 0, -1, 1 and m_relationshipCount ends at
    // 2.
    m_slotOfProperty.assign(m_properties.size(), -1);
    for (size_t i = 0; i < m_properties.size(); ++i) {
        m_defaults.push_back(m_properties[i].defaultValue);
        if (m_properties[i].defaultIsNow)
            m_nowDefaults.push_back(int(i));
        if (m_properties[i].isRelationship())
            m_slotOfProperty[i] = m_relationshipCount++;
    }
}

int EntityDescription::propertyIndex(QStringView name) const
{
    for (size_t i = 0; i < m_properties.size(); ++i) {
        if (m_properties[i].name == name)
            return int(i);
    }
    return -1;
}

// The property must be a relationship: an attribute has slot -1, which is no index into
// m_relationships.
const EntityDescription::Relationship& EntityDescription::relationship(int property) const
{
    resolve();
    return m_relationships[size_t(m_slotOfProperty[size_t(property)])];
}

const std::vector<EntityDescription::Relationship>& EntityDescription::relationships() const
{
    resolve();
    return m_relationships;
}

// Safe to call from several threads at once: call_once lets one do the work while the others wait.
// If a check throws, the flag stays unset and the next call tries again.
void EntityDescription::resolve() const
{
    std::call_once(m_resolved, [this] {
        // Filled apart and moved into the member at the end, so a throw halfway leaves
        // m_relationships empty, not partly built.
        std::vector<Relationship> resolved;
        for (size_t i = 0; i < m_properties.size(); ++i) {
            const PropertyDescription& p = m_properties[i];
            if (!p.isRelationship())
                continue;
            Relationship r;
            r.property = int(i);
            r.slot = m_slotOfProperty[i];
            r.destination = &p.destination();
            // Asks the destination only for names and properties, never for its resolved
            // relationships. Resolving there would come back to this entity while its call_once is
            // still running.
            r.inverse = r.destination->propertyIndex(p.inverseName);
            const QString where = m_name + QLatin1Char('.') + p.name;
            if (r.inverse < 0)
                PersistenceError::throwMisuse(where + QStringLiteral(" names a missing inverse"));
            const PropertyDescription& inverse = r.destination->property(r.inverse);
            // The inverse has to name this property and lead to this very description, compared by
            // address. With A.b naming B.a as its inverse, B.a must name b and its destination
            // must be A.
            if (!inverse.isRelationship() || inverse.inverseName != p.name || &inverse.destination() != this)
                PersistenceError::throwMisuse(where + QStringLiteral(" and its inverse do not point at each other"));
            if (p.kind == PropertyDescription::Kind::ToMany && inverse.kind == PropertyDescription::Kind::ToMany)
                PersistenceError::throwMisuse(where + QStringLiteral(": many-to-many relationships are not supported"));
            // Objects hold each other strongly only along one direction: the
            // to-many side, else the side that cascades, else the first by name.
            if (p.kind == PropertyDescription::Kind::ToMany)
                r.ownsDestination = true;
            else if (inverse.kind == PropertyDescription::Kind::ToMany)
                r.ownsDestination = false;
            else if ((p.deleteRule == DeleteRule::Cascade) != (inverse.deleteRule == DeleteRule::Cascade))
                r.ownsDestination = p.deleteRule == DeleteRule::Cascade;
            else
                r.ownsDestination
                    = std::make_pair(m_name, p.name) < std::make_pair(r.destination->name(), inverse.name);
            // Pushed in property order, the same order in which slots were given out, so an
            // entry's position equals its slot. relationship() indexes by slot and depends on
            // this.
            resolved.push_back(r);
        }
        m_relationships = std::move(resolved);
    });
}

QString SchemaVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(majorVersion).arg(minorVersion).arg(patchVersion);
}

Schema::Schema(std::vector<const EntityDescription*> entities, SchemaVersion version,
    std::vector<InsertTriggerSet> insertTriggerSets)
    : m_entities(std::move(entities))
    , m_version(version)
    , m_insertTriggerSets(std::move(insertTriggerSets))
{
    // Asking for the relationships resolves each entity here, so mistakes in the links throw while
    // the schema is built.
    for (const EntityDescription* entity : m_entities) {
        for (const auto& r : entity->relationships()) {
            if (indexOf(*r.destination) < 0)
                PersistenceError::throwMisuse(entity->name() + QLatin1Char('.') + entity->property(r.property).name
                    + QStringLiteral(" points at an entity outside the schema"));
        }
    }
}

// Matches by address, not by name: another description with the same name is not found.
int Schema::indexOf(const EntityDescription& entity) const
{
    for (size_t i = 0; i < m_entities.size(); ++i) {
        if (m_entities[i] == &entity)
            return int(i);
    }
    return -1;
}

} // namespace corvane
