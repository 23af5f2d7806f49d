/*
 * Paints a calendar day as a fixed-size tile with two centred lines of text. The texts are worked
 * out from m_date at each call, and the colours are looked up at each paint, so a theme change
 * needs no more than a repaint.
 */
#include "app/ui/dashboard/DateBlock.h"

#include "app/look/WorkspaceStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

DateBlock::DateBlock(QDateTime date, bool highlighted, QLocale locale, QTimeZone zone, QWidget* parent)
    : QWidget(parent)
    , m_date(std::move(date))
    , m_highlighted(highlighted)
    , m_locale(std::move(locale))
    , m_zone(std::move(zone))
{
    setFixedSize(side, side);
    // Clicks and hovering pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Converting to m_zone can move the month as well as the day: 31 January 23:30 UTC at UTC+2 reads
// FEB over 1 in an English locale.
QString DateBlock::monthText() const { return m_locale.toString(m_date.toTimeZone(m_zone), QStringLiteral("MMM")).toUpper(); }

QString DateBlock::dayText() const { return m_locale.toString(m_date.toTimeZone(m_zone), QStringLiteral("d")); }

void DateBlock::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border whole: its centre line runs from 0.5 to
    // 51.5, so the stroke fills 0 to 52 unclipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 14, 14);
    p.fillPath(shape, withOpacity(primaryLabel(scheme), 0.05));
    if (m_highlighted) {
        p.setPen(QPen(withOpacity(primaryLabel(scheme), 0.12), 1));
        p.drawPath(shape);
    }
    const QColor color = m_highlighted ? primaryLabel(scheme) : secondaryLabel(scheme);
    const QFont monthFont = uiFont(10, QFont::DemiBold);
    const QFont dayFont = uiFont(24, QFont::Bold);
    const qreal monthHeight = QFontMetricsF(monthFont).height();
    const qreal dayHeight = QFontMetricsF(dayFont).height();
    // Centres the two lines as one block: heights of 12 and 28 give a top of 6, and the day starts
    // at 18.
    const qreal top = (height() - monthHeight - dayHeight) / 2;
    p.setPen(color);
    p.setFont(monthFont);
    p.drawText(QRectF(0, top, width(), monthHeight), Qt::AlignCenter, monthText());
    p.setFont(dayFont);
    p.drawText(QRectF(0, top + monthHeight, width(), dayHeight), Qt::AlignCenter, dayText());
}

} // namespace corvane
