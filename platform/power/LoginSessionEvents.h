#pragma once

#include "platform/power/SessionEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace corvane {

class SleepWatcher;

// Session events from logind (PrepareForSleep; this session's Lock, Unlock
// and Active) on the system bus, and the desktop's screen saver
// (ActiveChanged) on the session bus. Missing services tell nothing.
class LoginSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    LoginSessionEvents(QObject* parent = nullptr);
    LoginSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
    ~LoginSessionEvents() override;

    // This session's object, once logind has named it.
    QString sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    void sessionPathChanged();

private Q_SLOTS:
    void sessionFound(const QDBusMessage& reply);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void unlocked();
    void screenSaverActiveChanged(bool active);

private:
    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    SleepWatcher* m_sleep = nullptr;
    QString m_sessionPath;
};

} // namespace corvane
