#pragma once

#include "platform/persistence/Predicate.h"
#include "platform/persistence/StoreLayout.h"

namespace corvane::detail {

// A predicate checked against one entity: names resolved to property
// indices and values converted to each attribute's type.
struct ResolvedPredicate {
    enum class Kind { True, False, And, Or, Not, Compare, IsNull, IsNotNull, In, Contains, KeyIn };
    Kind kind = Kind::True;
    std::vector<ResolvedPredicate> operands;
    int property = -1;
    bool isRelationship = false;
    Comparison comparison = Comparison::Equal;
    std::vector<PersistentValue> values; // attribute values, or Int64 keys for a relationship
    // A long "in" list, ordered once: testing objects in memory against it
    // is then a binary search, not a pass over the list per object.
    std::vector<PersistentValue> sortedValues;
    std::vector<const PersistentModel*> objects; // relationship targets
    QString needle;
    std::vector<qint64> keys; // KeyIn, ordered
};

struct SqlBinding {
    PersistentValue value;
    AttributeType type;
};

// Throws PersistenceError for unknown properties and mistyped values.
ResolvedPredicate resolvePredicate(const Predicate& predicate, const EntityDescription& entity);
// Appends the condition to `sql` and its values to `bindings`.
void appendSql(
    const ResolvedPredicate& predicate, const EntityLayout& layout, QByteArray& sql, std::vector<SqlBinding>& bindings);
// The same condition on an object in memory.
bool evaluate(const ResolvedPredicate& predicate, const PersistentModel& object);

// Orders two present values of one attribute type as SQLite does.
int compareValues(const PersistentValue& a, const PersistentValue& b);
// Case-insensitive containment used for non-ASCII needles, in SQL and in memory.
bool containsCaseInsensitive(QStringView haystack, QStringView needle);

} // namespace corvane::detail
