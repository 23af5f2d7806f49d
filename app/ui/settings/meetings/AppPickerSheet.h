#pragma once

#include "app/ui/settings/meetings/MeetingsPaneModel.h"

#include <QDialog>
#include <QHash>
#include <QIcon>

class QLineEdit;
class QListWidget;

namespace corvane::SettingsUI {

class WorkspaceControlButton;

// The sheet that picks an app for one of the lists: the running apps,
// narrowed by a search and read again at each change of it, and a field for
// a name typed by hand. Window-modal over the pane.
class AppPickerSheet : public QDialog {
    Q_OBJECT
public:
    AppPickerSheet(MeetingsPaneModel& model, MeetingsPaneModel::AppListPickerMode mode, QWidget* parent = nullptr);

    MeetingsPaneModel::AppListPickerMode mode() const { return m_mode; }
    QLineEdit* searchField() const { return m_search; }
    QLineEdit* manualField() const { return m_manual; }
    WorkspaceControlButton* addButton() const { return m_add; }
    WorkspaceControlButton* cancelButton() const { return m_cancel; }
    QListWidget* list() const { return m_list; }
    // The apps the list shows now.
    const QList<MeetingsPaneModel::PickerApp>& shownApps() const { return m_shown; }

    // Reads the running apps again and shows those the search lets through.
    void reloadApps();
    // The "Add" button: the trimmed name, when there is one.
    void addManualApp();

Q_SIGNALS:
    void selected(const QString& name);
    void cancelled();

protected:
    void reject() override;

private:
    QIcon greyIcon(const QString& iconName);
    void updateAddButton();

    MeetingsPaneModel& m_model;
    MeetingsPaneModel::AppListPickerMode m_mode;
    QLineEdit* m_search;
    QListWidget* m_list;
    QLineEdit* m_manual;
    WorkspaceControlButton* m_add;
    WorkspaceControlButton* m_cancel;
    QList<MeetingsPaneModel::PickerApp> m_shown;
    QHash<QString, QIcon> m_icons;
    bool m_picked = false;
};

} // namespace corvane::SettingsUI
