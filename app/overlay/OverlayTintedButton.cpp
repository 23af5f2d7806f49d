/*
 * Draws a rounded, filled button whose label is an optional symbol followed by the text, centred
 * as one row. The size hint and the painting each add up the row's width from the same parts, so a
 * change to the spacing rule in one must be made in the other. Setters that alter the row or its
 * padding notify the layout; the rest only repaint, since they leave the size alone.
 */
#include "app/overlay/OverlayTintedButton.h"

#include "app/look/IconRegistry.h"

#include <QPainter>

#include <cmath>

namespace corvane {

OverlayTintedButton::OverlayTintedButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The corners outside the rounded fill are not painted and must let the card behind show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayTintedButton::setSymbol(const QString& symbolName, qreal pointSize)
{
    m_symbol = symbolName;
    m_symbolSize = pointSize;
    updateGeometry();
    update();
}

void OverlayTintedButton::setLabelFont(const QFont& font)
{
    m_font = font;
    setFont(font);
    updateGeometry();
    update();
}

void OverlayTintedButton::setPadding(const QMargins& padding)
{
    // Padding counts towards the size hint only; painting centres the row in the whole frame.
    m_padding = padding;
    updateGeometry();
}

void OverlayTintedButton::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void OverlayTintedButton::setForeground(const QColor& color)
{
    m_foreground = color;
    update();
}

void OverlayTintedButton::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void OverlayTintedButton::setBorder(std::optional<QColor> border)
{
    // No value removes the border. It is drawn inside the frame, so the size stays the same either
    // way.
    m_border = std::move(border);
    update();
}

QSize OverlayTintedButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    qreal width = metrics.horizontalAdvance(text());
    qreal height = metrics.height();
    if (!m_symbol.isEmpty()) {
        width += m_symbolSize + symbolSpacing;
        // The row is as tall as the taller of its two parts.
        height = std::max(height, m_symbolSize);
    }
    // Without a symbol, a text 50.3 wide and a padding of 10 on either side ask for 71.
    return QSize(int(std::ceil(width)) + m_padding.left() + m_padding.right(),
        int(std::ceil(height)) + m_padding.top() + m_padding.bottom());
}

void OverlayTintedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a press dims the fill, border and label together.
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    const QRectF frame(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    if (m_border) {
        painter.setPen(QPen(*m_border, 1));
        painter.setBrush(Qt::NoBrush);
        // The inset of half the pen's width keeps the line inside the frame, and the smaller
        // radius keeps it parallel to the fill's edge: 8 becomes 7.5.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius - 0.5, m_cornerRadius - 0.5);
    }
    // The label centred as one row: symbol, then text.
    const QFontMetricsF metrics(m_font);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal labelWidth = textWidth + (m_symbol.isEmpty() ? 0 : m_symbolSize + symbolSpacing);
    // In a button 100 wide, a row of 60 starts at 50 - 30 = 20.
    qreal x = frame.center().x() - labelWidth / 2;
    if (!m_symbol.isEmpty()) {
        const QRectF box(QPointF(x, frame.center().y() - m_symbolSize / 2), QSizeF(m_symbolSize, m_symbolSize));
        IconRegistry::paint(painter, box, m_symbol, m_foreground);
        x += m_symbolSize + symbolSpacing;
    }
    painter.setFont(m_font);
    painter.setPen(m_foreground);
    // The spare pixel of width keeps rounding from clipping the last glyph.
    painter.drawText(QRectF(x, frame.top(), textWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace corvane
