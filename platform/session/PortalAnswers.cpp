/*
 * Turns loosely typed D-Bus values into typed ones, or into none when the type differs. Plain
 * values are compared by their Qt meta type; containers that Qt has not unpacked go through
 * `argument`, which checks the signature before anything is extracted. `response` and
 * `screenCastStart` build on these readers and refuse the whole answer if one part is wrong. No
 * state is kept.
 */
#include "platform/session/PortalAnswers.h"

#include <QDBusObjectPath>
#include <QMetaType>

namespace corvane::PortalAnswers {

std::optional<uint> uint32(const QVariant& value)
{
    // The type is compared and not merely converted: QVariant would turn the string "5" into 5 as
    // well.
    if (value.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    return value.toUInt();
}

std::optional<QString> string(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> objectPath(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return string(value);
}

std::optional<QDBusArgument> argument(const QVariant& value, QLatin1String signature)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    // This copy is the reader the caller goes on with. The type is asked first, so an argument
    // with nothing to read is turned away before its signature is compared.
    QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() == QDBusArgument::UnknownType || argument.currentSignature() != signature)
        return std::nullopt;
    return argument;
}

std::optional<QVariantMap> map(const QVariant& value)
{
    // The map may be unpacked already or still be a raw argument, so both forms are accepted.
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return value.toMap();
    const std::optional<QDBusArgument> read = argument(value, QLatin1String("a{sv}"));
    if (!read)
        return std::nullopt;
    QVariantMap map;
    *read >> map;
    return map;
}

std::optional<QPoint> intPair(const QVariant& value)
{
    const std::optional<QDBusArgument> read = argument(value, QLatin1String("(ii)"));
    if (!read)
        return std::nullopt;
    int x = 0;
    int y = 0;
    // Fields can be read only after entering the structure, and in the order they were sent.
    read->beginStructure();
    *read >> x >> y;
    read->endStructure();
    return QPoint(x, y);
}

std::optional<QList<Stream>> streams(const QVariant& value)
{
    const std::optional<QDBusArgument> read = argument(value, QLatin1String("a(ua{sv})"));
    if (!read)
        return std::nullopt;
    QList<Stream> streams;
    read->beginArray();
    // An empty array gives an empty list, which is not the same as none: the type was right.
    while (!read->atEnd()) {
        Stream stream;
        read->beginStructure();
        *read >> stream.node >> stream.properties;
        read->endStructure();
        streams.append(stream);
    }
    read->endArray();
    return streams;
}

std::optional<Response> response(const QVariantList& arguments)
{
    if (arguments.size() != 2)
        return std::nullopt;
    const std::optional<uint> code = uint32(arguments.at(0));
    std::optional<QVariantMap> results = map(arguments.at(1));
    // Both parts must be readable; a good code with bad results is refused too.
    if (!code || !results)
        return std::nullopt;
    return Response { *code, std::move(*results) };
}

std::optional<ScreenCastStart> screenCastStart(const QVariantMap& results)
{
    bool wellFormed = true;
    // A field that may be absent; present, it has its type.
    const auto optionalField = [&wellFormed](const QVariantMap& map, const QString& key, auto read, auto& into) {
        // An absent field leaves the default in `into` and `wellFormed` as it was. Only a present
        // field of the wrong type clears the flag.
        if (!map.contains(key))
            return;
        if (const auto value = read(map.value(key)))
            into = *value;
        else
            wellFormed = false;
    };
    ScreenCastStart start;
    optionalField(results, QStringLiteral("restore_token"), string, start.restoreToken);
    QList<Stream> granted;
    optionalField(results, QStringLiteral("streams"), streams, granted);
    if (!wellFormed)
        return std::nullopt;
    // Without a stream, the restore token is still returned and `first` stays unset.
    if (granted.isEmpty())
        return start;
    const Stream& first = granted.first();
    QPoint position;
    QPoint size;
    optionalField(first.properties, QStringLiteral("position"), intPair, position);
    optionalField(first.properties, QStringLiteral("size"), intPair, size);
    // The flag is shared, so this second look covers the two fields read since the first.
    if (!wellFormed)
        return std::nullopt;
    // The size is read as a pair of integers too: (1920, 1080) arrives as a point and becomes 1920
    // by 1080. When absent, the point (0, 0) gives an empty size.
    start.first = ScreenCastStart::Granted { first.node, position, QSize(size.x(), size.y()) };
    return start;
}

} // namespace corvane::PortalAnswers
