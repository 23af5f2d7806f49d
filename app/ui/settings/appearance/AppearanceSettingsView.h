#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/appearance/AppearanceViewModel.h"

#include <QPointer>

#include <vector>

class QMessageBox;

namespace corvane::SettingsUI {

class SettingsChoiceMenu;
class SettingsSwitch;
class ThemeOptionButton;

// The Appearance pane: interface language (with the restart it needs),
// theme, accent colour and the four general switches. Every control writes
// its setting at once and follows changes made elsewhere.
class AppearanceSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    AppearanceSettingsView(AppearanceSettings& settings, UISettings& uiSettings, AppearanceViewModel::Services services,
        QWidget* parent = nullptr);

    AppearanceViewModel& model() { return *m_model; }
    SettingsChoiceMenu* languageMenu() const { return m_language; }
    SettingsChoiceMenu* accentMenu() const { return m_accent; }
    const QList<ThemeOptionButton*>& themeButtons() const { return m_themes; }
    // The four general switches, in order.
    const QList<SettingsSwitch*>& generalSwitches() const { return m_switches; }
    QMessageBox* restartAlert() const { return m_alert; }

private:
    QWidget* buildLanguageGroup();
    QWidget* buildThemeGroup();
    QWidget* buildAccentGroup();
    QWidget* buildGeneralGroup();
    void refreshRestartAlert();

    AppearanceViewModel* m_model;
    SettingsChoiceMenu* m_language = nullptr;
    SettingsChoiceMenu* m_accent = nullptr;
    QList<ThemeOptionButton*> m_themes;
    QList<SettingsSwitch*> m_switches;
    QPointer<QMessageBox> m_alert;
    std::vector<SettingSubscription> m_subscriptions;
};

} // namespace corvane::SettingsUI
