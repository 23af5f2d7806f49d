/*
 * Merges three D-Bus sources into the signals of `SessionEvents`: a `SleepWatcher` for sleep and
 * wake, the screen saver on the session bus, and this login session's own logind object. The first
 * two are hooked up in the constructor. The third needs the session's object path, so the
 * constructor only sends the question and `sessionFound` subscribes when the answer comes.
 */
#include "platform/power/LoginSessionEvents.h"

#include "platform/power/SleepWatcher.h"

#include <QDBusArgument>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(sessionLog, "corvane.SessionEvents")

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

LoginSessionEvents::LoginSessionEvents(QObject* parent)
    : LoginSessionEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{
}

LoginSessionEvents::LoginSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : SessionEvents(parent)
    , m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
    // Built from the member, since the `systemBus` parameter has already been moved from.
    m_sleep = new SleepWatcher(m_systemBus, this);
    connect(m_sleep, &SleepWatcher::aboutToSleep, this, &SessionEvents::aboutToSleep);
    connect(m_sleep, &SleepWatcher::woke, this, &SessionEvents::woke);
    // The empty service name accepts the signal from whichever program sends it at this path and
    // interface.
    if (m_sessionBus.isConnected())
        m_sessionBus.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
            SLOT(screenSaverActiveChanged(bool)));
    if (m_systemBus.isConnected()) {
        // "auto": the session this process runs in.
        QDBusMessage get = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
            kLogind + QStringLiteral(".Manager"), QStringLiteral("GetSession"));
        get << QStringLiteral("auto");
        // Does not block: until the reply is handled by the event loop, `sessionPath()` is empty
        // and no unlock or switch is heard from logind.
        m_systemBus.callWithCallback(get, this, SLOT(sessionFound(QDBusMessage)));
    }
}

LoginSessionEvents::~LoginSessionEvents() = default;

void LoginSessionEvents::sessionFound(const QDBusMessage& reply)
{
    // An error reply ends here too; sleep and screen saver signals keep working without a session.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(sessionLog, "No logind session: user switches and unlocks go unnoticed (%s)",
            qPrintable(reply.errorMessage()));
        return;
    }
    m_sessionPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // Both subscriptions are bound to this session's path, so other users' sessions are not heard.
    // They are in place before `sessionPathChanged` goes out.
    m_systemBus.connect(kLogind, m_sessionPath, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(unlocked()));
    m_systemBus.connect(kLogind, m_sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    Q_EMIT sessionPathChanged();
}

void LoginSessionEvents::sessionPropertiesChanged(
    const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // A change that leaves out "Active" yields an invalid variant, which reads as false, just like
    // a switch away. So {Active: true} emits, while {Active: false} or a change of another
    // property does not.
    if (interface == kSessionInterface && changed.value(QStringLiteral("Active")).toBool())
        Q_EMIT sessionBecameActive();
}

void LoginSessionEvents::unlocked() { Q_EMIT screenUnlocked(); }

// The end of the screen saver counts as an unlock, so listeners can get `screenUnlocked` from here
// and from logind for the same return of the user.
void LoginSessionEvents::screenSaverActiveChanged(bool active)
{
    if (!active)
        Q_EMIT screenUnlocked();
}

} // namespace corvane
