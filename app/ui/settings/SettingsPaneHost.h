#pragma once

#include "app/settings/SettingsEnums.h"
#include "app/ui/settings/SettingsEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace corvane {

// The detail column of the settings window: it builds the pane of the shown
// section from that section's factory, and deletes it, with everything the
// pane owns, as soon as another section is shown or the host goes.
class SettingsPaneHost : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(const SettingsEnvironment& environment, QWidget* parent)>;
    using Factories = std::map<SettingsSection, Factory>;

    // A section without a factory shows the stand-in pane.
    SettingsPaneHost(SettingsEnvironment environment, Factories factories, QWidget* parent = nullptr);
    ~SettingsPaneHost() override;

    // Builds the section's pane unless it is the one shown already.
    void show(SettingsSection section);
    std::optional<SettingsSection> section() const { return m_section; }
    QWidget* pane() const { return m_pane; }
    const SettingsEnvironment& environment() const { return m_environment; }

Q_SIGNALS:
    void paneChanged(QWidget* pane);

private:
    SettingsEnvironment m_environment;
    Factories m_factories;
    std::optional<SettingsSection> m_section;
    QPointer<QWidget> m_pane;
};

} // namespace corvane
