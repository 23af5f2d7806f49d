#pragma once

#include "app/models/ErrorAlertState.h"
#include "app/ui/settings/SettingsGroup.h"
#include "core/transcription-types/APIError.h"

#include <QList>
#include <QString>

namespace corvane {
class ErrorAlertPresenter;
}

namespace corvane::SettingsUI {

class WorkspaceControlButton;

// "Error Alert Testing": one button per kind of server error, each shown the
// way the application shows it, on an alert state of this tool's own (the
// application's is never touched), over the developer pane.
class ErrorTestingView : public SettingsGroup {
    Q_OBJECT
public:
    struct Sample {
        QString button;
        APIError error;
        bool retries;
    };

    explicit ErrorTestingView(QWidget* parent = nullptr);

    // The seven samples in button order.
    static QList<Sample> samples();
    // What every retry does: one log line.
    static QCoro::Task<> retryTapped();

    ErrorAlertState& errorAlert() { return m_errorAlert; }
    ErrorAlertPresenter* presenter() const { return m_presenter; }
    WorkspaceControlButton* button(const QString& title) const;
    void triggerTestError(const Sample& sample);

private:
    ErrorAlertState m_errorAlert;
    ErrorAlertPresenter* m_presenter = nullptr;
    QList<WorkspaceControlButton*> m_buttons;
};

} // namespace corvane::SettingsUI
