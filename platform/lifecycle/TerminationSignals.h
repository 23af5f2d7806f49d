#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane {

// Turns the signals that end a desktop session's processes (SIGTERM from the
// session manager or logind, SIGINT, SIGHUP) into a Qt signal on the thread
// that installed the watcher, so the application can quit in order instead
// of dying mid-write. One watcher per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; false when another watcher exists or the
    // handlers cannot be set.
    bool install();
    ~TerminationSignals() override;

    static TerminationSignals& shared();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(QObject* parent = nullptr);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace corvane
