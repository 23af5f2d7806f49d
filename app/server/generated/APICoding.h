#pragma once

#include "app/server/generated/AnyJSON.h"
#include "core/json/DecodingError.h"
#include "core/json/JSONValue.h"
#include "core/util/RawEnum.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <type_traits>

// The coding rules every generated REST record follows: literal keys, a
// required field present and not null, an optional one absent when missing
// or null and never written as null, enumerations matched exactly.
namespace corvane {

// Where decoding is, as a chain of nodes on the decoder's stack; it becomes a
// key list only when an error is thrown. A node refers to its key, so it must
// not outlive the key it was made with.
class CodingPath {
public:
    CodingPath() = default;
    CodingPath(const CodingPath& parent, const QString& key)
        : m_parent(&parent)
        , m_key(&key)
    {
    }
    CodingPath(const CodingPath& parent, qsizetype index)
        : m_parent(&parent)
        , m_index(index)
    {
    }
    QStringList toList() const;

private:
    const CodingPath* m_parent = nullptr;
    const QString* m_key = nullptr;
    qsizetype m_index = -1;
};

namespace Coding {

[[noreturn]] void typeMismatch(const char* expectedType, const CodingPath& path, const char* detail = "");
[[noreturn]] void dataCorrupted(const CodingPath& path, const QString& detail);

// The members of an object, or a type mismatch.
const JSONObject& object(const JSONValue& value, const CodingPath& path);

} // namespace Coding

// How one kind of value is read from and written to JSON. Records provide
// `decode`/`encode` themselves; enumerations come from their raw table.
template <typename T, typename = void> struct Codec {
    static constexpr const char* typeName = "Object";
    static T decode(const JSONValue& value, const CodingPath& path) { return T::decode(value, path); }
    static JSONValue encode(const T& value) { return value.encode(); }
};

#define CORVANE_DECLARE_CODEC(Type, name)                                                                              \
    template <> struct Codec<Type> {                                                                                   \
        static constexpr const char* typeName = name;                                                                  \
        static Type decode(const JSONValue& value, const CodingPath& path);                                            \
        static JSONValue encode(const Type& value);                                                                    \
    };

CORVANE_DECLARE_CODEC(QString, "String")
CORVANE_DECLARE_CODEC(bool, "Bool")
CORVANE_DECLARE_CODEC(qint64, "Int64")
CORVANE_DECLARE_CODEC(qint32, "Int32")
CORVANE_DECLARE_CODEC(double, "Double")
CORVANE_DECLARE_CODEC(float, "Float")
CORVANE_DECLARE_CODEC(QDateTime, "Date")
CORVANE_DECLARE_CODEC(QUuid, "UUID")
CORVANE_DECLARE_CODEC(QUrl, "URL")
CORVANE_DECLARE_CODEC(AnyJSON, "AnyJSON")
#undef CORVANE_DECLARE_CODEC

namespace Coding {
[[noreturn]] void unknownCase(const CodingPath& path, const QString& raw);
}

template <typename E> struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr const char* typeName = "String";
    static E decode(const JSONValue& value, const CodingPath& path)
    {
        const QString raw = Codec<QString>::decode(value, path);
        if (auto known = fromRaw<E>(raw))
            return *known;
        Coding::unknownCase(path, raw);
    }
    static JSONValue encode(const E& value) { return toRaw(value); }
};

namespace Coding {
// One element of a list or an object: a null is a missing value, except for
// AnyJSON, whose own rule names it an invalid JSON value.
template <typename T> T element(const JSONValue& value, const CodingPath& path)
{
    if constexpr (!std::is_same_v<T, AnyJSON>) {
        if (value.isNull())
            throw DecodingError::valueNotFound(QString::fromLatin1(Codec<T>::typeName), path.toList());
    }
    return Codec<T>::decode(value, path);
}
} // namespace Coding

template <typename T> struct Codec<QList<T>> {
    static constexpr const char* typeName = "Array";
    static QList<T> decode(const JSONValue& value, const CodingPath& path)
    {
        if (!value.isArray())
            Coding::typeMismatch(typeName, path);
        const JSONArray& elements = value.toArray();
        QList<T> out;
        out.reserve(qsizetype(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i)
            out.append(Coding::element<T>(elements[i], CodingPath(path, qsizetype(i))));
        return out;
    }
    static JSONValue encode(const QList<T>& value)
    {
        JSONArray out;
        out.reserve(size_t(value.size()));
        for (const T& element : value)
            out.push_back(Codec<T>::encode(element));
        return JSONValue(std::move(out));
    }
};

// An object of text keys, each member decoded alike.
template <typename T> struct Codec<QMap<QString, T>> {
    static constexpr const char* typeName = "Object";
    static QMap<QString, T> decode(const JSONValue& value, const CodingPath& path)
    {
        QMap<QString, T> out;
        for (const auto& [key, member] : Coding::object(value, path))
            out.insert(key, Coding::element<T>(member, CodingPath(path, key)));
        return out;
    }
    static JSONValue encode(const QMap<QString, T>& value)
    {
        JSONObject out;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            out.emplace(it.key(), Codec<T>::encode(it.value()));
        return JSONValue(std::move(out));
    }
};

namespace Coding {

// The member under `key`, or nullptr when it is missing or null.
const JSONValue* member(const JSONObject& members, const QString& key);
[[noreturn]] void missing(const JSONObject& members, const QString& key, const char* typeName, const CodingPath& path);

// A field that must be present and not null.
template <typename T> T required(const JSONObject& members, const QString& key, const CodingPath& path)
{
    const JSONValue* value = member(members, key);
    if (!value)
        missing(members, key, Codec<T>::typeName, path);
    return Codec<T>::decode(*value, CodingPath(path, key));
}

// A field that is absent when its key is missing or null.
template <typename T> std::optional<T> optional(const JSONObject& members, const QString& key, const CodingPath& path)
{
    if (const JSONValue* value = member(members, key))
        return Codec<T>::decode(*value, CodingPath(path, key));
    return std::nullopt;
}

// A field that is always written and reads as its type's neutral value
// (false, 0, empty) when missing or null.
template <typename T> T defaulted(const JSONObject& members, const QString& key, const CodingPath& path)
{
    return optional<T>(members, key, path).value_or(T {});
}

// The same with a default of its own, for a flag that reads true when left out.
template <typename T>
T defaulted(const JSONObject& members, const QString& key, const CodingPath& path, const T& fallback)
{
    return optional<T>(members, key, path).value_or(fallback);
}

template <typename T> void put(JSONObject& members, const QString& key, const T& value)
{
    members.insert_or_assign(key, Codec<T>::encode(value));
}

template <typename T> void put(JSONObject& members, const QString& key, const std::optional<T>& value)
{
    if (value)
        members.insert_or_assign(key, Codec<T>::encode(*value));
}

// Parses one JSON text and decodes it; text that is not JSON is a data
// corruption at the root.
JSONValue parseAnswer(QByteArrayView json);
template <typename T> T decodeJSON(QByteArrayView json) { return Codec<T>::decode(parseAnswer(json), CodingPath()); }

// Hashing by all fields in order: `seed = Coding::hash(seed, field)`.
inline size_t mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2)); }
template <typename T> size_t hash(size_t seed, const T& value);
template <typename T> size_t hash(size_t seed, const std::optional<T>& value);
template <typename T> size_t hash(size_t seed, const QList<T>& values);
template <typename T> size_t hash(size_t seed, const QMap<QString, T>& values);

template <typename T> size_t hash(size_t seed, const T& value)
{
    using ::qHash;
    if constexpr (std::is_enum_v<T>)
        return mix(seed, qHash(std::underlying_type_t<T>(value)));
    else
        return mix(seed, qHash(value));
}
template <typename T> size_t hash(size_t seed, const std::optional<T>& value)
{
    return value ? hash(mix(seed, 1), *value) : mix(seed, 0);
}
template <typename T> size_t hash(size_t seed, const QList<T>& values)
{
    seed = mix(seed, size_t(values.size()));
    for (const T& value : values)
        seed = hash(seed, value);
    return seed;
}
template <typename T> size_t hash(size_t seed, const QMap<QString, T>& values)
{
    seed = mix(seed, size_t(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        seed = hash(hash(seed, it.key()), it.value());
    return seed;
}

} // namespace Coding

} // namespace corvane
