#pragma once

#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/developer/PermissionTestingModel.h"

namespace corvane {
class SettingsPanel;
}

namespace corvane::SettingsUI {

class SettingsLabel;
class WorkspaceControlButton;

// "Permission Testing": resets the application's privacy entries through
// tccutil and shows the last progress or outcome line.
class PermissionTestingView : public SettingsGroup {
    Q_OBJECT
public:
    explicit PermissionTestingView(std::unique_ptr<ProcessRunner> runner = nullptr, QWidget* parent = nullptr);

    PermissionTestingModel& model() { return *m_model; }
    WorkspaceControlButton* button(const QString& service) const;
    QWidget* outputBox() const { return m_outputBox; }
    SettingsLabel* outputText() const { return m_output; }

private:
    void refresh();

    PermissionTestingModel* m_model;
    QList<WorkspaceControlButton*> m_buttons;
    QWidget* m_outputBox = nullptr;
    SettingsLabel* m_output = nullptr;
};

} // namespace corvane::SettingsUI
