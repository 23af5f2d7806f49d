/*
 * Converts between stored variants and the types the settings use. The readers are strict: a value
 * of the wrong type or shape gives nothing, not a partial result, so the caller can tell it from a
 * real empty or zero value. Each writer produces the stored type its reader insists on, so the two
 * must change together.
 */
#include "app/settings/Setting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace corvane::SettingStorage {

namespace {

// The basis of the Boolean, integer and integer-set readers: 3 and 3.0 both give 3, while 3.5,
// infinity and the text "3" give nothing.
std::optional<qint64> wholeNumber(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::LongLong)
        return stored.toLongLong();
    if (stored.typeId() == QMetaType::Double) {
        // The upper bound is exclusive because as a double it is 2^63, one more than the largest
        // qint64, and converting it would be undefined. The lower bound, -2^63, still fits.
        const double d = stored.toDouble();
        // Within qint64's range and without a fraction.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return qint64(d);
    }
    return std::nullopt;
}

} // namespace

// So 1 and 1.0 read as true and 0 as false, but 2 or the text "1" gives nothing.
std::optional<bool> readBool(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // A number reads as a Boolean only when it is 0 or 1.
    if (auto n = wholeNumber(stored); n && (*n == 0 || *n == 1))
        return *n == 1;
    return std::nullopt;
}

std::optional<qint64> readInteger(const QVariant& stored) { return wholeNumber(stored); }

std::optional<double> readDouble(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Double)
        return stored.toDouble();
    // A double holds whole numbers exactly only up to 2^53; larger ones may be rounded.
    if (stored.typeId() == QMetaType::LongLong)
        return double(stored.toLongLong());
    return std::nullopt;
}

std::optional<QString> readText(const QVariant& stored)
{
    switch (stored.typeId()) {
    case QMetaType::QString:
        return stored.toString();
    case QMetaType::LongLong:
        return QString::number(stored.toLongLong());
    case QMetaType::Double:
        // The shortest form that reads back as the same number: 0.1 gives "0.1", and 3.0 gives
        // "3".
        return QString::number(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

// One item that is not text rejects the whole list: ["a",1] gives nothing, while [] gives an empty
// list.
std::optional<QStringList> readTextList(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : doc.array()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<std::map<QString, QString>> readTextMap(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    std::map<QString, QString> map;
    // Kept in a variable because object() returns by value; the loop's begin and end must come
    // from the same object.
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.emplace(it.key(), it.value().toString());
    }
    return map;
}

// Stored as a native list, not as JSON. Equal numbers merge, so 5, 5.0 and 15 give {5, 15}, and
// one unusable item rejects the whole set.
std::optional<std::set<qint64>> readIntegerSet(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::set<qint64> set;
    for (const QVariant& item : stored.toList()) {
        const auto n = wholeNumber(item);
        if (!n)
            return std::nullopt;
        set.insert(*n);
    }
    return set;
}

void writeTextList(UserDefaults& defaults, const QString& key, const QStringList& value)
{
    // Stored as bytes because readTextList() accepts nothing else; the same JSON stored as text
    // would read back as unset.
    defaults.setData(key, QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact));
}

void writeTextMap(UserDefaults& defaults, const QString& key, const std::map<QString, QString>& value)
{
    QJsonObject object;
    for (const auto& [k, v] : value)
        object.insert(k, v);
    defaults.setData(key, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void writeIntegerSet(UserDefaults& defaults, const QString& key, const std::set<qint64>& value)
{
    QVariantList list;
    // The element type matters: a qint64 becomes a LongLong variant, which wholeNumber() accepts,
    // whereas a plain int would be refused. The set is walked in ascending order, so equal sets
    // give equal lists.
    for (qint64 n : value)
        list.append(QVariant(n));
    defaults.setArray(key, list);
}

} // namespace corvane::SettingStorage
