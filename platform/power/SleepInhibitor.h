#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace corvane {

// Holds the computer's sleep back while work that must end first is under
// way. Main thread.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks for the lock; a second call while it is wanted does nothing.
    virtual void acquire(const QString& why) = 0;
    // Gives it back, also when the answer to `acquire` is still on its way.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

// A logind "delay" lock on sleep: logind announces the sleep
// (PrepareForSleep) and waits for the lock's descriptor to close, at most its
// configured delay. Without logind nothing is held.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
    Q_OBJECT
public:
    LogindSleepInhibitor(QDBusConnection systemBus, QString who, QObject* parent = nullptr);
    ~LogindSleepInhibitor() override;

    void acquire(const QString& why) override;
    void release() override;
    bool isHeld() const override { return m_lock.isValid(); }

private Q_SLOTS:
    void inhibited(const QDBusMessage& reply);

private:
    QDBusConnection m_bus;
    QString m_who;
    bool m_wanted = false;
    bool m_asking = false;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace corvane
