#pragma once

#include "app/ui/settings/SettingsStyle.h"

#include <QString>
#include <QWidget>

namespace corvane {

class ActivitySpinner;

namespace SettingsUI {
class WorkspaceControlButton;
}

// A control button that shows a small spinner in place of its title while
// busy.
class TeamBusyButton : public QWidget {
    Q_OBJECT
public:
    TeamBusyButton(const QString& title, SettingsUI::WorkspaceControlButtonStyle::Variant variant, int minimumWidth, QWidget* parent = nullptr);
    SettingsUI::WorkspaceControlButton* button() const { return m_button; }
    ActivitySpinner* spinner() const { return m_spinner; }
    void setBusy(bool busy);
    bool isBusy() const;

Q_SIGNALS:
    void clicked();

private:
    SettingsUI::WorkspaceControlButton* m_button;
    ActivitySpinner* m_spinner;
    QString m_title;
};

} // namespace corvane
