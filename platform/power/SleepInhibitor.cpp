#include "platform/power/SleepInhibitor.h"

#include <QDBusMessage>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(inhibitLog, "corvane.SleepInhibitor")

} // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection systemBus, QString who, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(systemBus))
    , m_who(std::move(who))
{
}

LogindSleepInhibitor::~LogindSleepInhibitor() = default;

void LogindSleepInhibitor::acquire(const QString& why)
{
    if (m_wanted)
        return;
    m_wanted = true;
    if (m_lock.isValid() || m_asking || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << m_who << why << QStringLiteral("delay");
    m_asking = m_bus.callWithCallback(call, this, SLOT(inhibited(QDBusMessage)));
}

void LogindSleepInhibitor::inhibited(const QDBusMessage& reply)
{
    m_asking = false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(inhibitLog, "No sleep delay lock: %s", qPrintable(reply.errorMessage()));
        return;
    }
    QDBusUnixFileDescriptor lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // Released while the answer travelled: the descriptor closes here.
    if (m_wanted)
        m_lock = std::move(lock);
}

void LogindSleepInhibitor::release()
{
    m_wanted = false;
    // Closing our copy of the descriptor ends the lock.
    m_lock = QDBusUnixFileDescriptor();
}

} // namespace corvane
