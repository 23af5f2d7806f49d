#include "app/ui/settings/meetings/MeetingServiceAppRow.h"

#include "app/ui/common/PlainText.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/meetings/MeetingAppListButton.h"
#include "app/ui/settings/meetings/MeetingsPaneModel.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QShowEvent>

namespace corvane::SettingsUI {

MeetingServiceAppRow::MeetingServiceAppRow(MeetingsPaneModel& model, const QString& label, const QString& iconName,
    const QString& settingsKey, MeetingPlatform platform, bool isCustom, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_key(settingsKey)
    , m_platform(platform)
    , m_custom(isCustom)
{
    setObjectName(QStringLiteral("settings.meetings.serviceApp.") + settingsKey);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(36, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(
        new SettingsSymbol(iconName, 12, QSize(20, 16), SettingsLabel::Tone::secondary, this), 0, Qt::AlignVCenter);
    auto* title = new SettingsLabel(label, 12, QFont::Normal, SettingsLabel::Tone::primary, this);
    title->setMinimumWidth(80);
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addStretch(1);
    m_menu = new SettingsChoiceMenu(160, this);
    m_menu->setObjectName(QStringLiteral("settings.meetings.serviceAppMenu"));
    // Four rows offer "System Default": each is read with what it sets.
    m_menu->setPurpose(localizedFormat("App for %@", { label }));
    m_menu->setChoices({ { localized("System Default"), QVariant(MeetingsPaneModel::systemApp), {}, {} } });
    line->addWidget(m_menu, 0, Qt::AlignVCenter);
    connect(m_menu, &SettingsChoiceMenu::chosen, this,
        [this](const QVariant& value) { m_model.setSelectedApp(m_key, value.toString()); });
    if (m_custom) {
        auto* remove = new MeetingAppListButton(this);
        remove->setObjectName(QStringLiteral("settings.meetings.removeService"));
        remove->setAccessibleName(localizedFormat("Remove %@", { label }));
        PlainText::setToolTip(remove, localizedFormat("Remove %@", { label }));
        connect(remove, &QAbstractButton::clicked, this, [this] { m_model.removeService(m_key); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        m_remove = remove;
    }
    refresh();
}

void MeetingServiceAppRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadApps();
}

void MeetingServiceAppRow::loadApps()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QList<SettingsChoiceMenu::Choice> choices { { localized("System Default"), QVariant(MeetingsPaneModel::systemApp),
        {}, {} } };
    bool first = true;
    for (const MeetingApp& app : m_model.availableApps(m_platform)) {
        // The divider after System Default: a section without a title.
        choices.append({ app.name, QVariant(app.id), {}, first ? QStringLiteral(" ") : QString() });
        first = false;
    }
    m_menu->setChoices(choices);
    refresh();
}

void MeetingServiceAppRow::refresh() { m_menu->setCurrentValue(QVariant(m_model.selectedApp(m_key))); }

} // namespace corvane::SettingsUI
