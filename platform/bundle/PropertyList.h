#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// Reader for XML property lists (dict, array, string, integer, real, true,
// false, data, date). Integers become qint64, reals double, data QByteArray,
// dates QDateTime in UTC.
class PropertyList {
public:
    // The root value, or empty when the text is not a well-formed plist.
    static std::optional<QVariant> parse(const QByteArray& xml, QString* error = nullptr);
    static std::optional<QVariantMap> readDictionary(const QString& path, QString* error = nullptr);
};

} // namespace corvane
