#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <QObject>

#include <functional>
#include <memory>

namespace corvane {

// One logind inhibitor lock: held while the object lives.
class InhibitorLock {
public:
    explicit InhibitorLock(QDBusUnixFileDescriptor fd)
        : m_fd(std::move(fd))
    {
    }
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;

private:
    QDBusUnixFileDescriptor m_fd;
};

// Asks logind to hold off idle sleep, or to delay a sleep until a recording
// is stopped, through its Inhibit call on the system bus. Without logind no
// lock is given and nothing else changes.
class PowerInhibitor {
public:
    enum class Mode { block, delay };

    explicit PowerInhibitor(QDBusConnection bus);
    // Over the system bus; created on first use.
    static PowerInhibitor& shared();

    // `what` is logind's list ("idle", "sleep", ...). `done` gets the lock
    // later on `context`'s thread, or nothing when logind refuses or is absent;
    // not at all once `context` is gone. The call never blocks.
    void inhibit(const QString& what, const QString& why, Mode mode, QObject* context,
        std::function<void(std::unique_ptr<InhibitorLock>)> done);

private:
    QDBusConnection m_bus;
};

} // namespace corvane
