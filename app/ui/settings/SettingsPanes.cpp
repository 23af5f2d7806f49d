#include "app/ui/settings/SettingsPanes.h"

#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/integrations/IntegrationsSettingsView.h"
#include "core/util/Localized.h"

namespace corvane::SettingsPanes {

SettingsPaneHost::Factories factories()
{
    SettingsPaneHost::Factories table;
    for (SettingsSection section : allCases<SettingsSection>())
        table[section]
            = [section](const SettingsEnvironment&, QWidget* parent) { return placeholder(section, parent); };
    table[SettingsSection::integrations] = [](const SettingsEnvironment&, QWidget* parent) -> QWidget* {
        return new SettingsUI::IntegrationsSettingsView(IntegrationsViewModel::Options::standard(), parent);
    };
    return table;
}

QWidget* placeholder(SettingsSection section, QWidget* parent)
{
    using namespace SettingsUI;
    auto* pane
        = new SettingsSectionContainer(toRaw(section), icon(section), SettingsStyle::sidebarTone(section), parent);
    pane->setObjectName(QStringLiteral("settings.pane.") + toRaw(section));
    auto* line = new SettingsLabel(localized("main.placeholder_detail", "This screen is on its way."),
        SettingsStyle::rowTitleSize, QFont::Normal, SettingsLabel::Tone::secondary);
    line->setObjectName(QStringLiteral("settings.pane.placeholder"));
    line->setWordWrap(true);
    pane->addContent(line);
    return pane;
}

} // namespace corvane::SettingsPanes
