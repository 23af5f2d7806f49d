#include "platform/session/PortalRequests.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(portalLog, "corvane.Portal")

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// Every call answers at once; only its Response may wait for the user.
constexpr int kCallMs = 10000;

} // namespace

const QString PortalRequests::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequests::path = QStringLiteral("/org/freedesktop/portal/desktop");

PortalRequests::PortalRequests(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QString PortalRequests::freshToken()
{
    return QStringLiteral("corvane%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

void PortalRequests::findPortal(std::function<void(bool found)> then)
{
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    owner.setArguments({ service });
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(owner, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, then = std::move(then)] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        m_owner = reply.isValid() ? reply.value() : QString();
        then(!m_owner.isEmpty());
    });
}

void PortalRequests::request(const QString& interface, const QString& method, QVariantList arguments,
    QVariantMap options, int timeoutMs, Answer then)
{
    const QString token = freshToken();
    options.insert(QStringLiteral("handle_token"), token);
    QString sender = m_bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Subscribed before the call, so an answer that comes at once is heard.
    m_bus.connect(service, requestPath, kRequestInterface, kResponse, this, SLOT(onResponse(QDBusMessage)));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, requestPath] { finish(requestPath, kFailed, {}); });
    timer->start(timeoutMs);
    m_requests.insert(requestPath, Pending { std::move(then), timer });

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, requestPath, method] {
        watcher->deleteLater();
        if (!watcher->isError())
            return;
        qCWarning(portalLog).noquote() << method << "failed:" << watcher->error().message();
        finish(requestPath, kFailed, {});
    });
}

void PortalRequests::onResponse(const QDBusMessage& message)
{
    if (!fromPortal(message) || !m_requests.contains(message.path())) {
        qCWarning(portalLog).noquote() << "Ignored a portal response from" << message.service();
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    finish(message.path(), arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(arguments.at(1)));
}

void PortalRequests::finish(const QString& requestPath, uint response, const QVariantMap& results)
{
    if (!m_requests.contains(requestPath))
        return;
    const Pending pending = m_requests.take(requestPath);
    pending.timer->deleteLater();
    m_bus.disconnect(service, requestPath, kRequestInterface, kResponse, this, SLOT(onResponse(QDBusMessage)));
    if (pending.then)
        pending.then(response, results);
}

} // namespace corvane
