#pragma once

#include <QObject>
#include <QPointer>

#include <QMessageBox>
class QWidget;

namespace corvane {

class ErrorAlertState;

// Shows the application-wide error alert as a window-modal box over a
// window, with Retry when the reporter gave a retry action.
class ErrorAlertPresenter : public QObject {
    Q_OBJECT
public:
    ErrorAlertPresenter(ErrorAlertState& state, QWidget* window);
    QMessageBox* box() const { return m_box; }

private:
    void refresh();

    ErrorAlertState& m_state;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
};

} // namespace corvane
