#pragma once

#include "core/json/DecodingError.h"
#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A read-only view on one JSON value that knows its coding path, so every
// failure comes out as a DecodingError saying what was expected and where.
// Records decode themselves through it:
//     JsonReader r = JsonReader::parse(bytes);
//     Foo foo { r.at("id").toInt64(), r.optionalAt("name") ... };
class JsonReader {
public:
    explicit JsonReader(QJsonValue value, QStringList codingPath = {});

    // Parses a whole document; bytes that are not JSON are data_corrupted at the root.
    static JsonReader parse(const QByteArray& json);

    const QJsonValue& value() const { return m_value; }
    const QStringList& codingPath() const { return m_codingPath; }
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }

    // Keyed access: this value must be an object.
    // The member, which must exist (it may still be null: the conversions then fail).
    JsonReader at(const QString& key) const;
    // The member, or nothing when it is missing or null.
    std::optional<JsonReader> optionalAt(const QString& key) const;
    bool contains(const QString& key) const;

    // Unkeyed access: this value must be an array.
    QList<JsonReader> elements() const;

    QString toString() const;
    double toDouble() const;
    // A JSON number with no fraction that fits 64 bits.
    qint64 toInt64() const;
    int toInt() const;
    bool toBool() const;
    QStringList toStringList() const;

    // A string holding one of the enumeration's raw values.
    template <typename E> E toRawEnum() const
    {
        const QString raw = toString();
        if (auto value = fromRaw<E>(raw))
            return *value;
        throw DecodingError::dataCorrupted(m_codingPath, QStringLiteral("unknown raw value"));
    }

    // Decodes each element of an array with `decode(const JsonReader&)`.
    template <typename Decode>
    auto map(Decode&& decode) const -> QList<decltype(decode(std::declval<const JsonReader&>()))>
    {
        QList<decltype(decode(std::declval<const JsonReader&>()))> out;
        const auto items = elements();
        out.reserve(items.size());
        for (const auto& item : items)
            out.append(decode(item));
        return out;
    }

    // Shorthands for the common optional members.
    std::optional<QString> optionalString(const QString& key) const;
    std::optional<double> optionalDouble(const QString& key) const;
    std::optional<qint64> optionalInt64(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    template <typename E> std::optional<E> optionalRawEnum(const QString& key) const
    {
        if (auto member = optionalAt(key))
            return member->template toRawEnum<E>();
        return std::nullopt;
    }

private:
    [[noreturn]] void fail(const char* expectedType) const;
    QJsonObject requireObject() const;

    QJsonValue m_value;
    QStringList m_codingPath;
};

} // namespace corvane
