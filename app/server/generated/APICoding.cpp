/*
 * Converts JSON values to C++ values and back, one Codec per type. Decoding does not coerce
 * between kinds: a value of the wrong kind or out of range ends in a DecodingError that carries
 * the place in the document. That place is a chain of CodingPath nodes linked to their parents,
 * turned into a list of strings when an error is thrown.
 */
#include "app/server/generated/APICoding.h"

#include "core/json/JSONCodec.h"
#include "core/telemetry/WireDate.h"

#include <cmath>
#include <limits>

namespace corvane {

QStringList CodingPath::toList() const
{
    QStringList out;
    // Walks from the innermost node up to the root, which has no parent and adds nothing;
    // prepending restores document order. Root, key "members", index 2, key "role" gives
    // "members", "2", "role".
    for (const CodingPath* node = this; node && node->m_parent; node = node->m_parent)
        out.prepend(node->m_key ? *node->m_key : QString::number(node->m_index));
    return out;
}

namespace Coding {

// Always throws. Callers rely on that and read the value right after their check, with no return
// in between.
void typeMismatch(const char* expectedType, const CodingPath& path, const char* detail)
{
    throw DecodingError::typeMismatch(QString::fromLatin1(expectedType), path.toList(), QString::fromLatin1(detail));
}

void dataCorrupted(const CodingPath& path, const QString& detail)
{
    throw DecodingError::dataCorrupted(path.toList(), detail);
}

void unknownCase(const CodingPath& path, const QString& raw)
{
    Q_UNUSED(raw); // errors never carry the document's values
    dataCorrupted(path, QStringLiteral("Cannot initialize the enumeration from an unknown string value."));
}

// The reference points into the given value, which must outlive its use.
const JSONObject& object(const JSONValue& value, const CodingPath& path)
{
    if (!value.isObject())
        typeMismatch("Object", path);
    return value.toObject();
}

// Treats an absent key and an explicit null alike, which suits optional fields; missing() tells
// them apart for required ones. The pointer refers into the given object and lasts no longer than
// its entry.
const JSONValue* member(const JSONObject& members, const QString& key)
{
    const auto it = members.find(key);
    if (it == members.end() || it->second.isNull())
        return nullptr;
    return &it->second;
}

// Meant for a key for which member() gave null, as it throws in every case. For "name" inside
// "workspace", an absent key reports the path "workspace", while a null value reports "workspace",
// "name".
void missing(const JSONObject& members, const QString& key, const char* typeName, const CodingPath& path)
{
    if (members.find(key) == members.end())
        throw DecodingError::keyNotFound(key, path.toList());
    throw DecodingError::valueNotFound(QString::fromLatin1(typeName), CodingPath(path, key).toList());
}

// The failure concerns the whole document, hence the empty path.
JSONValue parseAnswer(QByteArrayView json)
{
    JSONParseError error;
    if (auto value = parseJSON(json, &error))
        return std::move(*value);
    throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
}

} // namespace Coding

namespace {

// A whole JSON number within 64 bits, also when the caller built it as a
// double; fractions and larger values are refused.
qint64 wholeNumber(const JSONValue& value, const CodingPath& path, const char* typeName)
{
    if (value.isInt())
        return value.toInt();
    if (!value.isDouble())
        Coding::typeMismatch(typeName, path);
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The bounds differ because -2^63 fits in qint64 and 2^63 does not. So 5.0 gives 5, while 5.5
    // and 2^63 are refused; NaN fails the first comparison and infinity a bound. Testing comes
    // before the cast, which is undefined for values out of range.
    if (std::trunc(number) != number || number < -limit || number >= limit)
        Coding::dataCorrupted(path, QStringLiteral("The number does not fit in %1.").arg(QLatin1String(typeName)));
    return qint64(number);
}

double anyNumber(const JSONValue& value, const CodingPath& path, const char* typeName)
{
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (value.isInt())
        return double(value.toInt());
    if (!value.isDouble())
        Coding::typeMismatch(typeName, path);
    return value.toDouble();
}

QString text(const JSONValue& value, const CodingPath& path, const char* typeName)
{
    if (!value.isString())
        Coding::typeMismatch(typeName, path);
    return value.toString();
}

} // namespace

QString Codec<QString>::decode(const JSONValue& value, const CodingPath& path) { return text(value, path, typeName); }
JSONValue Codec<QString>::encode(const QString& value) { return value; }

bool Codec<bool>::decode(const JSONValue& value, const CodingPath& path)
{
    if (!value.isBool())
        Coding::typeMismatch(typeName, path);
    return value.toBool();
}
JSONValue Codec<bool>::encode(const bool& value) { return value; }

qint64 Codec<qint64>::decode(const JSONValue& value, const CodingPath& path)
{
    return wholeNumber(value, path, typeName);
}
JSONValue Codec<qint64>::encode(const qint64& value) { return value; }

qint32 Codec<qint32>::decode(const JSONValue& value, const CodingPath& path)
{
    // Checked in 64 bits first, then narrowed: 2147483648 passes wholeNumber and is refused by the
    // test below.
    const qint64 number = wholeNumber(value, path, typeName);
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        Coding::dataCorrupted(path, QStringLiteral("The number does not fit in Int32."));
    return qint32(number);
}
JSONValue Codec<qint32>::encode(const qint32& value) { return qint64(value); }

double Codec<double>::decode(const JSONValue& value, const CodingPath& path)
{
    return anyNumber(value, path, typeName);
}
JSONValue Codec<double>::encode(const double& value) { return value; }

float Codec<float>::decode(const JSONValue& value, const CodingPath& path)
{
    const double number = anyNumber(value, path, typeName);
    // Only the range is enforced, before a cast that would be undefined beyond it. Lost precision
    // is accepted, so 0.1 becomes the nearest float.
    if (std::fabs(number) > double(std::numeric_limits<float>::max()))
        Coding::dataCorrupted(path, QStringLiteral("The number does not fit in Float."));
    return float(number);
}
// Widening is exact, so a float 0.1 goes out as roughly 0.1000000015.
JSONValue Codec<float>::encode(const float& value) { return double(value); }

QDateTime Codec<QDateTime>::decode(const JSONValue& value, const CodingPath& path)
{
    if (auto date = WireDate::fromJSON(value))
        return *date;
    // Always throws, so the function needs no return here.
    Coding::dataCorrupted(path, QString::fromLatin1(WireDate::kExpectedDate));
}
JSONValue Codec<QDateTime>::encode(const QDateTime& value) { return WireDate::format(value); }

QUuid Codec<QUuid>::decode(const JSONValue& value, const CodingPath& path)
{
    const QString raw = text(value, path, typeName);
    // Only the hyphenated form, in either case; QUuid would also take braces.
    const QUuid id = raw.size() == 36 ? QUuid::fromString(raw) : QUuid();
    // QUuid answers malformed text with the null id, which is also the correct result for the
    // all-zero UUID; comparing the text separates the two. A braced id has 38 characters and never
    // reaches the parser.
    if (id.isNull() && raw != QLatin1String("00000000-0000-0000-0000-000000000000"))
        Coding::dataCorrupted(path, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return id;
}
// Written in upper case without braces, a form that decode accepts again.
JSONValue Codec<QUuid>::encode(const QUuid& value) { return value.toString(QUuid::WithoutBraces).toUpper(); }

QUrl Codec<QUrl>::decode(const JSONValue& value, const CodingPath& path)
{
    const QString raw = text(value, path, typeName);
    // Strict mode refuses faulty text, such as an unescaped space in a path, where the default
    // mode would repair it. A relative reference such as notes/1 still passes.
    const QUrl url(raw, QUrl::StrictMode);
    if (raw.isEmpty() || !url.isValid())
        Coding::dataCorrupted(path, QStringLiteral("Invalid URL string."));
    return url;
}
JSONValue Codec<QUrl>::encode(const QUrl& value) { return QString::fromUtf8(value.toEncoded()); }

AnyJSON Codec<AnyJSON>::decode(const JSONValue& value, const CodingPath& path) { return AnyJSON::decode(value, path); }
JSONValue Codec<AnyJSON>::encode(const AnyJSON& value) { return value.encode(); }

} // namespace corvane
