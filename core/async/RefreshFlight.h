#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace corvane {

// One run of a refresh that every caller asking while it runs shares: the
// first caller starts it, later ones wait for the same outcome. The run
// settles it once with `finish`. Main thread.
class RefreshFlight : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    // Settles the flight; a second call is ignored.
    void finish(std::exception_ptr outcome);
    // Returns when the flight has settled; rethrows its failure.
    static QCoro::Task<> wait(std::shared_ptr<RefreshFlight> flight);

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

} // namespace corvane
