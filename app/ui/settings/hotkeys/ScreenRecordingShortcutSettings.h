#pragma once

#include "app/ui/settings/SettingsGroup.h"

namespace corvane {
class HotkeySettingsViewModel;
}

namespace corvane::SettingsUI {

class HotkeyChip;
class SettingsLabel;
class WorkspaceControlButton;

// The Keyboard Shortcuts pane's group of the screen-recording shortcut: the
// shortcut, Change or Cancel of its capture, reset, the capture hint and the
// manager's error. A capture ends when the group leaves the view.
class ScreenRecordingShortcutSettings : public SettingsGroup {
    Q_OBJECT
public:
    explicit ScreenRecordingShortcutSettings(HotkeySettingsViewModel& model, QWidget* parent = nullptr);

    HotkeyChip* chip() const { return m_chip; }
    WorkspaceControlButton* changeButton() const { return m_change; }
    WorkspaceControlButton* resetButton() const { return m_reset; }
    SettingsLabel* captureHint() const { return m_hint; }
    SettingsLabel* errorText() const { return m_error; }

    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    HotkeySettingsViewModel& m_model;
    HotkeyChip* m_chip = nullptr;
    WorkspaceControlButton* m_change = nullptr;
    WorkspaceControlButton* m_reset = nullptr;
    SettingsLabel* m_hint = nullptr;
    SettingsLabel* m_error = nullptr;
};

} // namespace corvane::SettingsUI
