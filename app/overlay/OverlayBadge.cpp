/*
 * Draws a badge from the values its setters last stored; each setter records them and schedules a
 * repaint. Painting clips to the shape first, then draws either the image alone or the fill with
 * the symbol over it. An image hides the fill and symbol without discarding them, so setting a
 * null image brings them back.
 */
#include "app/overlay/OverlayBadge.h"

#include "app/look/IconRegistry.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

OverlayBadge::OverlayBadge(int side, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverlayBadge::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void OverlayBadge::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void OverlayBadge::setSymbol(const QString& symbolName, qreal pointSize)
{
    m_symbol = symbolName;
    m_symbolSize = pointSize;
    update();
}

void OverlayBadge::setSymbolColor(const QColor& color)
{
    m_symbolColor = color;
    update();
}

void OverlayBadge::setImage(const QIcon& image, qreal opacity)
{
    m_image = image;
    m_imageOpacity = opacity;
    update();
}

void OverlayBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // A negative radius means a circle; 0 is a real radius and gives square corners.
    if (isCircle())
        clip.addEllipse(QRectF(rect()));
    else
        clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    if (!m_image.isNull()) {
        // The icon may return a pixmap smaller than asked and sized in device pixels, hence the
        // division by its ratio before fitting. A 32x16 result on a side of 40 is scaled to 40x20
        // and centred at y = 10.
        const QPixmap pixmap = m_image.pixmap(size(), devicePixelRatioF());
        QSizeF fitted = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        fitted.scale(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setOpacity(m_imageOpacity);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        return;
    }
    painter.fillRect(rect(), m_fill);
    if (m_symbol.isEmpty())
        return;
    const QRectF box(QPointF((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2),
        QSizeF(m_symbolSize, m_symbolSize));
    IconRegistry::paint(painter, box, m_symbol, m_symbolColor);
}

} // namespace corvane
