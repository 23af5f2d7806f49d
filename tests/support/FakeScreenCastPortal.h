/*
 * Plays the portal's side of a screen cast over D-Bus. For a session or request call,
 * handleMessage replies with a request path and respond then sends the outcome as a Response
 * signal from that path. The client's calls follow on from each other: SelectSources leaves its
 * options behind, and Start builds its restore token from them. State shared between the test and
 * the bus's thread sits behind one mutex or in atomics, and each helper lets go of the mutex
 * before the next one takes it.
 */
#pragma once

#include "platform/wayland/DesktopPortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <atomic>
#include <mutex>

#include <unistd.h>

namespace corvane::test {

// Two ints, (ii) on the wire. It serves for a stream's position and for its size alike.
struct CastPosition {
    int x = 0;
    int y = 0;
};
// One stream as Start's results list it, (ua{sv}) on the wire.
struct CastStreamEntry {
    uint node = 0;
    QVariantMap properties;
};

} // namespace corvane::test

// Lets QVariant::fromValue hold the type, which the results map below depends on.
Q_DECLARE_METATYPE(corvane::test::CastPosition)
Q_DECLARE_METATYPE(corvane::test::CastStreamEntry)

namespace corvane::test {

// The fields go out in the order the matching operator>> reads them, so the two must change
// together. Registration with QtDBus needs both directions.
inline QDBusArgument& operator<<(QDBusArgument& argument, const CastPosition& value)
{
    argument.beginStructure();
    argument << value.x << value.y;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument& operator>>(const QDBusArgument& argument, CastPosition& value)
{
    argument.beginStructure();
    argument >> value.x >> value.y;
    argument.endStructure();
    return argument;
}
inline QDBusArgument& operator<<(QDBusArgument& argument, const CastStreamEntry& value)
{
    argument.beginStructure();
    argument << value.node << value.properties;
    argument.endStructure();
    return argument;
}
// QDBusArgument is read as a stream: beginStructure and endStructure must pair up, and the fields
// come in wire order.
inline const QDBusArgument& operator>>(const QDBusArgument& argument, CastStreamEntry& value)
{
    argument.beginStructure();
    argument >> value.node >> value.properties;
    argument.endStructure();
    return argument;
}

// The ScreenCast portal as a client sees it: each request answers on its
// request object, Start with `startCode` (the others grant); it remembers
// the options SelectSources was given and hands out a pipe as the PipeWire
// remote. A restore token is answered with a new one. With `holdStart` the
// Start answer waits for `answerStart`, so a test can put another answer
// before it. It answers on the bus's thread.
class FakeScreenCastPortal final : public QDBusVirtualObject {
public:
    explicit FakeScreenCastPortal(QDBusConnection service)
        : m_service(std::move(service))
    {
        // QtDBus can only marshal custom types it has registered, so this runs before any answer
        // is built. The list is registered on its own, since the streams travel as one a(ua{sv})
        // value.
        qDBusRegisterMetaType<CastPosition>();
        qDBusRegisterMetaType<CastStreamEntry>();
        qDBusRegisterMetaType<QList<CastStreamEntry>>();
    }
    ~FakeScreenCastPortal() override
    {
        // Both ends of each pipe stay open until here. QDBusUnixFileDescriptor duplicates the
        // descriptor it is given, so closing these leaves a client's own copy usable.
        for (int fd : m_pipes)
            ::close(fd);
    }

    // Read when the answer is sent, not when Start arrives: a held Start gets the code in force at
    // answerStart. Anything but 0 also empties the results.
    std::atomic<uint> startCode = 0;
    std::atomic<bool> holdStart = false;

    QVariantMap lastSelect() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastSelect;
    }
    int closedSessions() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    // Empty until a Start has been held, so a test can poll it to learn that the call has arrived.
    QString heldStart() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Needs a held Start, whose path it answers on. It sends the code and results even when
    // answerStartWith has set other arguments.
    void answerStart() { respond(heldStart(), startCode, startResults()); }
    // Start's answer sent as these arguments instead of (code, results):
    // an answer of other types than the portal's own.
    void answerStartWith(const QVariantList& arguments)
    {
        std::lock_guard lock(m_mutex);
        m_startArguments = arguments;
    }

    // One granted stream, 1920 by 1080 at x 1280, so it spans x 1280 to 3199. The source type is
    // written 1u so that it travels as an unsigned int.
    static QVariantMap grantedResults(const QString& token, uint node)
    {
        const QVariantMap properties { { QStringLiteral("position"), QVariant::fromValue(CastPosition { 1280, 0 }) },
            { QStringLiteral("size"), QVariant::fromValue(CastPosition { 1920, 1080 }) },
            { QStringLiteral("source_type"), 1u } };
        return { { QStringLiteral("streams"), QVariant::fromValue(QList<CastStreamEntry> { { node, properties } }) },
            { QStringLiteral("restore_token"), token } };
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session")
            && member == QStringLiteral("Close")) {
            {
                std::lock_guard lock(m_mutex);
                ++m_closed;
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")
            && member == QStringLiteral("Get")) {
            // Get carries the interface first and the property name second. A missing name reads
            // as empty and so answers 0.
            const QString name = message.arguments().value(1).toString();
            const uint value = name == QStringLiteral("version") ? 4u
                : name == QStringLiteral("AvailableCursorModes") ? 7u
                                                                 : 0u;
            // Get returns a variant, so the number is wrapped in QDBusVariant; a bare uint would
            // give the reply another signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(value)))));
            return true;
        }
        if (message.interface() != QStringLiteral("org.freedesktop.portal.ScreenCast"))
            return false;
        if (member == QStringLiteral("OpenPipeWireRemote")) {
            int fds[2] = { -1, -1 };
            if (::pipe(fds) != 0)
                return false;
            {
                std::lock_guard lock(m_mutex);
                // Remembered under the lock before the reply goes out, so the destructor closes
                // both ends whatever becomes of the message.
                m_pipes << fds[0] << fds[1];
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[0]))));
            return true;
        }
        // The remaining calls are read alike, with the options as their last argument.
        const QVariantMap options = DesktopPortalRequest::variantMap(message.arguments().constLast());
        // The path is built from the caller's bus name and its own handle_token, so requests with
        // different tokens answer on different objects.
        const QString path
            = DesktopPortalRequest::requestPath(message.service(), options.value("handle_token").toString());
        // The method reply goes out before any Response, so the caller is told the request path
        // first.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        if (member == QStringLiteral("CreateSession")) {
            // The client picks the end of the handle: session_handle_token "abc" gives a path
            // ending in "/session/c/abc".
            respond(path, 0,
                { { QStringLiteral("session_handle"),
                    QStringLiteral("/org/freedesktop/portal/desktop/session/c/")
                        + options.value("session_handle_token").toString() } });
        } else if (member == QStringLiteral("SelectSources")) {
            {
                // Stored before the answer is sent, so a test that waits for the answer then reads
                // these options from lastSelect.
                std::lock_guard lock(m_mutex);
                m_lastSelect = options;
            }
            respond(path, 0, {});
        } else if (member == QStringLiteral("Start")) {
            // Holding comes before the custom arguments, and those before the normal answer. A
            // second held Start replaces the path of the first.
            if (holdStart) {
                std::lock_guard lock(m_mutex);
                m_held = path;
            } else if (const QVariantList raw = startArguments(); !raw.isEmpty()) {
                QDBusMessage response = QDBusMessage::createSignal(
                    path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
                response.setArguments(raw);
                m_service.send(response);
            } else {
                respond(path, startCode, startResults());
            }
        } else {
            return false;
        }
        return true;
    }

private:
    // Hands out a copy so the signal is built and sent without the lock. An empty list means that
    // no override is set.
    QVariantList startArguments() const
    {
        std::lock_guard lock(m_mutex);
        return m_startArguments;
    }
    QVariantMap startResults() const
    {
        if (startCode != 0)
            return {};
        // Each grant gives a token unlike the one sent: none gives "token-1", "token-1" gives
        // "token-1+", and that gives "token-1++". lastSelect takes the mutex, which is not
        // recursive, so this must not be called with it held.
        const QString previous = lastSelect().value(QStringLiteral("restore_token")).toString();
        return grantedResults(previous.isEmpty() ? QStringLiteral("token-1") : previous + QStringLiteral("+"), 42);
    }
    void respond(const QString& path, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // The arguments form (ua{sv}). Wrapping the map with fromValue keeps it one argument of
        // its own.
        response.setArguments({ code, QVariant::fromValue(results) });
        m_service.send(response);
    }

    QDBusConnection m_service;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QVariantMap m_lastSelect;
    int m_closed = 0;
    QString m_held;
    QList<int> m_pipes;
    QVariantList m_startArguments;
};

} // namespace corvane::test
