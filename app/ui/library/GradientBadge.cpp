/*
 * Paints a round badge in two passes: a faint gradient circle, then a symbol rendered off screen,
 * recoloured with the same two colours and placed at the circle's centre. The setters only store
 * the new value and ask for a repaint, so each paint works from the current members.
 */
#include "app/ui/library/GradientBadge.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace corvane {

GradientBadge::GradientBadge(qreal diameter, qreal symbolSize, const QString& symbol, Style style, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_symbolSize(symbolSize)
    , m_symbol(symbol)
    , m_style(std::move(style))
{
    // Rounded up so that a fractional circle is not clipped: a diameter of 40.5 gives a widget of
    // 41 by 41.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
}

void GradientBadge::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void GradientBadge::setStyle(Style style)
{
    m_style = std::move(style);
    update();
}

void GradientBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_diameter, m_diameter);
    // Top-leading to bottom-trailing.
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, withOpacity(m_style.first, m_style.firstFillOpacity));
    fill.setColorAt(1, withOpacity(m_style.second, m_style.secondFillOpacity));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);

    // The symbol as a mask, filled with the full gradient.
    const qreal ratio = devicePixelRatioF();
    // Counted in device pixels to stay sharp: a symbol of 22 at ratio 1.25 needs 27.5, so 28
    // pixels.
    const int pixels = int(std::ceil(m_symbolSize * ratio));
    QImage glyph(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter g(&glyph);
        IconRegistry::paint(g, QRectF(0, 0, pixels, pixels), m_symbol, Qt::black);
        // SourceIn keeps the alpha painted so far and replaces the colour, so the black above is
        // only a mask.
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient ink(QPointF(0, 0), QPointF(pixels, pixels));
        ink.setColorAt(0, m_style.first);
        ink.setColorAt(1, m_style.second);
        g.fillRect(QRectF(0, 0, pixels, pixels), ink);
    }
    // Set after the painting, which counts in raw pixels; from here on the image measures about
    // m_symbolSize.
    glyph.setDevicePixelRatio(ratio);
    const QPointF origin(circle.center().x() - m_symbolSize / 2, circle.center().y() - m_symbolSize / 2);
    p.drawImage(origin, glyph);
}

} // namespace corvane
