/*
 * Wraps a JSON tree so that callers meet no null and see numbers as doubles. Incoming values pass
 * through normalised, which turns integers into doubles and fails on null; outgoing ones pass
 * through withWholeIntegers, which turns whole doubles back into integers. The factories and
 * accessors wrap and unwrap the tree one level at a time, and the hash walks it recursively.
 */
#include "app/server/generated/AnyJSON.h"

#include "app/server/generated/APICoding.h"

#include <cstdlib>

namespace corvane {

namespace {

// The value with every number as a double; throws at the first null.
JSONValue normalised(const JSONValue& value, const CodingPath& path)
{
    switch (value.type()) {
    case JSONValue::Type::Object: {
        JSONObject out;
        for (const auto& [key, member] : value.toObject())
            out.emplace(key, normalised(member, CodingPath(path, key)));
        return JSONValue(std::move(out));
    }
    case JSONValue::Type::Array: {
        const JSONArray& elements = value.toArray();
        JSONArray out;
        out.reserve(elements.size());
        // The index joins the path, so a null in {"a": [1, null]} is reported at member a, index
        // 1.
        for (size_t i = 0; i < elements.size(); ++i)
            out.push_back(normalised(elements[i], CodingPath(path, qsizetype(i))));
        return JSONValue(std::move(out));
    }
    case JSONValue::Type::String:
    case JSONValue::Type::Bool:
    case JSONValue::Type::Double:
        return value;
    case JSONValue::Type::Int:
        // Beyond 2^53 in magnitude this rounds: 9007199254740993 becomes 9007199254740992.
        return double(value.toInt());
    case JSONValue::Type::Null:
        // Leaves the switch for the throw below, which reports the path of this null.
        break;
    }
    Coding::dataCorrupted(path, QStringLiteral("Invalid JSON value."));
}

// The value with every whole number within the exact range of a double as an
// integer, so that 5 goes out as 5, not 5.0.
JSONValue withWholeIntegers(const JSONValue& value)
{
    switch (value.type()) {
    case JSONValue::Type::Object: {
        JSONObject out;
        for (const auto& [key, member] : value.toObject())
            out.emplace(key, withWholeIntegers(member));
        return JSONValue(std::move(out));
    }
    case JSONValue::Type::Array: {
        JSONArray out;
        out.reserve(value.toArray().size());
        for (const JSONValue& element : value.toArray())
            out.push_back(withWholeIntegers(element));
        return JSONValue(std::move(out));
    }
    case JSONValue::Type::Double:
        // The limit is inclusive: 5.0 and 9007199254740992.0 become integers, while 5.5 and 1e300
        // stay doubles. Beyond the limit neighbouring integers share one double, so an integer
        // form would claim digits the value does not have.
        if (const std::optional<qint64> whole = value.toInteger(); whole && std::abs(*whole) <= (qint64(1) << 53))
            return JSONValue(*whole);
        return value;
    default:
        return value;
    }
}

} // namespace

JSONValue AnyJSON::encode() const { return withWholeIntegers(m_value); }

AnyJSON AnyJSON::string(QString value) { return AnyJSON(JSONValue(std::move(value))); }
AnyJSON AnyJSON::number(double value) { return AnyJSON(JSONValue(value)); }
AnyJSON AnyJSON::boolean(bool value) { return AnyJSON(JSONValue(value)); }

AnyJSON AnyJSON::object(const Object& members)
{
    JSONObject out;
    // Members are already null-free AnyJSON values, so their trees go in without another pass
    // through normalised.
    for (const auto& [key, member] : members)
        out.emplace(key, member.m_value);
    return AnyJSON(JSONValue(std::move(out)));
}

AnyJSON AnyJSON::array(const Array& elements)
{
    JSONArray out;
    out.reserve(size_t(elements.size()));
    for (const AnyJSON& element : elements)
        out.push_back(element.m_value);
    return AnyJSON(JSONValue(std::move(out)));
}

AnyJSON::Kind AnyJSON::kind() const
{
    switch (m_value.type()) {
    case JSONValue::Type::Object:
        return Kind::object;
    case JSONValue::Type::Array:
        return Kind::array;
    case JSONValue::Type::Bool:
        return Kind::boolean;
    case JSONValue::Type::Int:
    case JSONValue::Type::Double:
        return Kind::number;
    // Strings land here, and so does the default-constructed value, which holds an empty string.
    default:
        return Kind::string;
    }
}

AnyJSON::Object AnyJSON::toObject() const
{
    Object out;
    // Another kind gives an empty map, the same answer as an empty object; kind() tells the two
    // apart.
    if (m_value.isObject()) {
        for (const auto& [key, member] : m_value.toObject())
            out.emplace(key, AnyJSON(member));
    }
    return out;
}

AnyJSON::Array AnyJSON::toArray() const
{
    Array out;
    if (m_value.isArray()) {
        for (const JSONValue& element : m_value.toArray())
            out.append(AnyJSON(element));
    }
    return out;
}

AnyJSON AnyJSON::decode(const JSONValue& value, const CodingPath& path) { return AnyJSON(normalised(value, path)); }

size_t qHash(const AnyJSON& value, size_t seed)
{
    using ::qHash;
    // The kind goes in first, since an empty object and an empty array add nothing else and would
    // otherwise both return the bare seed.
    seed = Coding::mix(seed, size_t(value.kind()));
    switch (value.kind()) {
    case AnyJSON::Kind::string:
        return Coding::mix(seed, qHash(value.toString()));
    case AnyJSON::Kind::number:
        return Coding::mix(seed, qHash(value.toNumber()));
    case AnyJSON::Kind::boolean:
        return Coding::mix(seed, qHash(int(value.toBool())));
    case AnyJSON::Kind::object:
        // Each key is mixed into the seed that then hashes its member, which ties the value to its
        // key.
        for (const auto& [key, member] : value.m_value.toObject())
            seed = qHash(AnyJSON(member), Coding::mix(seed, qHash(key)));
        return seed;
    case AnyJSON::Kind::array:
        // The seed runs on from element to element, so the order of elements counts: [1, 2] and
        // [2, 1] take different paths.
        for (const JSONValue& element : value.m_value.toArray())
            seed = qHash(AnyJSON(element), seed);
        return seed;
    }
    return seed;
}

} // namespace corvane
