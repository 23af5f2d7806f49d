#pragma once

#include <QObject>

namespace corvane {

// Tells whether the machine has a usable network path ("satisfied"): once
// when started, then at every change. Main thread.
class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;

Q_SIGNALS:
    void pathUpdated(bool satisfied);
};

// The desktop's reachability through QNetworkInformation: online is
// satisfied. Without a backend that can tell, the path is reported satisfied
// once at start, so nothing waits for news that never comes.
class SystemNetworkPathMonitor final : public NetworkPathMonitor {
    Q_OBJECT
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    void start() override;

private:
    bool m_started = false;
};

} // namespace corvane
