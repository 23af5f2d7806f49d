#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QWidget;

namespace corvane {

class Clock;
class ErrorAlertState;
class ErrorToastView;

// Lays the error toast over the top of a host widget while its state
// presents an error. Retry runs the state's action, awaited, and then
// dismisses the error it retried; an error reported meanwhile (the retry's
// own failure, say) stays on screen with a countdown of its own.
class ErrorToastModifier final : public QObject {
    Q_OBJECT
public:
    static constexpr double autoDismissSeconds = 8;

    ErrorToastModifier(ErrorAlertState& state, QWidget* host, Clock& clock);
    ErrorToastModifier(ErrorAlertState& state, QWidget* host);

    // The card on screen now, or nothing.
    ErrorToastView* card() const;
    bool isRetrying() const { return m_isRetrying; }

private:
    void refresh();
    void retry();
    static QCoro::Task<> runRetry(QPointer<ErrorToastModifier> self, QPointer<ErrorAlertState> state);

    QPointer<ErrorAlertState> m_state;
    QPointer<QWidget> m_host;
    Clock& m_clock;
    QPointer<ErrorToastView> m_card;
    bool m_isRetrying = false;
};

} // namespace corvane
