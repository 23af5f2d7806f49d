#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace corvane {
class PermissionProbes;
class PermissionsModel;
} // namespace corvane

namespace corvane::SettingsUI {

class SettingsLabel;
class SettingsPermissionRow;
class WorkspaceControlButton;

// The Permissions pane: the two grants recording needs and the two optional
// ones, each granted or with a way to it, read afresh on every showing and
// by Check Permissions. The pane has a permissions model of its own.
class PermissionsSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    // The desktop's own probes when `probes` is null.
    explicit PermissionsSettingsView(PermissionProbes* probes = nullptr, QWidget* parent = nullptr);
    ~PermissionsSettingsView() override;

    PermissionsModel& permissions() const { return *m_permissions; }
    // System audio, microphone, assistive voice input, calendar access.
    const QList<SettingsPermissionRow*>& rows() const { return m_rows; }
    // Global hotkeys, typing into other applications, reading their focused
    // field, screen recording: what this desktop session allows.
    const QList<SettingsPermissionRow*>& sessionRows() const { return m_sessionRows; }
    WorkspaceControlButton* checkButton() const { return m_check; }
    // What to check for a missing required or optional grant; hidden when
    // there is nothing to say.
    SettingsLabel* requiredGuidance() const { return m_requiredGuidance; }
    SettingsLabel* optionalGuidance() const { return m_optionalGuidance; }
    // Whether a refresh is running.
    bool isRefreshing() const { return m_refreshing > 0; }

Q_SIGNALS:
    // A refresh of every flag ended and the rows show it.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> refresh();
    void updateRows();
    void showRequiredGuidance(const QString& anchor);

    PermissionsModel* m_permissions;
    QList<SettingsPermissionRow*> m_rows;
    QList<SettingsPermissionRow*> m_sessionRows;
    SettingsLabel* m_requiredGuidance = nullptr;
    SettingsLabel* m_optionalGuidance = nullptr;
    WorkspaceControlButton* m_check = nullptr;
    bool m_refreshedOnce = false;
    int m_refreshing = 0;
};

} // namespace corvane::SettingsUI
