#pragma once

#include "platform/persistence/Schema.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace corvane {

// A value a predicate compares with: an attribute value, a related object
// (for to-one relationships) or null.
class PredicateValue {
public:
    PredicateValue(std::nullptr_t) { }
    PredicateValue(bool v)
        : m_value(v)
    {
    }
    PredicateValue(int v)
        : m_value(qint64(v))
    {
    }
    PredicateValue(qint64 v)
        : m_value(v)
    {
    }
    PredicateValue(double v)
        : m_value(v)
    {
    }
    PredicateValue(const QString& v)
        : m_value(v)
    {
    }
    PredicateValue(const char* v)
        : m_value(QString::fromUtf8(v))
    {
    }
    PredicateValue(const QByteArray& v)
        : m_value(v)
    {
    }
    PredicateValue(const QUuid& v)
        : m_value(v)
    {
    }
    PredicateValue(const QDateTime& v)
        : m_value(v)
    {
    }
    PredicateValue(const QStringList& v)
        : m_value(v)
    {
    }
    PredicateValue(PersistentValue v)
        : m_value(std::move(v))
    {
    }
    template <class T> PredicateValue(const std::optional<T>& v)
    {
        if (v)
            m_value = *v;
    }
    template <class T>
    PredicateValue(const std::shared_ptr<T>& object)
        : m_object(object)
        , m_isObject(true)
    {
    }

    const PersistentValue& value() const { return m_value; }
    const std::shared_ptr<const PersistentModel>& object() const { return m_object; }
    bool isObject() const { return m_isObject; }
    bool isNull() const { return !m_isObject ? std::holds_alternative<std::monostate>(m_value) : !m_object; }

private:
    PersistentValue m_value;
    std::shared_ptr<const PersistentModel> m_object;
    bool m_isObject = false;
};

// A condition on the attributes of one entity, compiled to SQL with bound
// values (never pasted text) and also evaluated in memory against unsaved
// objects, with the same two-valued logic: a comparison with an absent value
// is false, except "not equal", which an absent value satisfies.
//
//   Where("deletedAt").isNull() && Where("title").contains(text)
//   Where("sortOrder") >= 3 || !Where("isFavorite").isEqual(true)
//   Where("note") == note            // to-one relationship
//
// Property names are checked when the fetch runs; a wrong name or a value of
// the wrong type throws PersistenceError.
class Predicate {
public:
    // Matches everything.
    Predicate();
    static Predicate all() { return {}; }
    static Predicate none();
    // The stored rows with these keys (a `PersistentIdentifier`'s
    // `primaryKey`), found through the table itself rather than an index of
    // one of its attributes; an object never saved matches none.
    static Predicate storedKeyIn(std::vector<qint64> keys);

    bool matchesAll() const { return !m_node; }

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& p);

    struct Node;
    const Node* node() const { return m_node.get(); }
    explicit Predicate(std::shared_ptr<const Node> node)
        : m_node(std::move(node))
    {
    }

private:
    std::shared_ptr<const Node> m_node;
};

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

struct Predicate::Node {
    enum class Kind { False, And, Or, Not, Compare, IsNull, IsNotNull, In, Contains, KeyIn };
    Kind kind = Kind::False;
    std::vector<Predicate> operands; // And, Or, Not
    std::vector<qint64> keys; // KeyIn
    QString key;
    Comparison comparison = Comparison::Equal;
    std::vector<PredicateValue> values; // Compare: one; In: the list
    QString needle; // Contains
};

// Starts a condition on one property.
class Where {
public:
    explicit Where(QString key)
        : m_key(std::move(key))
    {
    }

    Predicate operator==(const PredicateValue& v) const { return compare(Comparison::Equal, v); }
    Predicate operator!=(const PredicateValue& v) const { return compare(Comparison::NotEqual, v); }
    Predicate operator<(const PredicateValue& v) const { return compare(Comparison::Less, v); }
    Predicate operator<=(const PredicateValue& v) const { return compare(Comparison::LessOrEqual, v); }
    Predicate operator>(const PredicateValue& v) const { return compare(Comparison::Greater, v); }
    Predicate operator>=(const PredicateValue& v) const { return compare(Comparison::GreaterOrEqual, v); }
    Predicate isEqual(const PredicateValue& v) const { return compare(Comparison::Equal, v); }

    Predicate isNull() const;
    Predicate isNotNull() const;
    // Equal to one of `values`; an empty list matches nothing.
    Predicate in(std::vector<PredicateValue> values) const;
    // Case-insensitive substring of a text attribute; `%`, `_` and `\` in
    // `needle` are plain characters.
    Predicate contains(const QString& needle) const;

    Predicate compare(Comparison comparison, const PredicateValue& value) const;

private:
    QString m_key;
};

} // namespace corvane
