#pragma once

#include <QDBusConnection>
#include <QObject>

namespace corvane {

// Tells when the computer goes to sleep and wakes again, from logind's
// PrepareForSleep signal on the system bus. Without logind nothing is ever
// told, and one log line says so. Shared by everything that reacts to a
// wake (the store sentinel, the hotkeys, dictation, recording).
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    // Over the system bus; created on first use.
    static SleepWatcher& shared();

    // Whether logind was there to listen to when the watcher started.
    bool hasLogind() const { return m_hasLogind; }

Q_SIGNALS:
    void aboutToSleep();
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    bool m_hasLogind = false;
};

} // namespace corvane
