/*
 * Reads typed values out of a parsed QJsonValue tree while tracking the path that led to each one.
 * `parse` makes the root reader with an empty path; `at`, `optionalAt` and `elements` hand out
 * child readers whose path is one entry longer, and conversions such as `toInt64` check the JSON
 * type before converting. A wrong type goes through `fail` and leaves as a DecodingError with that
 * path. The `optional...` shorthands accept a missing or null member but still throw on one of the
 * wrong type.
 */
#include "core/json/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace corvane {

JsonReader::JsonReader(QJsonValue value, QStringList codingPath)
    : m_value(std::move(value))
    , m_codingPath(std::move(codingPath))
{
}

JsonReader JsonReader::parse(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError::dataCorrupted({}, QStringLiteral("not valid JSON at offset %1").arg(error.offset));
    if (document.isArray())
        return JsonReader(document.array());
    // JSON that parsed has an array or an object at its root, so what is not an array is an object
    // here.
    return JsonReader(document.object());
}

// Null or undefined becomes valueNotFound, another type typeMismatch. Without the checks that lead
// here, QJsonValue would answer a wrong type with a default such as 0 or an empty string.
void JsonReader::fail(const char* expectedType) const
{
    const QString type = QString::fromLatin1(expectedType);
    if (isNull())
        throw DecodingError::valueNotFound(type, m_codingPath);
    throw DecodingError::typeMismatch(type, m_codingPath);
}

QJsonObject JsonReader::requireObject() const
{
    if (!m_value.isObject())
        fail("Object");
    return m_value.toObject();
}

JsonReader JsonReader::at(const QString& key) const
{
    const QJsonObject object = requireObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError::keyNotFound(key, m_codingPath);
    return JsonReader(it.value(), m_codingPath + QStringList { key });
}

std::optional<JsonReader> JsonReader::optionalAt(const QString& key) const
{
    const QJsonObject object = requireObject();
    const auto it = object.constFind(key);
    // Null counts as missing, so the caller never gets a reader whose conversion is bound to fail.
    if (it == object.constEnd() || it.value().isNull())
        return std::nullopt;
    return JsonReader(it.value(), m_codingPath + QStringList { key });
}

bool JsonReader::contains(const QString& key) const
{
    const QJsonObject object = requireObject();
    const auto it = object.constFind(key);
    return it != object.constEnd() && !it.value().isNull();
}

QList<JsonReader> JsonReader::elements() const
{
    if (!m_value.isArray())
        fail("Array");
    const QJsonArray array = m_value.toArray();
    QList<JsonReader> out;
    out.reserve(array.size());
    // The index joins the path as text: `id` in the second element under `items` has the path
    // items, 1, id.
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(JsonReader(array.at(i), m_codingPath + QStringList { QString::number(i) }));
    return out;
}

QString JsonReader::toString() const
{
    if (!m_value.isString())
        fail("String");
    return m_value.toString();
}

double JsonReader::toDouble() const
{
    if (!m_value.isDouble())
        fail("Double");
    return m_value.toDouble();
}

qint64 JsonReader::toInt64() const
{
    if (!m_value.isDouble())
        fail("Int64");
    // toInteger answers its default for fractions and out-of-range numbers;
    // two different defaults tell that apart from a real value.
    const qint64 a = m_value.toInteger(0);
    // For 2.5 the answers are 0 and 1, so it is refused; 7 gives 7 twice.
    const qint64 b = m_value.toInteger(1);
    if (a != b)
        throw DecodingError::dataCorrupted(m_codingPath, QStringLiteral("number does not fit Int64"));
    return a;
}

int JsonReader::toInt() const
{
    // Fractions are already refused there; 3000000000 passes it and is stopped by the range check
    // below.
    const qint64 value = toInt64();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw DecodingError::dataCorrupted(m_codingPath, QStringLiteral("number does not fit Int"));
    return int(value);
}

bool JsonReader::toBool() const
{
    if (!m_value.isBool())
        fail("Bool");
    return m_value.toBool();
}

QStringList JsonReader::toStringList() const
{
    QStringList out;
    for (const auto& item : elements())
        out.append(item.toString());
    return out;
}

std::optional<QString> JsonReader::optionalString(const QString& key) const
{
    if (auto member = optionalAt(key))
        return member->toString();
    return std::nullopt;
}

std::optional<double> JsonReader::optionalDouble(const QString& key) const
{
    if (auto member = optionalAt(key))
        return member->toDouble();
    return std::nullopt;
}

std::optional<qint64> JsonReader::optionalInt64(const QString& key) const
{
    if (auto member = optionalAt(key))
        return member->toInt64();
    return std::nullopt;
}

std::optional<bool> JsonReader::optionalBool(const QString& key) const
{
    if (auto member = optionalAt(key))
        return member->toBool();
    return std::nullopt;
}

} // namespace corvane
