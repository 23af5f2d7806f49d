#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"

#include <functional>

namespace corvane {
class BrowserOpener;
class Bundle;
class SoftwareUpdater;
class UserDefaults;
} // namespace corvane

namespace corvane::SettingsUI {

class ActionRow;
class SettingsSwitch;

// The About pane: the application's name, version and tagline; the web
// site's pages; beta participation, team workspaces and the update check;
// the feedback mail and the bug report.
class AboutSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    struct Services {
        const Bundle* bundle = nullptr; // the main bundle when null
        UserDefaults* defaults = nullptr; // the standard defaults when null
        SoftwareUpdater* updater = nullptr; // the shared updater when null
        BrowserOpener* browser = nullptr; // the desktop's when null
        // Opens the bug-report sheet over the pane; nothing when empty.
        std::function<void(QWidget* parent)> openBugReport;
    };

    explicit AboutSettingsView(Services services, QWidget* parent = nullptr);

    // "Version 1.2 (Build 120)", "Unknown" for a missing value.
    static QString versionLine(const Bundle& bundle);
    // The information-list key of the web site's address.
    static constexpr const char* websiteKey = "CorvaneWebsiteURL";
    static QString websiteURL(const Bundle& bundle);

    SettingsSwitch* betaSwitch() const { return m_beta; }
    SettingsSwitch* teamsSwitch() const { return m_teams; }
    QWidget* teamsRow() const { return m_teamsRow; }
    ActionRow* checkForUpdatesRow() const { return m_check; }

private:
    QWidget* buildHeader();
    QWidget* buildLinksGroup();
    QWidget* buildUpdatesGroup();
    QWidget* buildSupportGroup();
    void refreshUpdates();

    Services m_services;
    const Bundle& m_bundle;
    UserDefaults& m_defaults;
    SoftwareUpdater& m_updater;
    BrowserOpener& m_browser;
    SettingsSwitch* m_beta = nullptr;
    SettingsSwitch* m_teams = nullptr;
    QWidget* m_teamsDivider = nullptr;
    QWidget* m_teamsRow = nullptr;
    ActionRow* m_check = nullptr;
};

} // namespace corvane::SettingsUI
