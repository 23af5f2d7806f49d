#pragma once

#include "app/recording/RecordingAlertState.h"
#include "app/ui/shell/TopToastCard.h"
#include "core/async/Clock.h"

#include <functional>
#include <optional>

namespace corvane {

// The recording toast's card: low disk space (leaves by itself after 3 s)
// or a recording stopped because the disk is nearly full (stays until
// Dismiss). Placed under the error toast when both are up.
class RecordingAlertToastView final : public TopToastCard {
    Q_OBJECT
public:
    static constexpr qint64 lowSpaceDismissMs = 3000;

    RecordingAlertToastView(
        RecordingAlertState::Alert alert, std::function<void()> onDismiss, Clock& clock, QWidget* host);
    ~RecordingAlertToastView() override;

    // Another alert in place; a different one starts its own countdown.
    void setAlert(const RecordingAlertState::Alert& alert);
    const RecordingAlertState::Alert& alert() const { return m_alert; }
    // Taken down without dismissing (the state already has).
    void retire();

    QPushButton* dismissButton() const { return m_dismiss; }

    struct Look {
        QString title;
        QString symbol;
        QColor color;
    };
    static Look look(RecordingAlertState::Alert::Kind kind);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void startTask();
    void cancelTask();
    void dismissOnce();

    RecordingAlertState::Alert m_alert;
    std::function<void()> m_onDismiss;
    Clock& m_clock;
    QPushButton* m_dismiss = nullptr;
    std::optional<Clock::TimerId> m_timer;
    bool m_shown = false;
    bool m_done = false;
    bool m_destroying = false;
};

} // namespace corvane
