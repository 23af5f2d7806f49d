/*
 * Sends calls to the desktop portal and pairs each with the Response signal that follows on a
 * Request object's path. `m_requests` maps that path to the caller's callback and its deadline
 * timer. A request ends by a response, a failed call or the timer, and all three go through
 * `finish`, which removes the entry, so the callback runs at most once. `findPortal` asks the bus
 * who owns the portal's name and keeps the answer in `m_owner`.
 */
#include "platform/session/PortalRequests.h"

#include "platform/session/PortalAnswers.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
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
constexpr int kCallMs = PortalRequests::kQuickAnswerMs;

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
    // 64 random bits as 16 hex digits, padded with zeros: 255 gives "corvane00000000000000ff".
    // Letters and digits alone are also valid in an object path, where the token ends up.
    return QStringLiteral("corvane%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

void PortalRequests::findPortal(std::function<void(bool found)> then)
{
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    owner.setArguments({ service });
    // Being a child of this object, the watcher goes with it, and the callback does not run after
    // that.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(owner, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, then = std::move(then)] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        // An error reply, as when nobody owns the name, clears an owner found earlier.
        m_owner = reply.isValid() ? reply.value() : QString();
        then(!m_owner.isEmpty());
    });
}

// Builds the path the portal will use for a caller and token: ":1.42" and "corvaneab" give
// "/org/freedesktop/portal/desktop/request/1_42/corvaneab".
QString PortalRequests::requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName;
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// A value of another type becomes an empty map, so callers cannot tell it from an empty answer.
QVariantMap PortalRequests::variantMap(const QVariant& value)
{
    return PortalAnswers::map(value).value_or(QVariantMap());
}

// Any sender reaches the slot, which checks it: Qt's own filtering by name
// would hide a forged answer instead of telling of it.
void PortalRequests::listen(const QString& requestPath)
{
    m_bus.connect(QString(), requestPath, kRequestInterface, kResponse, this, SLOT(onResponse(QDBusMessage)));
}

// The arguments must be the same as in `listen`, or Qt finds no connection to remove.
void PortalRequests::unlisten(const QString& requestPath)
{
    m_bus.disconnect(QString(), requestPath, kRequestInterface, kResponse, this, SLOT(onResponse(QDBusMessage)));
}

void PortalRequests::request(const QString& interface, const QString& method, QVariantList arguments,
    QVariantMap options, int timeoutMs, Answer then)
{
    // Wraps the shorter callback and drops the failure text. Naming `Outcome` selects the overload
    // that does the work.
    request(interface, method, std::move(arguments), std::move(options), timeoutMs,
        Outcome([then = std::move(then)](uint response, const QVariantMap& results, const QString&) {
            if (then)
                then(response, results);
        }));
}

void PortalRequests::request(const QString& interface, const QString& method, QVariantList arguments,
    QVariantMap options, int timeoutMs, Outcome then)
{
    const QString token = freshToken();
    // The portal forms the Request's path from this token and the caller's bus name, which is how
    // the path can be known before the call.
    options.insert(QStringLiteral("handle_token"), token);
    const QString requestPath = PortalRequests::requestPath(m_bus.baseService(), token);
    // Subscribed before the call, so an answer that comes at once is heard.
    listen(requestPath);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, interface, method] {
        // Found by its timer: the portal may have moved it to its own path.
        QString timedOut;
        // Only searches; `finish` changes the map and so must wait until the loop is over.
        for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
            if (it->timer == timer)
                timedOut = it.key();
        if (timedOut.isEmpty())
            return;
        // Takes the prompt away, so it does not stay open for nobody.
        m_bus.send(QDBusMessage::createMethodCall(service, timedOut, kRequestInterface, QStringLiteral("Close")));
        finish(timedOut, kFailed, {}, QStringLiteral("the portal did not answer %1.%2 in time").arg(interface, method));
    });
    // This deadline covers the wait for the Response, while `kCallMs` below limits only the call
    // itself.
    timer->start(timeoutMs);
    m_requests.insert(requestPath, Pending { std::move(then), timer });

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    // The options go last, after the method's own arguments.
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, requestPath, method] {
        watcher->deleteLater();
        // A failed call will bring no Response, so the request ends now and not at its deadline.
        if (watcher->isError()) {
            qCWarning(portalLog).noquote() << method << "failed:" << watcher->error().message();
            finish(requestPath, kFailed, {}, watcher->error().message());
            return;
        }
        // Portals before version 0.9 chose the Request's path themselves.
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        const QString handle = reply.isValid() ? reply.value().path() : QString();
        // Nothing to move if the path was predicted rightly, or if the request has already ended
        // and left the map.
        if (handle.isEmpty() || handle == requestPath || !m_requests.contains(requestPath))
            return;
        unlisten(requestPath);
        // Moves callback and timer together to the new path; the timer keeps running, so the
        // deadline does not start again.
        m_requests.insert(handle, m_requests.take(requestPath));
        listen(handle);
    });
}

void PortalRequests::onResponse(const QDBusMessage& message)
{
    // Paths that are not pending, such as one already timed out, are dropped without a word.
    if (!m_requests.contains(message.path()))
        return;
    if (!fromPortal(message)) {
        qCWarning(portalLog).noquote() << "Ignored a portal response from" << message.service()
                                       << "which is not the portal";
        // The request stays pending, so the portal's real answer can still arrive.
        return;
    }
    // (ua{sv}); the portal's answer of another form is a refusal, not a
    // wait for the request's deadline.
    const std::optional<PortalAnswers::Response> response = PortalAnswers::response(message.arguments());
    if (!response) {
        qCWarning(portalLog).noquote() << "Refused a portal response of the unexpected form" << message.signature();
        finish(message.path(), kFailed, {});
        return;
    }
    finish(message.path(), response->code, response->results);
}

void PortalRequests::finish(
    const QString& requestPath, uint response, const QVariantMap& results, const QString& failure)
{
    // Whichever ending comes second finds no entry and stops here.
    if (!m_requests.contains(requestPath))
        return;
    // Taken out before the callback runs, so the callback may start another request without
    // meeting this one.
    const Pending pending = m_requests.take(requestPath);
    // Deleted later and not at once, because this may be running inside the timer's own timeout
    // signal.
    pending.timer->deleteLater();
    unlisten(requestPath);
    if (pending.then)
        pending.then(response, results, failure);
}

} // namespace corvane
