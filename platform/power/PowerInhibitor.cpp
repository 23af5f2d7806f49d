/*
 * Requests a logind inhibitor asynchronously and passes the result to a callback as an owned
 * `InhibitorLock`. The lock is a file descriptor: logind keeps the inhibition until it is closed,
 * so destroying the object is what gives it back. Failures reach the callback as a null pointer.
 */
#include "platform/power/PowerInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(inhibitLog, "corvane.PowerInhibitor")

// logind answers at once; a lost answer must not leave a call pending for long.
constexpr int kCallTimeoutMs = 1000;

} // namespace

PowerInhibitor::PowerInhibitor(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

PowerInhibitor& PowerInhibitor::shared()
{
    // Allocated and never deleted, so it stays usable while other static objects are being
    // destroyed.
    static PowerInhibitor* inhibitor = new PowerInhibitor(QDBusConnection::systemBus());
    return *inhibitor;
}

void PowerInhibitor::inhibit(const QString& what, const QString& why, Mode mode, QObject* context,
    std::function<void(std::unique_ptr<InhibitorLock>)> done)
{
    if (!m_bus.isConnected()) {
        // Queued rather than called directly, so `done` never runs before `inhibit` has returned,
        // the same order as with a real answer.
        QMetaObject::invokeMethod(
            context, [done] { done(nullptr); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Corvane") << why
         << (mode == Mode::block ? QStringLiteral("block") : QStringLiteral("delay"));
    // The watcher is a child of `context`, so deleting `context` also drops the pending answer.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, what, done] {
        // Deferred because the watcher is still emitting `finished` at this point.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCInfo(inhibitLog, "logind gave no %s inhibitor: %s", qUtf8Printable(what),
                qUtf8Printable(reply.errorMessage()));
            done(nullptr);
            return;
        }
        // An argument of another type converts to an invalid descriptor, which is reported as no
        // lock.
        const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
        done(fd.isValid() ? std::make_unique<InhibitorLock>(fd) : nullptr);
    });
}

} // namespace corvane
