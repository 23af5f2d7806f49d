/*
 * Paints a fixed-size round badge with initials. set() stores the values and asks for a repaint,
 * as does a theme change; paintEvent() then reads the colours anew, so none are cached.
 */
#include "app/ui/team/TeamMemberAvatar.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QPainter>

namespace corvane {

TeamMemberAvatar::TeamMemberAvatar(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void TeamMemberAvatar::set(const QString& initials, qreal fillOpacity)
{
    // Unchanged values cost no repaint.
    if (m_initials == initials && m_fillOpacity == fillOpacity)
        return;
    m_initials = initials;
    m_fillOpacity = fillOpacity;
    update();
}

void TeamMemberAvatar::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(primaryLabel(scheme), m_fillOpacity));
    painter.drawEllipse(QRectF(rect()));
    painter.setFont(uiFont(10, QFont::DemiBold));
    // The text needs a pen again, since the circle was drawn with none to avoid an outline.
    painter.setPen(secondaryLabel(scheme));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_initials);
}

} // namespace corvane
