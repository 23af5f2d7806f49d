#pragma once

#include <QDBusArgument>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Readers of what the desktop portals answer. Each checks the D-Bus type of
// the value before it reads it: a value of another type (a faulty or
// non-standard portal) is none, never a read that the D-Bus library ends
// the process over.
namespace corvane::PortalAnswers {

std::optional<uint> uint32(const QVariant& value); // u
std::optional<QString> string(const QVariant& value); // s
// o, or s as older portals send their handles.
std::optional<QString> objectPath(const QVariant& value);
std::optional<QVariantMap> map(const QVariant& value); // a{sv}
std::optional<QPoint> intPair(const QVariant& value); // (ii)

// One entry of ScreenCast's streams.
struct Stream {
    uint node = 0;
    QVariantMap properties;
};
std::optional<QList<Stream>> streams(const QVariant& value); // a(ua{sv})

// A Request's Response: (ua{sv}).
struct Response {
    uint code = 0;
    QVariantMap results;
};
std::optional<Response> response(const QVariantList& arguments);

// What ScreenCast's Start granted; none when one of its fields has another
// type than the portal's own.
struct ScreenCastStart {
    struct Granted {
        uint node = 0;
        QPoint position; // (0, 0) when not told
        QSize size; // empty when not told
    };
    std::optional<Granted> first; // none when it granted no stream
    QString restoreToken;
};
std::optional<ScreenCastStart> screenCastStart(const QVariantMap& results);

// A value Qt D-Bus left to the reader, when its D-Bus signature is
// `signature` exactly.
std::optional<QDBusArgument> argument(const QVariant& value, QLatin1String signature);

} // namespace corvane::PortalAnswers
