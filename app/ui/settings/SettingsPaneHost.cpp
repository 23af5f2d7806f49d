#include "app/ui/settings/SettingsPaneHost.h"

#include "app/ui/settings/SettingsPanes.h"

#include <QVBoxLayout>

namespace corvane {

SettingsPaneHost::SettingsPaneHost(SettingsEnvironment environment, Factories factories, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_factories(std::move(factories))
{
    setObjectName(QStringLiteral("settings.paneHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

SettingsPaneHost::~SettingsPaneHost()
{
    // The pane goes before the environment it was built over.
    delete m_pane;
}

void SettingsPaneHost::show(SettingsSection section)
{
    if (m_section == section && m_pane)
        return;
    // The old pane and all it made go now, not at the next turn of the
    // event loop: a pane holds services and models of its own.
    delete m_pane;
    m_section = section;
    const auto it = m_factories.find(section);
    QWidget* pane = it != m_factories.end() && it->second ? it->second(m_environment, this)
                                                          : SettingsPanes::placeholder(section, this);
    pane->setParent(this);
    pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout()->addWidget(pane);
    pane->show();
    m_pane = pane;
    Q_EMIT paneChanged(pane);
}

} // namespace corvane
