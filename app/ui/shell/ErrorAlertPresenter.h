#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <QMessageBox>

class QWidget;

namespace corvane {

class ErrorAlertState;

// Shows an error alert state as a window-modal alert over a window: OK,
// Retry for a retryable error with a retry action (the alert closes first,
// then the action runs), and Sign In for an expired session.
class ErrorAlertPresenter final : public QObject {
    Q_OBJECT
public:
    ErrorAlertPresenter(ErrorAlertState& state, QWidget* window);
    QMessageBox* box() const { return m_box; }
    bool isRetrying() const { return m_isRetrying; }

private:
    void refresh();
    void close();
    static QCoro::Task<> runRetry(QPointer<ErrorAlertPresenter> self, std::function<QCoro::Task<>()> action);

    ErrorAlertState& m_state;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
    bool m_isRetrying = false;
};

} // namespace corvane
