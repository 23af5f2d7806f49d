/*
 * Maps each settings section to a function that builds its pane. Building the table creates no
 * widget: a factory runs when the pane host shows its section, and picks out of the environment
 * the settings groups and services its pane takes. Sections start out with a placeholder pane,
 * which the assignments further down replace with the real one. The account section decides
 * between the two each time it is built.
 */
#include "app/ui/settings/SettingsPanes.h"

#include "app/runmode/LaunchSwitches.h"
#include "app/settings/SettingsModel.h"
#include "app/ui/settings/SettingsEnvironment.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/about/AboutSettingsView.h"
#include "app/ui/settings/account/AccountSettingsView.h"
#include "app/ui/settings/appearance/AppearanceSettingsView.h"
#include "app/ui/settings/audio/AudioSettingsView.h"
#include "app/ui/settings/calendar/CalendarSettingsView.h"
#include "app/ui/settings/developer/DeveloperSettingsView.h"
#include "app/ui/settings/hotkeys/HotkeySettingsView.h"
#include "app/ui/settings/integrations/IntegrationsSettingsView.h"
#include "app/ui/settings/meetings/MeetingDetectionSettingsView.h"
#include "app/ui/settings/permissions/PermissionsSettingsView.h"
#include "app/ui/settings/storage/StorageSettingsView.h"
#include "app/ui/settings/transcription/TranscriptionSettingsView.h"
#include "app/ui/team/TeamManagementView.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/Localized.h"

namespace corvane::SettingsPanes {

SettingsPaneHost::Factories factories()
{
    SettingsPaneHost::Factories table;
    // This pass has to come first, as the later assignments overwrite its entries. A section added
    // to the enum without a pane of its own still gets a working factory. Each lambda captures its
    // section by value, because the loop variable is gone when it runs.
    for (SettingsSection section : allCases<SettingsSection>())
        table[section]
            = [section](const SettingsEnvironment&, QWidget* parent) { return placeholder(section, parent); };
    table[SettingsSection::appearance] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        // Asked for when the pane is built, so the fallback to the shared settings is settled then
        // and not when the table is made.
        SettingsModel& settings = environment.settingsModel();
        AppearanceViewModel::Services services;
        // The environment is const here, so the two functions are copied; the pane's services hold
        // their own and can be moved on to the view.
        services.prepareForTermination = environment.prepareForTermination;
        services.relaunch = environment.relaunch;
        return new SettingsUI::AppearanceSettingsView(
            settings.appearance(), settings.ui(), std::move(services), parent);
    };
    // Besides the audio settings, this pane takes the transcription settings, the group that the
    // transcription pane gets as well.
    table[SettingsSection::audio] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        SettingsModel& settings = environment.settingsModel();
        return new SettingsUI::AudioSettingsView(
            settings.audio(), settings.transcription(), TranscriptionLanguageCatalog::shared(), parent);
    };
    table[SettingsSection::about] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        SettingsUI::AboutSettingsView::Services services;
        // Either pointer may be null; it is passed on as it is, without a check here.
        services.updater = environment.updater;
        services.browser = environment.browser;
        services.openBugReport = environment.openBugReport;
        return new SettingsUI::AboutSettingsView(std::move(services), parent);
    };
    table[SettingsSection::permissions] = [](const SettingsEnvironment&, QWidget* parent) -> QWidget* {
        return new SettingsUI::PermissionsSettingsView(nullptr, parent);
    };
    table[SettingsSection::storage] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        StorageViewModel::Services services;
        services.context = environment.context;
        return new SettingsUI::StorageSettingsView(std::move(services), parent);
    };
    // The return type has to be spelled out: the two returns give different pointer types, from
    // which a lambda cannot deduce one.
    table[SettingsSection::account] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        // Without the server facade there is no session to show.
        if (!environment.api)
            return placeholder(SettingsSection::account, parent);
        // From here on the API pointer is known to be set; the context is passed on unchecked and
        // may be null.
        AccountViewModel::Services services;
        services.api = environment.api;
        services.context = environment.context;
        return new SettingsUI::AccountSettingsView(std::move(services), parent);
    };
    table[SettingsSection::integrations] = [](const SettingsEnvironment&, QWidget* parent) -> QWidget* {
        return new SettingsUI::IntegrationsSettingsView(IntegrationsViewModel::Options::standard(), parent);
    };
    // A static make() is stored directly, so it has to be callable with the environment and the
    // parent and return a widget pointer, as the Factory type asks.
    table[SettingsSection::hotkeys] = &SettingsUI::HotkeySettingsView::make;
    table[SettingsSection::developer] = &SettingsUI::DeveloperSettingsView::make;
    table[SettingsSection::meetings] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        return new SettingsUI::MeetingDetectionSettingsView(environment.settingsModel().meeting(), {}, parent);
    };
    table[SettingsSection::calendars] = [](const SettingsEnvironment&, QWidget* parent) -> QWidget* {
        // The run mode is asked for each time the pane is built, not once for the table.
        return new SettingsUI::CalendarSettingsView({ .screenshotMode = isScreenshotMode() }, parent);
    };
    table[SettingsSection::transcription] = [](const SettingsEnvironment& environment, QWidget* parent) -> QWidget* {
        // The pane gets the address of the settings group itself, not a copy of it.
        return new SettingsUI::TranscriptionSettingsView({ &environment.settingsModel().transcription() }, parent);
    };
    table[SettingsSection::team]
        = [](const SettingsEnvironment&, QWidget* parent) -> QWidget* {
        // The same switch as for the calendars, but negated: in screenshot mode the calendar pane
        // gets true and this one false.
        return new TeamManagementView({ .loadsOnAppear = !isScreenshotMode() }, parent);
    };
    return table;
}

QWidget* placeholder(SettingsSection section, QWidget* parent)
{
    using namespace SettingsUI;
    // The placeholder uses the section's own name, icon and tone, so only its content differs from
    // one section to the next.
    auto* pane
        = new SettingsSectionContainer(toRaw(section), icon(section), SettingsStyle::sidebarTone(section), parent);
    // The name ends in the section's raw value, so each section's placeholder can be found by its
    // own name, while the line of text inside has the same name in all of them.
    pane->setObjectName(QStringLiteral("settings.pane.") + toRaw(section));
    auto* line = new SettingsLabel(localized("main.placeholder_detail", "This screen is on its way."),
        SettingsStyle::rowTitleSize, QFont::Normal, SettingsLabel::Tone::secondary);
    line->setObjectName(QStringLiteral("settings.pane.placeholder"));
    // Lets a longer translation run over several lines instead of widening the pane.
    line->setWordWrap(true);
    pane->addContent(line);
    return pane;
}

} // namespace corvane::SettingsPanes
