/*
 * Draws a button with a single label: the symbol when one is named, otherwise the button's text.
 * The size hint and the painting both measure it with labelSize(), so the space asked for matches
 * what is drawn. A circle frame takes over the size and makes the padding irrelevant. Setters that
 * can change the size also notify the layout, while those for colour and opacity only repaint.
 */
#include "app/overlay/OverlayPlainButton.h"

#include "app/look/IconRegistry.h"
#include "core/util/Localized.h"

#include <QPainter>

#include <cmath>

namespace corvane {

OverlayPlainButton* OverlayPlainButton::closeButton(QWidget* parent, std::function<void()> onClick)
{
    auto* button = new OverlayPlainButton(parent);
    button->setSymbol(QStringLiteral("xmark"), 10);
    button->setCircle(QSize(22, 22), Qt::transparent);
    // The button shows a symbol and has no text, so assistive tools need a name to announce.
    button->setAccessibleName(localized("Close"));
    // The connection owns the callback, so whatever it captured is released with the button. An
    // empty callback makes a click do nothing.
    connect(button, &QAbstractButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

OverlayPlainButton::OverlayPlainButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void OverlayPlainButton::setSymbol(const QString& symbolName, qreal pointSize)
{
    m_symbol = symbolName;
    m_symbolSize = pointSize;
    updateGeometry();
    update();
}

void OverlayPlainButton::setLabelFont(const QFont& font)
{
    // Measuring and painting read this copy, not the widget's own font, which can take attributes
    // from its parent.
    m_font = font;
    setFont(font);
    updateGeometry();
    update();
}

void OverlayPlainButton::setForeground(const QColor& color)
{
    m_foreground = color;
    update();
}

void OverlayPlainButton::setPadding(const QMargins& padding)
{
    m_padding = padding;
    updateGeometry();
}

void OverlayPlainButton::setCircle(QSize frame, const QColor& fill)
{
    m_circleFrame = frame;
    m_circleFill = fill;
    // Pins the widget to the frame, so layouts can no longer stretch it.
    setFixedSize(frame);
    update();
}

void OverlayPlainButton::setCircleFill(const QColor& fill)
{
    m_circleFill = fill;
    update();
}

void OverlayPlainButton::setContentOpacity(qreal opacity)
{
    // The comparison is relative, so only an exact 0 equals 0 and the last step of a fade to
    // nothing is still applied.
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

QSizeF OverlayPlainButton::labelSize() const
{
    // A symbol takes precedence over the text and occupies a square of its point size.
    if (!m_symbol.isEmpty())
        return QSizeF(m_symbolSize, m_symbolSize);
    const QFontMetricsF metrics(m_font);
    return QSizeF(metrics.horizontalAdvance(text()), metrics.height());
}

QSize OverlayPlainButton::sizeHint() const
{
    if (m_circleFrame)
        return *m_circleFrame;
    const QSizeF label = labelSize();
    // Fractions are rounded up before the padding is added, so the label is not squeezed: a text
    // 41.2 wide with 10 on either side asks for 62.
    return QSize(int(std::ceil(label.width())) + m_padding.left() + m_padding.right(),
        int(std::ceil(label.height())) + m_padding.top() + m_padding.bottom());
}

void OverlayPlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing dims on top of the button's own opacity: 0.5 becomes 0.35 while held down.
    painter.setOpacity(m_opacity * (isDown() ? 0.7 : 1.0));
    if (m_circleFrame) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_circleFill);
        painter.drawEllipse(QRectF(rect()));
    }
    const QRectF area = m_circleFrame ? QRectF(rect()) : QRectF(rect()).marginsRemoved(QMarginsF(m_padding));
    if (!m_symbol.isEmpty()) {
        const QSizeF size = labelSize();
        const QRectF box(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
        IconRegistry::paint(painter, box, m_symbol, m_foreground);
        return;
    }
    painter.setFont(m_font);
    painter.setPen(m_foreground);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace corvane
