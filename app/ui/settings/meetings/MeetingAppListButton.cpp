#include "app/ui/settings/meetings/MeetingAppListButton.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QPainter>

namespace corvane::SettingsUI {

MeetingAppListButton::MeetingAppListButton(QWidget* parent, qreal symbolSize)
    : QAbstractButton(parent)
    , m_size(symbolSize)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize MeetingAppListButton::sizeHint() const { return QSize(int(m_size) + 8, int(m_size) + 8); }

void MeetingAppListButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const ColorScheme scheme = Theme::shared().colorScheme();
    IconRegistry::paint(painter, box, QStringLiteral("xmark.circle.fill"),
        isDown() || hasFocus() ? primaryLabel(scheme) : secondaryLabel(scheme));
}

} // namespace corvane::SettingsUI
