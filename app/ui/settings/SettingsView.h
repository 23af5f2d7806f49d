#pragma once

#include "app/ui/settings/SettingsPaneHost.h"
#include "app/ui/settings/SettingsWindowModel.h"
#include "core/async/ScopedConnection.h"

#include <QDialog>

#include <map>

class QScrollArea;
class QVBoxLayout;

namespace corvane {

class TeamsFeatureFlag;

namespace SettingsUI {
class SettingsSidebarButton;
class WorkspaceControlButton;
} // namespace SettingsUI

// The settings window: a window-modal sheet over the main window, of a fixed
// size, with the list of offered sections on the left and the shown
// section's pane on the right under a "Done" button. Return presses "Done"
// unless a text field of a pane has the focus; the arrow keys walk the list
// while it has the focus. Each one is opened with `open()` and starts afresh.
class SettingsView : public QDialog {
    Q_OBJECT
public:
    SettingsView(SettingsEnvironment environment, TeamsFeatureFlag& teams,
        std::optional<SettingsSection> requested = std::nullopt, QWidget* parent = nullptr,
        SettingsPaneHost::Factories factories = {});
    ~SettingsView() override;

    static constexpr int windowWidth = 860;
    static constexpr int windowHeight = 620;
    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarIdeal = 220;
    static constexpr int sidebarMaximum = 250;
    static constexpr int rowSpacing = 3;
    static constexpr int listInset = 12;
    // The list column's width: the ideal one, widened (up to the maximum)
    // until every title fits on its row when selected, in the font in use.
    static int sidebarWidth();

    SettingsWindowModel& model() { return m_model; }
    SettingsPaneHost* paneHost() const { return m_host; }
    QScrollArea* sectionList() const { return m_list; }
    SettingsUI::SettingsSidebarButton* row(SettingsSection section) const;
    SettingsUI::WorkspaceControlButton* doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void showDisplayed();
    void repaintBackground();
    bool textEditorHasFocus() const;

    SettingsWindowModel m_model;
    QWidget* m_sidebarColumn = nullptr;
    QWidget* m_backdrop = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    std::map<SettingsSection, SettingsUI::SettingsSidebarButton*> m_rowFor;
    SettingsPaneHost* m_host = nullptr;
    SettingsUI::WorkspaceControlButton* m_done = nullptr;
    bool m_appeared = false;
    ScopedConnection m_focusWatch;
};

} // namespace corvane
