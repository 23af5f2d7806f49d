#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/integrations/IntegrationsViewModel.h"

#include <QPointer>

class QMessageBox;
class QStackedWidget;

namespace corvane {
class ActivitySpinner;
}

namespace corvane::SettingsUI {

class SettingsLabel;
class SettingsSwitch;
class WorkspaceControlButton;

// The Integrations pane: the desktop's requirement, a switch per assistant
// whose file Corvane writes, a copy button per assistant that takes a
// snippet, and how the setup works. Each showing looks the files up again.
class IntegrationsSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    explicit IntegrationsSettingsView(
        IntegrationsViewModel::Options options = IntegrationsViewModel::Options::standard(), QWidget* parent = nullptr);

    IntegrationsViewModel& model() { return *m_model; }
    // The result alert while it is shown.
    QMessageBox* alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ClientRow {
        QString id;
        SettingsLabel* subtitle = nullptr;
        QStackedWidget* control = nullptr;
        ActivitySpinner* spinner = nullptr;
        SettingsSwitch* toggle = nullptr;
    };
    struct ManualRow {
        QString id;
        WorkspaceControlButton* copy = nullptr;
    };

    QWidget* buildRequirementGroup();
    QWidget* buildOneClickGroup();
    QWidget* buildManualGroup();
    QWidget* buildStepsGroup();
    void refresh();
    void refreshAlert();

    IntegrationsViewModel* m_model;
    QList<ClientRow> m_clientRows;
    QList<ManualRow> m_manualRows;
    QPointer<QMessageBox> m_alert;
};

} // namespace corvane::SettingsUI
