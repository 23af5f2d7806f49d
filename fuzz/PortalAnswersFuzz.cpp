// The readers of the desktop portals' answers, on answers of any of the
// D-Bus types portals send and others. The bytes choose a Response's
// arguments, which go over a real D-Bus connection (a peer one, inside this
// process), so the readers get them as Qt D-Bus hands a portal's answer
// over. A reader takes what has its type and refuses the rest; none reads
// past a type.
#include "fuzz/FuzzTarget.h"
#include "platform/session/PortalAnswers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QStringList>

#include <memory>
#include <optional>

namespace {

// These four structs travel as the D-Bus types (ii), (iii), (ua{sv}) and (sa{sv}), in that order.
// The signature comes from the fields their stream operators write, not from the struct names.
struct Pair {
    int x = 0;
    int y = 0;
};
struct Triple {
    int a = 0;
    int b = 0;
    int c = 0;
};
struct Entry {
    uint node = 0;
    QVariantMap properties;
};
struct Named {
    QString name;
    QVariantMap properties;
};

} // namespace

// Declared at global scope, as the macro requires, and ahead of the first QVariant::fromValue that
// needs the type.
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Triple)
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Named)

namespace {

// beginStructure and endStructure make the two fields one D-Bus structure; without them they would
// be written as two separate values.
QDBusArgument& operator<<(QDBusArgument& argument, const Pair& value)
{
    argument.beginStructure();
    argument << value.x << value.y;
    argument.endStructure();
    return argument;
}
// Qt D-Bus wants both directions to register a type. The fields must be read in the order they
// were written.
const QDBusArgument& operator>>(const QDBusArgument& argument, Pair& value)
{
    argument.beginStructure();
    argument >> value.x >> value.y;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const Triple& value)
{
    argument.beginStructure();
    argument << value.a << value.b << value.c;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Triple& value)
{
    argument.beginStructure();
    argument >> value.a >> value.b >> value.c;
    argument.endStructure();
    return argument;
}
// The property map is written as a{sv}, so each value inside must itself be of a type Qt D-Bus can
// marshal.
QDBusArgument& operator<<(QDBusArgument& argument, const Entry& value)
{
    argument.beginStructure();
    argument << value.node << value.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& value)
{
    argument.beginStructure();
    argument >> value.node >> value.properties;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const Named& value)
{
    argument.beginStructure();
    argument << value.name << value.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Named& value)
{
    argument.beginStructure();
    argument >> value.name >> value.properties;
    argument.endStructure();
    return argument;
}

// The input read front to back; past its end every read is 0.
class Bytes {
public:
    explicit Bytes(QByteArrayView data)
        : m_data(data)
    {
    }
    // The zeros past the end also stop the recursion: valueOf then reads small as 0 and picks case
    // 0, a plain number with nothing nested.
    uchar next() { return m_at < m_data.size() ? uchar(m_data[m_at++]) : 0; }
    bool done() const { return m_at >= m_data.size(); }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// A short fixed list makes it likely that a few input bytes form a map with a key the readers look
// up.
const char* const kKeys[] = { "streams", "size", "position", "restore_token", "session_handle", "shortcuts", "devices",
    "source_type", "id", "mapping_id", "trigger_description", "" };

// Declared ahead because maps hold values and values hold maps.
QVariantMap mapOf(Bytes& bytes, int depth);

// Takes one byte as the raw material of the value, then one for its type; containers go on reading
// for their contents. Bytes 5 and 6 give the pair (5, -5).
QVariant valueOf(Bytes& bytes, int depth)
{
    const int small = int(bytes.next());
    // Cases 8 to 15 include the ones that nest. Below depth 3 only the flat cases 0 to 7 remain,
    // which bounds the recursion: a type byte of 9 is a map at depth 0, but 9 % 8 = 1, a negative
    // number, at depth 4.
    switch (bytes.next() % (depth > 3 ? 8 : 16)) {
    case 0:
        return uint(small * 1000003u);
    case 1:
        return -small;
    case 2:
        return QString::number(small);
    case 3:
        // Digits after the slash keep this a valid object path; a malformed one could not be sent.
        return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/s/%1").arg(small)));
    case 4:
        return small % 2 == 0;
    case 5:
        return double(small) / 3;
    case 6:
        return QVariant::fromValue(Pair { small, -small });
    case 7:
        return QVariant::fromValue(Triple { small, small, small });
    case 8:
        return QVariant::fromValue(QDBusVariant(valueOf(bytes, depth + 1)));
    case 9:
        return mapOf(bytes, depth + 1);
    case 10:
        return QStringList(small % 4, QStringLiteral("x"));
    case 11: {
        QList<Entry> entries;
        // At most two elements, each one level deeper. The braces evaluate left to right, so the
        // node byte is read before the map's bytes.
        for (int i = small % 3; i > 0; --i)
            entries.append({ uint(bytes.next()), mapOf(bytes, depth + 1) });
        return QVariant::fromValue(entries);
    }
    case 12: {
        QList<Named> entries;
        for (int i = small % 3; i > 0; --i)
            entries.append({ QString::number(bytes.next()), mapOf(bytes, depth + 1) });
        return QVariant::fromValue(entries);
    }
    case 13:
        return QByteArray(small % 8, 'b');
    case 14: {
        QVariantList list;
        for (int i = small % 3; i > 0; --i)
            list.append(QVariant::fromValue(QDBusVariant(valueOf(bytes, depth + 1))));
        return list;
    }
    default:
        return QVariant::fromValue(QList<Pair> { { small, small } });
    }
}

// Reads one byte for the number of entries, 0 to 4, so 7 asks for two. A key drawn twice keeps its
// last value, so the map can end up smaller.
QVariantMap mapOf(Bytes& bytes, int depth)
{
    QVariantMap map;
    // Stopping at the end of the input avoids filling the map from the zeros that next() would go
    // on giving.
    for (int i = bytes.next() % 5; i > 0 && !bytes.done(); --i)
        map.insert(QLatin1String(kKeys[bytes.next() % std::size(kKeys)]), valueOf(bytes, depth));
    return map;
}

// Both ends of a peer connection in this process; what one sends, the
// other's object takes.
class Peer final : public QDBusVirtualObject {
public:
    static Peer& instance()
    {
        // Never deleted, so the connection is set up once for all inputs and no destructor runs at
        // exit.
        static Peer* peer = new Peer;
        return *peer;
    }

    // The message as it arrived; none when it did not in time. It is handed
    // to the object on this thread, from its event loop.
    std::optional<QDBusMessage> roundTrip(const QVariantList& arguments)
    {
        // The service name is empty because a peer connection has no bus to look names up on. The
        // path must be the one the server's end registers its object under. It goes out as a
        // method call, which is what a virtual object is handed.
        QDBusMessage message = QDBusMessage::createMethodCall(QString(), QStringLiteral("/fuzz"),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        message.setArguments(arguments);
        // Drops a message that came in after an earlier wait had run out, so it can't pass for
        // this one.
        m_arrived.reset();
        if (!m_client->send(message))
            return std::nullopt;
        const QDeadlineTimer deadline(5000);
        // Both ends live on this thread, so the message arrives only while events are processed
        // here. A blocking call would wait for a handler that could not run.
        while (!m_arrived && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Empties the member as it hands the message out.
        return std::exchange(m_arrived, std::nullopt);
    }

    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt D-Bus the call was dealt with, so it sends no unknown-method error
    // back.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        m_arrived = message;
        return true;
    }

private:
    Peer()
    {
        if (!QCoreApplication::instance()) {
            // Static because QCoreApplication keeps references to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "fuzz_portal_answers";
            static char* argv[] = { name, nullptr };
            new QCoreApplication(argc, argv);
        }
        // Has to come before the first send, as a QVariant of an unregistered type can't be
        // marshalled. List types need their own registration besides that of their elements.
        qDBusRegisterMetaType<Pair>();
        qDBusRegisterMetaType<Triple>();
        qDBusRegisterMetaType<Entry>();
        qDBusRegisterMetaType<Named>();
        qDBusRegisterMetaType<QList<Entry>>();
        qDBusRegisterMetaType<QList<Named>>();
        qDBusRegisterMetaType<QList<Pair>>();
        m_server = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=/tmp"));
        // Connected before the client is created, so the handler is in place when the server
        // reports the connection. It registers the object that roundTrip addresses.
        QObject::connect(
            m_server.get(), &QDBusServer::newConnection, m_server.get(), [this](const QDBusConnection& connection) {
                // The server's end lasts only as long as someone holds it.
                m_accepted = std::make_unique<QDBusConnection>(connection);
                m_accepted->registerVirtualObject(QStringLiteral("/fuzz"), this);
            });
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToPeer(m_server->address(), QStringLiteral("fuzz-portal-peer")));
        const QDeadlineTimer deadline(10000);
        // The server accepts from the event loop too, so m_accepted stays empty until events have
        // been processed.
        while (!m_accepted && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        FUZZ_CHECK(m_accepted && m_client->isConnected());
    }

    std::unique_ptr<QDBusServer> m_server;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_accepted;
    std::optional<QDBusMessage> m_arrived;
};

} // namespace

using namespace corvane;

CORVANE_FUZZ_TARGET(portal_answers)
{
    Bytes bytes(data);
    // Mostly the Response's own form (u, a{sv}), with any values inside.
    const uchar form = bytes.next();
    QVariantList arguments;
    // Forms 1, 2 and 3 modulo 4 build a number and a map; a form byte of 8 takes the other branch,
    // with 0 to 3 arguments of any type.
    if (form % 4 != 0) {
        arguments = { uint(bytes.next()), mapOf(bytes, 0) };
    } else {
        for (int i = bytes.next() % 4; i > 0; --i)
            arguments.append(valueOf(bytes, 0));
    }
    const std::optional<QDBusMessage> arrived = Peer::instance().roundTrip(arguments);
    // Everything valueOf can build must survive marshalling, or the harness itself stops here.
    FUZZ_CHECK(arrived.has_value());
    // Structures, arrays and maps come back as QDBusArgument still to be taken apart, not as the
    // C++ types that were sent.
    const QVariantList received = arrived->arguments();
    for (const QVariant& value : received) {
        (void)PortalAnswers::uint32(value);
        (void)PortalAnswers::objectPath(value);
        (void)PortalAnswers::intPair(value);
        (void)PortalAnswers::streams(value);
        // Goes one level into a map, where portals put their pairs and stream lists.
        if (const std::optional<QVariantMap> map = PortalAnswers::map(value)) {
            for (auto it = map->begin(); it != map->end(); ++it) {
                (void)PortalAnswers::intPair(it.value());
                (void)PortalAnswers::streams(it.value());
                (void)PortalAnswers::map(it.value());
            }
        }
    }
    const std::optional<PortalAnswers::Response> response = PortalAnswers::response(received);
    // Only the Response form has to be accepted; free arguments may happen to fit or not.
    if (form % 4 != 0)
        FUZZ_CHECK(response.has_value());
    if (!response)
        return;
    // An accepted response must have had a second argument that reads as a map.
    FUZZ_CHECK(PortalAnswers::map(received.at(1)).has_value());
    // A first stream may be reported only if the results had a streams entry to take it from.
    if (const std::optional<PortalAnswers::ScreenCastStart> start = PortalAnswers::screenCastStart(response->results)) {
        if (start->first)
            FUZZ_CHECK(response->results.contains(QStringLiteral("streams")));
    }
}
