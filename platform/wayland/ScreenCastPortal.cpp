#include "platform/wayland/ScreenCastPortal.h"

#include "platform/session/PortalRequests.h"
#include "platform/wayland/DesktopPortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(screenCastLog, "corvane.ScreenCast")

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint kMonitorSource = 1;
constexpr uint kEmbeddedCursor = 2;
constexpr int kSetupTimeoutMs = 25000;

QVariant portalProperty(QDBusConnection& bus, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequests::service,
        PortalRequests::path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({ kScreenCast, name });
    const QDBusMessage reply = bus.call(get, QDBus::Block, kSetupTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QPoint pointOf(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    int x = 0;
    int y = 0;
    argument.beginStructure();
    argument >> x >> y;
    argument.endStructure();
    return { x, y };
}

// The first stream of Start's a(ua{sv}).
std::optional<ScreenCastStream> firstStream(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    std::optional<ScreenCastStream> first;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        if (first)
            continue;
        const QPoint size = pointOf(properties.value(QStringLiteral("size")));
        first = ScreenCastStream { node, pointOf(properties.value(QStringLiteral("position"))),
            QSize(size.x(), size.y()) };
    }
    argument.endArray();
    return first;
}

ScreenCastPortal::Outcome outcomeOf(uint code)
{
    return code == 1 ? ScreenCastPortal::Outcome::cancelled : ScreenCastPortal::Outcome::refused;
}

} // namespace

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus, ScreenCastTokenStore tokens)
    : m_bus(std::move(bus))
    , m_tokens(std::move(tokens))
{
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
    if (m_fd >= 0)
        ::close(m_fd);
}

int ScreenCastPortal::takePipeWireFd() { return std::exchange(m_fd, -1); }

void ScreenCastPortal::close()
{
    if (m_session.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequests::service,
        m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    m_bus.call(message, QDBus::NoBlock);
    m_session.clear();
}

void ScreenCastPortal::forgetPermission()
{
    if (m_tokens.save)
        m_tokens.save(QString());
}

ScreenCastPortal::Outcome ScreenCastPortal::open(int promptTimeoutMs)
{
    close();
    const int version = portalProperty(m_bus, QStringLiteral("version")).toInt();
    if (version <= 0)
        throw DesktopPortalUnreachable { QStringLiteral("the desktop has no screen-cast portal") };

    DesktopPortalRequest request(m_bus);
    const DesktopPortalResponse created = request.call(kScreenCast, QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), DesktopPortalRequest::freshToken() } }, kSetupTimeoutMs);
    if (created.code != 0)
        return outcomeOf(created.code);
    const QVariant handle = created.results.value(QStringLiteral("session_handle"));
    m_session = handle.canConvert<QDBusObjectPath>() && !handle.value<QDBusObjectPath>().path().isEmpty()
        ? handle.value<QDBusObjectPath>().path()
        : handle.toString();
    if (m_session.isEmpty())
        throw DesktopPortalUnreachable { QStringLiteral("the portal gave no session") };
    const QDBusObjectPath session(m_session);

    QVariantMap select { { QStringLiteral("types"), kMonitorSource }, { QStringLiteral("multiple"), false } };
    if (version >= 2 && (portalProperty(m_bus, QStringLiteral("AvailableCursorModes")).toUInt() & kEmbeddedCursor))
        select.insert(QStringLiteral("cursor_mode"), kEmbeddedCursor);
    const QString kept = version >= 4 && m_tokens.load ? m_tokens.load() : QString();
    if (version >= 4) {
        select.insert(QStringLiteral("persist_mode"), PortalRequests::kPersistUntilRevoked);
        if (!kept.isEmpty())
            select.insert(QStringLiteral("restore_token"), kept);
    }
    const DesktopPortalResponse selected = request.call(
        kScreenCast, QStringLiteral("SelectSources"), { QVariant::fromValue(session) }, select, kSetupTimeoutMs);
    if (selected.code != 0) {
        close();
        return outcomeOf(selected.code);
    }

    const DesktopPortalResponse started = request.call(
        kScreenCast, QStringLiteral("Start"), { QVariant::fromValue(session), QString() }, {}, promptTimeoutMs);
    if (started.code != 0) {
        // A token is good for one Start; whatever the answer, it is spent.
        if (!kept.isEmpty() && m_tokens.save)
            m_tokens.save(QString());
        close();
        qCInfo(screenCastLog) << "The screen-cast prompt ended with" << started.code;
        return outcomeOf(started.code);
    }
    if (m_tokens.save && version >= 4)
        m_tokens.save(started.results.value(QStringLiteral("restore_token")).toString());
    const std::optional<ScreenCastStream> stream = firstStream(started.results.value(QStringLiteral("streams")));
    if (!stream) {
        close();
        throw DesktopPortalUnreachable { QStringLiteral("the portal granted no stream") };
    }
    m_stream = *stream;

    QDBusMessage remote = QDBusMessage::createMethodCall(PortalRequests::service,
        PortalRequests::path, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    remote.setArguments({ QVariant::fromValue(session), QVariantMap() });
    const QDBusMessage reply = m_bus.call(remote, QDBus::Block, kSetupTimeoutMs);
    const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (reply.type() != QDBusMessage::ReplyMessage || !fd.isValid()) {
        close();
        throw DesktopPortalUnreachable {
            QStringLiteral("the portal gave no PipeWire remote: %1").arg(reply.errorMessage())
        };
    }
    // The descriptor object closes its own copy.
    m_fd = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (m_fd < 0) {
        close();
        throw DesktopPortalUnreachable { QStringLiteral("cannot keep the PipeWire remote") };
    }
    qCInfo(screenCastLog) << "Screen cast granted: node" << m_stream.nodeId << "at" << m_stream.position
                          << m_stream.size;
    return Outcome::granted;
}

} // namespace corvane
