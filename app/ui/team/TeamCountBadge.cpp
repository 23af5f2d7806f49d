/*
 * Shows a number on a rounded tile sized to its digits. The count is stored as text, which the
 * size hint, the painting and the accessible name all share, and both measuring and drawing use
 * the same font so the digits fit.
 */
#include "app/ui/team/TeamCountBadge.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {
constexpr qreal countHorizontal = 7;
constexpr qreal countVertical = 3;
QFont teamCountFont() { return uiFont(11, QFont::Medium); }
} // namespace

TeamCountBadge::TeamCountBadge(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The member initialiser has already run, so the name reads "0" before any count arrives.
    setAccessibleName(m_text);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void TeamCountBadge::setCount(qsizetype count)
{
    const QString text = QString::number(count);
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSize TeamCountBadge::sizeHint() const
{
    const QFontMetricsF metrics(teamCountFont());
    // Padding is added on both sides: digits 13.4 wide become 27.4 and round up to 28.
    return QSize(qCeil(metrics.horizontalAdvance(m_text) + 2 * countHorizontal),
        qCeil(metrics.height() + 2 * countVertical));
}

void TeamCountBadge::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(tile, withOpacity(primaryLabel(scheme), 0.06));
    painter.setFont(teamCountFont());
    painter.setPen(secondaryLabel(scheme));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace corvane
