#pragma once

#include "app/models/MeetingPlatform.h"

#include <QWidget>

namespace corvane {
class MeetingsPaneModel;
}

namespace corvane::SettingsUI {

class SettingsChoiceMenu;

// One meeting service's preferred app: its symbol and name, a menu of
// "System Default" and the apps that can open its links, and for a service
// of no known platform a button that forgets it. The apps are read when the
// row is first shown.
class MeetingServiceAppRow : public QWidget {
    Q_OBJECT
public:
    MeetingServiceAppRow(MeetingsPaneModel& model, const QString& label, const QString& iconName,
        const QString& settingsKey, MeetingPlatform platform, bool isCustom, QWidget* parent = nullptr);

    const QString& settingsKey() const { return m_key; }
    bool isCustom() const { return m_custom; }
    bool hasLoadedApps() const { return m_loaded; }
    SettingsChoiceMenu* menu() const { return m_menu; }
    QWidget* removeButton() const { return m_remove; }

    // Fills the menu with the platform's apps; once per row.
    void loadApps();
    // Shows the stored choice.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MeetingsPaneModel& m_model;
    QString m_key;
    MeetingPlatform m_platform;
    bool m_custom;
    bool m_loaded = false;
    SettingsChoiceMenu* m_menu;
    QWidget* m_remove = nullptr;
};

} // namespace corvane::SettingsUI
