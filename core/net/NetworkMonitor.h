#pragma once

#include <QObject>

namespace corvane {

// Watches whether the machine has a usable network path. Lives on the main
// thread; `pathChanged` is emitted there.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins watching. The first `pathChanged` carries the current state; a
    // system that cannot tell reports a network once and then nothing more.
    virtual void start() = 0;

Q_SIGNALS:
    void pathChanged(bool satisfied);
};

// The system's view through QNetworkInformation. Without a reachability
// backend (containers, headless sessions) it reports a network once, so
// nothing waits for news that never comes.
class SystemNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    using NetworkMonitor::NetworkMonitor;

    void start() override;
};

} // namespace corvane
