/*
 * Builds immutable condition trees, binds them to one entity's schema, and runs the bound form
 * either as SQL with bound values or directly against a record in memory. `Where` and the
 * operators produce nodes that still hold property names; nothing is checked at that point.
 * `resolvePredicate` turns names into indexes, checks value types and throws on misuse, and
 * `appendSql` and `evaluate` then rely on the shape it guarantees. Both are meant to give the same
 * answer, so a change to null handling, text folding or ordering on one side needs its counterpart
 * on the other.
 */
#include "platform/persistence/Predicate.h"

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/PredicateSql.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// The node becomes const once wrapped, which lets many predicates share one subtree: combining
// predicates copies pointers, not trees.
Predicate makeNode(Predicate::Node node) { return Predicate(std::make_shared<const Predicate::Node>(std::move(node))); }

} // namespace

// Leaves the node pointer null, which is how "matches everything" is represented; no node kind
// exists for it.
Predicate::Predicate() = default;

Predicate Predicate::none()
{
    Node n;
    n.kind = Node::Kind::False;
    return makeNode(std::move(n));
}

// Keys are kept as given, duplicates included; sorting and deduplication wait until
// `resolvePredicate`.
Predicate Predicate::storedKeyIn(std::vector<qint64> keys)
{
    Node n;
    n.kind = Node::Kind::KeyIn;
    n.keys = std::move(keys);
    return makeNode(std::move(n));
}

// Match-everything is the neutral element here, so a filter can start as `Predicate()` and take on
// conditions one by one without an extra node. Chains nest to the left: `a && b && c` becomes
// And(And(a, b), c).
Predicate operator&&(const Predicate& a, const Predicate& b)
{
    if (a.matchesAll())
        return b;
    if (b.matchesAll())
        return a;
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::And;
    n.operands = { a, b };
    return makeNode(std::move(n));
}

// Match-everything absorbs the other side. A chain of alternatives built up in a loop therefore
// has to start from `none()`; started from `Predicate()` it would stay match-everything.
Predicate operator||(const Predicate& a, const Predicate& b)
{
    if (a.matchesAll() || b.matchesAll())
        return Predicate::all();
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::Or;
    n.operands = { a, b };
    return makeNode(std::move(n));
}

Predicate operator!(const Predicate& p)
{
    if (p.matchesAll())
        return Predicate::none();
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::Not;
    n.operands = { p };
    return makeNode(std::move(n));
}

// Stores exactly one value, which `resolvePredicate` reads with `front()`. A null value is allowed
// and becomes a null test there.
Predicate Where::compare(Comparison comparison, const PredicateValue& value) const
{
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::Compare;
    n.key = m_key;
    n.comparison = comparison;
    n.values = { value };
    return makeNode(std::move(n));
}

Predicate Where::isNull() const
{
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::IsNull;
    n.key = m_key;
    return makeNode(std::move(n));
}

Predicate Where::isNotNull() const
{
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::IsNotNull;
    n.key = m_key;
    return makeNode(std::move(n));
}

Predicate Where::in(std::vector<PredicateValue> values) const
{
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::In;
    n.key = m_key;
    n.values = std::move(values);
    return makeNode(std::move(n));
}

Predicate Where::contains(const QString& needle) const
{
    Predicate::Node n;
    n.kind = Predicate::Node::Kind::Contains;
    n.key = m_key;
    n.needle = needle;
    return makeNode(std::move(n));
}

// The resolved form is compiled by the store; it needs the records' internals.
struct ModelAccess {
    // Reads the raw stored value, without the fallback to declared defaults that the typed getter
    // `value<T>` applies, so an unset attribute counts as absent.
    static const PersistentValue& value(const PersistentModel& m, int property) { return m.m_values[size_t(property)]; }
    // Whether the to-one `property` of `m` points at `target` (null: at nothing),
    // judged from memory only.
    static bool pointsAt(const PersistentModel& m, int property, const PersistentModel* target)
    {
        // `m_slots` is indexed by relationship slot, not by property index, so `property` has to
        // be a relationship.
        const auto& slot = m.m_slots[size_t(m.entity().slotOf(property))];
        // When the related object is known, identity decides; this also works for targets that
        // have no primary key yet.
        if (auto current = m.slotTarget(slot))
            return current.get() == target;
        // No object was found. If a target had been set, or no key is stored, the slot counts as
        // empty and matches only null; the stored key is not consulted in the first case.
        if (slot.hasTarget || slot.storedKey == 0)
            return target == nullptr;
        // Only the key of the related row is known, so keys are compared: a slot with stored key 7
        // matches a target whose primary key is 7. A null target fails, because the slot does
        // point at a row, and an unsaved target's key 0 cannot equal the nonzero stored key.
        return target && target->m_primaryKey == slot.storedKey;
    }
    static qint64 primaryKey(const PersistentModel& m) { return m.m_primaryKey; }
};

namespace detail {

namespace {

// The result must hold the variant alternative that belongs to the property's type, since
// `compareValues` looks at the alternative before the content: an integer 3 and a double 3.0 would
// never be equal.
PersistentValue convert(const PredicateValue& v, const PropertyDescription& p, const EntityDescription& entity)
{
    const PersistentValue& value = v.value();
    bool ok = false;
    switch (p.type) {
    case AttributeType::Uuid:
        ok = std::holds_alternative<QUuid>(value);
        break;
    case AttributeType::String:
        ok = std::holds_alternative<QString>(value);
        break;
    case AttributeType::Bytes:
        ok = std::holds_alternative<QByteArray>(value);
        break;
    case AttributeType::Date:
        // An invalid date names no instant to compare by, so it is refused like a value of the
        // wrong type.
        ok = std::holds_alternative<QDateTime>(value) && std::get<QDateTime>(value).isValid();
        break;
    case AttributeType::Bool:
        ok = std::holds_alternative<bool>(value);
        break;
    case AttributeType::Int64:
        ok = std::holds_alternative<qint64>(value);
        break;
    case AttributeType::Double:
        // The one conversion allowed: an integer literal against a Double attribute, as in `>= 3`,
        // becomes 3.0. The reverse, 3.0 against an Int64 attribute, throws.
        if (const auto* i = std::get_if<qint64>(&value))
            return double(*i);
        ok = std::holds_alternative<double>(value);
        break;
    case AttributeType::StringList:
        ok = std::holds_alternative<QStringList>(value);
        break;
    }
    if (!ok || v.isObject())
        PersistenceError::throwMisuse(
            QStringLiteral("A predicate compares %1.%2 with a value of another type").arg(entity.name(), p.name));
    return value;
}

// Picks the text matching rule. `appendSql` and `evaluate` both ask this about the needle, so they
// choose the same rule for the same predicate.
bool isAscii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool containsAsciiCaseInsensitive(QStringView haystack, QStringView needle)
{
    // Exactly what SQLite's LIKE does for an ASCII pattern: only ASCII letters fold.
    auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const qsizetype n = needle.size();
    // Agrees with the SQL side, where an empty needle gives the pattern `%%`, which matches any
    // text that is not null.
    if (n == 0)
        return true;
    // The sizes are signed, so a haystack shorter than the needle simply skips the loop.
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        qsizetype j = 0;
        while (j < n && fold(haystack[i + j].unicode()) == fold(needle[j].unicode()))
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

// Escapes the wildcards and the escape character itself, so the needle is matched literally:
// `50%_a` becomes `%50\%\_a%`. The backslash has to be the character named in the ESCAPE clause of
// `appendSql`.
QString likePattern(const QString& needle)
{
    QString out;
    out.reserve(needle.size() + 2);
    out += QLatin1Char('%');
    for (QChar c : needle) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('%');
    return out;
}

// Text in code-point order, as SQLite compares UTF-8.
int compareCodePoints(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates stand for code points above every other UTF-16 unit.
        auto weight = [](char16_t c) {
            // Surrogates move up to 0xF800-0xFFFF and the units 0xE000-0xFFFF move down to
            // 0xD800-0xF7FF, each group keeping its inner order. For example, U+FF5E weighs 0xF75E
            // and U+1F600, whose first unit is 0xD83D, weighs 0xF83D, so the former sorts first,
            // although its raw unit is larger.
            return c >= 0xD800 && c < 0xE000 ? int(c) + 0x2000 : (c >= 0xE000 ? int(c) - 0x800 : int(c));
        };
        return weight(x) < weight(y) ? -1 : 1;
    }
    // One text is a prefix of the other, or they are equal; the shorter sorts first.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// `memcmp` compares bytes as unsigned, and on a common prefix the shorter sequence sorts first,
// which is also how SQLite orders blobs.
int compareBytes(const char* a, qsizetype na, const char* b, qsizetype nb)
{
    const int c = std::memcmp(a, b, size_t(std::min(na, nb)));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

template <class T> int three(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

// Three-way order used for comparisons, for sorting "in" lists and for searching them. Values of
// different alternatives order by variant index, and the case numbers below are those indexes, so
// reordering the alternatives of `PersistentValue` requires changing this switch too.
int compareValues(const PersistentValue& a, const PersistentValue& b)
{
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    switch (a.index()) {
    case 0:
        return 0;
    case 1:
        return three(std::get<bool>(a), std::get<bool>(b));
    case 2:
        return three(std::get<qint64>(a), std::get<qint64>(b));
    case 3:
        return three(std::get<double>(a), std::get<double>(b));
    case 4:
        return compareCodePoints(std::get<QString>(a), std::get<QString>(b));
    case 5: {
        const auto& x = std::get<QByteArray>(a);
        const auto& y = std::get<QByteArray>(b);
        return compareBytes(x.constData(), x.size(), y.constData(), y.size());
    }
    case 6: {
        uchar x[16];
        uchar y[16];
        // Compares the 16 bytes that `uuidBytes` writes, not with QUuid's own ordering, which
        // looks at the variant field first.
        sqlite::uuidBytes(std::get<QUuid>(a), x);
        sqlite::uuidBytes(std::get<QUuid>(b), y);
        return compareBytes(reinterpret_cast<const char*>(x), 16, reinterpret_cast<const char*>(y), 16);
    }
    case 7:
        // Compares instants to the millisecond, so the same moment expressed in two time zones is
        // equal.
        return three(std::get<QDateTime>(a).toMSecsSinceEpoch(), std::get<QDateTime>(b).toMSecsSinceEpoch());
    case 8: {
        // Lists are ordered by their encoded bytes, not element by element; both sides are encoded
        // again on each call.
        const QByteArray x = sqlite::encodeStringList(std::get<QStringList>(a));
        const QByteArray y = sqlite::encodeStringList(std::get<QStringList>(b));
        return compareBytes(x.constData(), x.size(), y.constData(), y.size());
    }
    }
    return 0;
}

// Used for needles with non-ASCII characters. Qt folds case across Unicode here, so `É` finds `é`,
// which the ASCII-only rule would not.
bool containsCaseInsensitive(QStringView haystack, QStringView needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

// Checks the whole tree before anything runs: operands are resolved recursively, so a wrong name
// in one branch of an Or throws even if the other branch would have matched.
ResolvedPredicate resolvePredicate(const Predicate& predicate, const EntityDescription& entity)
{
    using Kind = Predicate::Node::Kind;
    ResolvedPredicate r;
    const Predicate::Node* node = predicate.node();
    // Match-everything has no node, so a default-constructed `ResolvedPredicate` has to mean True.
    if (!node)
        return r;
    switch (node->kind) {
    case Kind::False:
        r.kind = ResolvedPredicate::Kind::False;
        return r;
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
        r.kind = node->kind == Kind::And ? ResolvedPredicate::Kind::And
            : node->kind == Kind::Or     ? ResolvedPredicate::Kind::Or
                                         : ResolvedPredicate::Kind::Not;
        for (const Predicate& operand : node->operands)
            r.operands.push_back(resolvePredicate(operand, entity));
        return r;
    case Kind::KeyIn:
        r.kind = ResolvedPredicate::Kind::KeyIn;
        r.keys = node->keys;
        // `evaluate` searches the keys with `binary_search`, and `unique` removes only adjacent
        // duplicates, so the sort comes first: 5, 2, 5 becomes 2, 5.
        std::sort(r.keys.begin(), r.keys.end());
        r.keys.erase(std::unique(r.keys.begin(), r.keys.end()), r.keys.end());
        return r;
    default:
        break;
    }

    r.property = entity.propertyIndex(node->key);
    // The lookup after this check indexes by `r.property`, so it depends on `throwMisuse` not
    // returning.
    if (r.property < 0)
        PersistenceError::throwMisuse(QStringLiteral("%1 has no property \"%2\"").arg(entity.name(), node->key));
    const PropertyDescription& p = entity.property(r.property);
    if (p.kind == PropertyDescription::Kind::ToMany)
        PersistenceError::throwMisuse(
            QStringLiteral("A predicate cannot test the to-many %1.%2").arg(entity.name(), p.name));
    r.isRelationship = p.kind == PropertyDescription::Kind::ToOne;

    switch (node->kind) {
    case Kind::IsNull:
        r.kind = ResolvedPredicate::Kind::IsNull;
        return r;
    case Kind::IsNotNull:
        r.kind = ResolvedPredicate::Kind::IsNotNull;
        return r;
    case Kind::Contains:
        if (r.isRelationship || p.type != AttributeType::String)
            PersistenceError::throwMisuse(
                QStringLiteral("\"contains\" needs a text attribute, not %1.%2").arg(entity.name(), p.name));
        r.kind = ResolvedPredicate::Kind::Contains;
        r.needle = node->needle;
        return r;
    case Kind::Compare: {
        const PredicateValue& v = node->values.front();
        // Handled before the relationship and type checks, so null can be compared with attributes
        // and to-one relationships alike. A null object pointer counts as null too.
        if (v.isNull()) {
            // Only equality means something against null; an order never holds.
            if (node->comparison == Comparison::Equal)
                r.kind = ResolvedPredicate::Kind::IsNull;
            else if (node->comparison == Comparison::NotEqual)
                r.kind = ResolvedPredicate::Kind::IsNotNull;
            else
                r.kind = ResolvedPredicate::Kind::False;
            return r;
        }
        r.kind = ResolvedPredicate::Kind::Compare;
        r.comparison = node->comparison;
        if (r.isRelationship) {
            if (!v.isObject() || (r.comparison != Comparison::Equal && r.comparison != Comparison::NotEqual))
                PersistenceError::throwMisuse(QStringLiteral("%1.%2 can only be compared for equality with an object")
                                                  .arg(entity.name(), p.name));
            // Entities are compared by address, which requires one shared `EntityDescription`
            // instance per entity.
            if (&v.object()->entity() != &p.destination())
                PersistenceError::throwMisuse(
                    QStringLiteral("%1.%2 is compared with an object of another entity").arg(entity.name(), p.name));
            // Stores a plain pointer. The predicate's node holds the shared owner, so the resolved
            // form must not be used after the predicate is gone unless something else keeps the
            // object alive.
            r.objects.push_back(v.object().get());
            return r;
        }
        r.values.push_back(convert(v, p, entity));
        return r;
    }
    case Kind::In:
        if (r.isRelationship)
            PersistenceError::throwMisuse(
                QStringLiteral("\"in\" cannot test the relationship %1.%2").arg(entity.name(), p.name));
        r.kind = ResolvedPredicate::Kind::In;
        for (const PredicateValue& v : node->values) {
            // Nulls are dropped, so "in" never selects an absent value: a list of null and 3
            // behaves as just 3, and a list of nulls alone matches nothing.
            if (!v.isNull())
                r.values.push_back(convert(v, p, entity));
        }
        // Up to 16 values, `evaluate` scans the list; from 17 on it searches this sorted copy,
        // with about five comparisons instead of 17. The ordering used here and in that search
        // must stay identical. `values` keeps the given order for the SQL.
        if (r.values.size() > 16) {
            r.sortedValues = r.values;
            std::sort(r.sortedValues.begin(), r.sortedValues.end(),
                [](const PersistentValue& a, const PersistentValue& b) { return compareValues(a, b) < 0; });
        }
        return r;
    default:
        break;
    }
    return r;
}

// Appends one expression to `sql` and its values to `bindings`. Each `?` is written in the same
// left-to-right order as its binding is pushed, and that order is all that ties them together.
void appendSql(
    const ResolvedPredicate& r, const EntityLayout& layout, QByteArray& sql, std::vector<SqlBinding>& bindings)
{
    using Kind = ResolvedPredicate::Kind;
    switch (r.kind) {
    case Kind::True:
        sql += '1';
        return;
    case Kind::False:
        sql += '0';
        return;
    case Kind::And:
    case Kind::Or:
        // The parentheses keep an Or inside an And grouped as the tree has it, since AND binds
        // tighter in SQL.
        sql += '(';
        for (size_t i = 0; i < r.operands.size(); ++i) {
            if (i > 0)
                sql += r.kind == Kind::And ? " AND " : " OR ";
            appendSql(r.operands[i], layout, sql, bindings);
        }
        sql += ')';
        return;
    case Kind::Not:
        sql += "NOT (";
        appendSql(r.operands.front(), layout, sql, bindings);
        sql += ')';
        return;
    case Kind::KeyIn:
        if (r.keys.empty()) {
            sql += '0';
            return;
        }
        sql += "Z_PK IN (";
        for (size_t i = 0; i < r.keys.size(); ++i) {
            sql += i > 0 ? ", ?" : "?";
            bindings.push_back({ r.keys[i], AttributeType::Int64 });
        }
        sql += ')';
        return;
    default:
        break;
    }

    // A column the file lacks reads as NULL everywhere.
    const QByteArray column = layout.hasColumn(r.property) ? layout.columns[size_t(r.property)] : QByteArray("NULL");
    const AttributeType type = layout.entity->property(r.property).type;
    switch (r.kind) {
    case Kind::IsNull:
        sql += column + " IS NULL";
        return;
    case Kind::IsNotNull:
        sql += column + " IS NOT NULL";
        return;
    case Kind::Contains:
        if (isAscii(r.needle)) {
            // LIKE folds only ASCII letters, so just ASCII needles take this path. The null test
            // turns the NULL that LIKE yields for an absent value into 0.
            sql += '(' + column + " IS NOT NULL AND " + column + " LIKE ? ESCAPE '\\')";
            bindings.push_back({ likePattern(r.needle), AttributeType::String });
        } else {
            sql += "corvane_contains(" + column + ", ?)";
            bindings.push_back({ r.needle, AttributeType::String });
        }
        return;
    case Kind::In:
        if (r.values.empty()) {
            sql += '0';
            return;
        }
        // Without the null test, an absent value would make IN yield NULL, and a surrounding NOT
        // would keep it NULL and lose the row; with it, NOT gives 1, as `evaluate` does.
        sql += '(' + column + " IS NOT NULL AND " + column + " IN (";
        for (size_t i = 0; i < r.values.size(); ++i) {
            sql += i > 0 ? ", ?" : "?";
            bindings.push_back({ r.values[i], type });
        }
        sql += "))";
        return;
    case Kind::Compare:
        break;
    default:
        return;
    }

    if (r.isRelationship) {
        const qint64 key = r.objects.front() ? ModelAccess::primaryKey(*r.objects.front()) : 0;
        if (key == 0) {
            // No row can point at an object that was never saved.
            sql += r.comparison == Comparison::Equal ? '0' : '1';
            return;
        }
        // IS and IS NOT yield 0 or 1 even for NULL, so a row that points at nothing satisfies "not
        // equal to this object".
        sql += column + (r.comparison == Comparison::Equal ? " IS ?" : " IS NOT ?");
        bindings.push_back({ key, AttributeType::Int64 });
        return;
    }
    switch (r.comparison) {
    case Comparison::Equal:
        sql += column + " IS ?";
        break;
    case Comparison::NotEqual:
        sql += column + " IS NOT ?";
        break;
    default: {
        const char* op = r.comparison == Comparison::Less ? " < ?"
            : r.comparison == Comparison::LessOrEqual     ? " <= ?"
            : r.comparison == Comparison::Greater         ? " > ?"
                                                          : " >= ?";
        // An ordering against NULL yields NULL, so the guard makes it 0. For an absent value, `NOT
        // (x < 5)` then gives 1 and the row is kept, in line with the in-memory result.
        sql += '(' + column + " IS NOT NULL AND " + column + op + ')';
        break;
    }
    }
    // Each branch above wrote exactly one `?`, so a single binding serves them all.
    bindings.push_back({ r.values.front(), type });
}

// Judges the object by its current in-memory values, unsaved changes included, and stops at the
// first operand that settles an And or Or.
bool evaluate(const ResolvedPredicate& r, const PersistentModel& object)
{
    using Kind = ResolvedPredicate::Kind;
    switch (r.kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const auto& o : r.operands) {
            if (!evaluate(o, object))
                return false;
        }
        return true;
    case Kind::Or:
        for (const auto& o : r.operands) {
            if (evaluate(o, object))
                return true;
        }
        return false;
    case Kind::Not:
        return !evaluate(r.operands.front(), object);
    case Kind::KeyIn: {
        const qint64 key = ModelAccess::primaryKey(object);
        // An unsaved object has key 0 and must not match, even if the list contains 0.
        return key != 0 && std::binary_search(r.keys.begin(), r.keys.end(), key);
    }
    default:
        break;
    }

    // Relationships live in slots rather than in the attribute values, so they are settled before
    // the value is read below.
    if (r.isRelationship) {
        switch (r.kind) {
        case Kind::IsNull:
            return ModelAccess::pointsAt(object, r.property, nullptr);
        case Kind::IsNotNull:
            return !ModelAccess::pointsAt(object, r.property, nullptr);
        case Kind::Compare: {
            const bool same = ModelAccess::pointsAt(object, r.property, r.objects.front());
            return r.comparison == Comparison::Equal ? same : !same;
        }
        default:
            return false;
        }
    }

    const PersistentValue& value = ModelAccess::value(object, r.property);
    const bool absent = std::holds_alternative<std::monostate>(value);
    switch (r.kind) {
    case Kind::IsNull:
        return absent;
    case Kind::IsNotNull:
        return !absent;
    case Kind::Contains: {
        if (absent)
            return false;
        // `resolvePredicate` admits only text attributes for "contains", so a value that is
        // present is expected to hold a QString.
        const QString& text = std::get<QString>(value);
        return isAscii(r.needle) ? containsAsciiCaseInsensitive(text, r.needle)
                                 : containsCaseInsensitive(text, r.needle);
    }
    case Kind::In:
        if (absent)
            return false;
        if (!r.sortedValues.empty())
            return std::binary_search(r.sortedValues.begin(), r.sortedValues.end(), value,
                [](const PersistentValue& a, const PersistentValue& b) { return compareValues(a, b) < 0; });
        for (const auto& v : r.values) {
            if (compareValues(value, v) == 0)
                return true;
        }
        return false;
    case Kind::Compare: {
        // Must come before `compareValues`, which ranks an absent value below all others and would
        // make it satisfy `< 5`. Only "not equal" holds for it, matching IS NOT in the SQL.
        if (absent)
            return r.comparison == Comparison::NotEqual;
        const int c = compareValues(value, r.values.front());
        switch (r.comparison) {
        case Comparison::Equal:
            return c == 0;
        case Comparison::NotEqual:
            return c != 0;
        case Comparison::Less:
            return c < 0;
        case Comparison::LessOrEqual:
            return c <= 0;
        case Comparison::Greater:
            return c > 0;
        case Comparison::GreaterOrEqual:
            return c >= 0;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace detail
} // namespace corvane
