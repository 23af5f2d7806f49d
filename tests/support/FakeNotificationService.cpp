/*
 * Acts as the desktop's notification service on the bus at a given address, over a connection of
 * its own. Incoming calls all reach one handler, which records what they carry for the test to
 * read and sends the reply; signals go the other way, when the test asks for them.
 */
#include "tests/support/FakeNotificationService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

namespace corvane::test {

namespace {

const QString kFakeNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kFakeNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FakeNotificationService::FakeNotificationService(const QString& busAddress, QStringList capabilities)
    : m_connectionName(QStringLiteral("fake-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_connection(QDBusConnection::connectToBus(busAddress, m_connectionName))
    , m_capabilities(std::move(capabilities))
{
    // The object is registered before the name, so a client that sees the name appear finds
    // something answering behind it. A failed step skips the rest and leaves m_registered false.
    m_registered = m_connection.isConnected() && m_connection.registerVirtualObject(kFakeNotificationsPath, this)
        && m_connection.registerService(kFakeNotificationsService);
}

FakeNotificationService::~FakeNotificationService()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterObject(kFakeNotificationsPath);
        m_connection.unregisterService(kFakeNotificationsService);
    }
    // The member holds a reference that would keep the connection open, so it is let go before the
    // disconnect.
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// Gives up only the bus name: the connection and object stay, so signals can still be sent
// afterwards.
void FakeNotificationService::stop()
{
    m_connection.unregisterService(kFakeNotificationsService);
    m_registered = false;
}

// A blocking call to the bus itself. Messages on one connection keep their order, so by the time
// the reply comes the bus has taken in everything sent before it.
void FakeNotificationService::flush()
{
    if (m_connection.interface())
        m_connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

bool FakeNotificationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    if (member == QLatin1String("GetServerInformation")) {
        ++serverInformationCalls;
        connection.send(message.createReply(
            { QStringLiteral("fake"), QStringLiteral("corvane tests"), QStringLiteral("1.0"), QStringLiteral("1.2") }));
        return true;
    }
    if (member == QLatin1String("GetCapabilities")) {
        connection.send(message.createReply(QVariant(m_capabilities)));
        return true;
    }
    if (member == QLatin1String("Notify")) {
        const QVariantList args = message.arguments();
        if (args.size() != 8)
            return false;
        // A refused Notify is not recorded and uses up no id.
        if (!failNotifyWith.isEmpty()) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), failNotifyWith));
            return true;
        }
        Notification notification;
        notification.appName = args.at(0).toString();
        notification.replacesId = args.at(1).toUInt();
        notification.summary = args.at(3).toString();
        notification.body = args.at(4).toString();
        notification.actions = args.at(5).toStringList();
        // The hints arrive as a marshalled a{sv}.
        QVariantMap hints;
        if (args.at(6).canConvert<QDBusArgument>())
            args.at(6).value<QDBusArgument>() >> hints;
        else
            hints = args.at(6).toMap();
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            if (it->canConvert<QDBusVariant>())
                *it = it->value<QDBusVariant>().variant();
        }
        notification.hints = hints;
        notification.expireTimeout = args.at(7).toInt();
        // A replacement keeps the id it names, even one never handed out, and leaves the counter
        // alone: with the counter at 4, a new notification gets 5, and one replacing 5 gets 5
        // again. Both are appended, so the list shows each call and not just the latest state.
        notification.id = notification.replacesId != 0 ? notification.replacesId : ++m_nextId;
        notifications << notification;
        connection.send(message.createReply(QVariant::fromValue(notification.id)));
        return true;
    }
    if (member == QLatin1String("CloseNotification")) {
        // Only recorded: no NotificationClosed signal follows unless the test calls
        // closeNotification. A call without arguments is noted as id 0.
        closed << message.arguments().value(0).toUInt();
        connection.send(message.createReply());
        return true;
    }
    return false;
}

void FakeNotificationService::invokeAction(uint id, const QString& actionKey)
{
    sendActionInvoked(m_connection, id, actionKey);
}

void FakeNotificationService::closeNotification(uint id, uint reason)
{
    sendNotificationClosed(m_connection, id, reason);
}

void FakeNotificationService::sendActionInvoked(QDBusConnection from, uint id, const QString& actionKey)
{
    // The interface has the same name as the service, so one constant serves for both.
    QDBusMessage signal = QDBusMessage::createSignal(
        kFakeNotificationsPath, kFakeNotificationsService, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    from.send(signal);
}

void FakeNotificationService::sendNotificationClosed(QDBusConnection from, uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        kFakeNotificationsPath, kFakeNotificationsService, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    from.send(signal);
}

} // namespace corvane::test
