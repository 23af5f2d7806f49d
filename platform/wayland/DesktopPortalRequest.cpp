#include "platform/wayland/DesktopPortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(portalRequestLog, "corvane.Portal")

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

DesktopPortalRequest::DesktopPortalRequest(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QString DesktopPortalRequest::requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName;
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString DesktopPortalRequest::freshToken()
{
    return QStringLiteral("corvane%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QVariantMap DesktopPortalRequest::variantMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

bool DesktopPortalRequest::listen(const QString& path)
{
    // Any sender reaches the slot, which checks it: Qt's own filtering by
    // name would hide a forged answer instead of telling of it.
    return m_bus.connect(
        QString(), path, kRequestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
}

void DesktopPortalRequest::unlisten(const QString& path)
{
    m_bus.disconnect(
        QString(), path, kRequestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
}

void DesktopPortalRequest::onResponse(const QDBusMessage& message)
{
    if (m_response || message.path() != m_path)
        return;
    if (message.service() != m_owner) {
        qCWarning(portalRequestLog).noquote()
            << "Ignored a portal response from" << message.service() << "which is not the portal";
        return;
    }
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || !arguments.at(0).canConvert<uint>()) {
        qCWarning(portalRequestLog) << "Ignored a portal response of an unexpected form";
        return;
    }
    m_response = DesktopPortalResponse { arguments.at(0).toUInt(), variantMap(arguments.at(1)) };
    if (m_loop)
        m_loop->quit();
}

DesktopPortalResponse DesktopPortalRequest::call(
    const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options, int timeoutMs)
{
    if (!m_bus.isConnected())
        throw DesktopPortalUnreachable { QStringLiteral("no session bus") };
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(QString::fromLatin1(portalService));
    if (!owner.isValid())
        throw DesktopPortalUnreachable { QStringLiteral("no desktop portal on the bus") };
    m_owner = owner.value();
    m_response.reset();

    const QString token = freshToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Listening before the call: a fast portal can answer before the call
    // returns its request's path.
    m_path = requestPath(m_bus.baseService(), token);
    if (!listen(m_path))
        throw DesktopPortalUnreachable { QStringLiteral("cannot listen for the portal's response") };

    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalPath), interface, method);
    message.setArguments(QVariantList(arguments) << options);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, 25000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        unlisten(m_path);
        throw DesktopPortalUnreachable { reply.errorMessage().isEmpty() ? QStringLiteral("no answer from the portal")
                                                                        : reply.errorMessage() };
    }
    const QString handle = reply.arguments().at(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != m_path && !m_response) {
        // Portals before version 0.9 chose the path themselves.
        unlisten(m_path);
        m_path = handle;
        listen(m_path);
    }

    if (!m_response) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    unlisten(m_path);
    if (!m_response) {
        // Takes the prompt away, so it does not stay open for nobody.
        QDBusMessage close = QDBusMessage::createMethodCall(
            QString::fromLatin1(portalService), m_path, kRequestInterface, QStringLiteral("Close"));
        m_bus.call(close, QDBus::NoBlock);
        throw DesktopPortalUnreachable {
            QStringLiteral("the portal did not answer %1.%2 in time").arg(interface, method)
        };
    }
    return *m_response;
}

} // namespace corvane
