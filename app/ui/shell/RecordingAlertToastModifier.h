#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class Clock;
class RecordingAlertState;
class RecordingAlertToastView;

// Lays the recording toast over the top of a host widget while its state
// is presented with an alert.
class RecordingAlertToastModifier final : public QObject {
    Q_OBJECT
public:
    RecordingAlertToastModifier(RecordingAlertState& state, QWidget* host, Clock& clock);

    RecordingAlertToastView* card() const;

private:
    void refresh();

    QPointer<RecordingAlertState> m_state;
    QPointer<QWidget> m_host;
    Clock& m_clock;
    QPointer<RecordingAlertToastView> m_card;
};

} // namespace corvane
