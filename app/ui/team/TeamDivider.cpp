/*
 * Fills its whole rectangle, one unit high and as wide as the layout allows, with the settings
 * divider colour for the present scheme, and repaints on a theme change.
 */
#include "app/ui/team/TeamDivider.h"

#include "app/look/Theme.h"
#include "app/ui/settings/SettingsSwitch.h"

#include <QPainter>

namespace corvane {

TeamDivider::TeamDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void TeamDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SettingsUI::SettingsDivider::color(Theme::shared().colorScheme()));
}

} // namespace corvane
