#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/calendar/CalendarPaneModel.h"

namespace corvane::SettingsUI {

class CalendarIntegrationRow;
class SettingsGroup;
class SettingsLabel;
class WorkspaceControlButton;

// The Calendars pane: the device's calendars (where the desktop has any) and
// Google Calendar with their Connect buttons, the notice when the device
// refused access, and how many events were fetched when, with a refresh.
class CalendarSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    explicit CalendarSettingsView(CalendarPaneModel::Services services = {}, QWidget* parent = nullptr);

    CalendarPaneModel& model() { return *m_model; }
    CalendarIntegrationRow* appleRow() const { return m_apple; }
    CalendarIntegrationRow* googleRow() const { return m_google; }
    QWidget* permissionNotice() const { return m_notice; }
    QWidget* appleDivider() const { return m_divider; }
    SettingsGroup* statusGroup() const { return m_status; }
    SettingsLabel* eventCount() const { return m_count; }
    SettingsLabel* lastSynced() const { return m_synced; }
    WorkspaceControlButton* refreshButton() const { return m_refresh; }
    // Redraws from the model; the pane does so at each store change.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CalendarPaneModel* m_model;
    CalendarIntegrationRow* m_apple = nullptr;
    CalendarIntegrationRow* m_google = nullptr;
    QWidget* m_notice = nullptr;
    QWidget* m_divider = nullptr;
    SettingsGroup* m_status = nullptr;
    SettingsLabel* m_count = nullptr;
    SettingsLabel* m_synced = nullptr;
    WorkspaceControlButton* m_refresh = nullptr;
};

} // namespace corvane::SettingsUI
