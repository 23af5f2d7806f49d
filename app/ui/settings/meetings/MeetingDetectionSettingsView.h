#pragma once

#include "app/settings/Setting.h"
#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/meetings/AppPickerSheet.h"
#include "app/ui/settings/meetings/MeetingsPaneModel.h"

#include <QPointer>

#include <vector>

class QVBoxLayout;

namespace corvane {
class MeetingSettings;
}

namespace corvane::SettingsUI {

class MeetingEndBehaviorRow;
class MeetingReminderIntervalsView;
class MeetingServiceAppRow;
class SettingsGroup;
class SettingsSwitch;
class WorkspaceControlButton;

// The Meetings pane: detection, calendar reminders, the apps that open
// meeting links, auto-recording and auto-stop, and the extra and ignored
// meeting apps. Every control writes to the meeting settings at once and
// shows their changes from anywhere at once.
class MeetingDetectionSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    MeetingDetectionSettingsView(
        MeetingSettings& settings, MeetingsPaneModel::Services services = {}, QWidget* parent = nullptr);
    ~MeetingDetectionSettingsView() override;

    MeetingsPaneModel& model() { return *m_model; }
    // The groups in order, shown or not.
    const QList<SettingsGroup*>& groups() const { return m_groups; }
    SettingsSwitch* detectionSwitch() const { return m_detection; }
    SettingsSwitch* onlyLinksSwitch() const { return m_onlyLinks; }
    SettingsSwitch* remindersSwitch() const { return m_reminders; }
    SettingsSwitch* autoRecordSwitch() const { return m_autoRecord; }
    QWidget* reminderRow() const { return m_reminderRow; }
    MeetingReminderIntervalsView* reminderChips() const { return m_chips; }
    MeetingEndBehaviorRow* autoStopRow() const { return m_autoStop; }
    WorkspaceControlButton* addCustomAppButton() const { return m_addCustom; }
    WorkspaceControlButton* addExcludedAppButton() const { return m_addExcluded; }
    // The entries' texts as listed.
    QStringList customAppRows() const;
    QStringList excludedAppRows() const;
    QWidget* excludedPlaceholder() const { return m_excludedPlaceholder; }
    // Removes one listed entry as its button would.
    void clickRemove(MeetingsPaneModel::AppListPickerMode list, int row);
    QList<MeetingServiceAppRow*> serviceRows() const;
    QWidget* customServicesDivider() const { return m_serviceDivider; }
    AppPickerSheet* appPicker() const { return m_sheet; }

private:
    QWidget* buildLinkAppsSection();
    QWidget* buildAppListSection(MeetingsPaneModel::AppListPickerMode mode);
    QWidget* sectionHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* trailing);
    void refresh();
    void refreshAppList(MeetingsPaneModel::AppListPickerMode mode);
    void refreshCustomServices();
    void refreshPicker();

    MeetingSettings& m_settings;
    MeetingsPaneModel* m_model;
    QList<SettingsGroup*> m_groups;
    SettingsSwitch* m_detection = nullptr;
    SettingsSwitch* m_onlyLinks = nullptr;
    SettingsSwitch* m_reminders = nullptr;
    SettingsSwitch* m_autoRecord = nullptr;
    QWidget* m_reminderRow = nullptr;
    MeetingReminderIntervalsView* m_chips = nullptr;
    MeetingEndBehaviorRow* m_autoStop = nullptr;
    WorkspaceControlButton* m_addCustom = nullptr;
    WorkspaceControlButton* m_addExcluded = nullptr;
    QVBoxLayout* m_customRows = nullptr;
    QVBoxLayout* m_excludedRows = nullptr;
    QWidget* m_excludedPlaceholder = nullptr;
    QStringList m_shownCustom;
    QStringList m_shownExcluded;
    bool m_listsBuilt = false;
    QList<MeetingServiceAppRow*> m_knownRows;
    QList<MeetingServiceAppRow*> m_customServiceRows;
    QStringList m_shownServiceKeys;
    QWidget* m_serviceDivider = nullptr;
    QVBoxLayout* m_customServiceLayout = nullptr;
    QPointer<AppPickerSheet> m_sheet;
};

} // namespace corvane::SettingsUI
