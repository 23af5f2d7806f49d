/*
 * Measures and paints a capsule button with an optional symbol before its label. Both steps use
 * the same font and symbol width, and painting takes off the padding that measuring added, so
 * these must change together.
 */
#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"

#include "app/look/IconRegistry.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvane {

QFont ScreenRecordingIslandButtonStyle::font()
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QSize ScreenRecordingIslandButtonStyle::sizeFor(const QString& label, const QString& symbol)
{
    const QFontMetrics metrics(font());
    // The 24 and 14 are twice the insets of 12 and 7 in `paint`. A 60-pixel label with a symbol is
    // 60 + 18 + 24 = 102 wide.
    return QSize(metrics.horizontalAdvance(label) + symbolWidth(symbol) + 24, metrics.height() + 14);
}

int ScreenRecordingIslandButtonStyle::symbolWidth(const QString& symbol) { return symbol.isEmpty() ? 0 : 13 + 5; }

void ScreenRecordingIslandButtonStyle::drawLabel(
    QPainter& painter, const QRectF& rect, const QString& label, const QString& symbol, const QColor& color)
{
    painter.setFont(font());
    painter.setPen(color);
    if (symbol.isEmpty()) {
        painter.drawText(rect, Qt::AlignCenter, label);
        return;
    }
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(label);
    // Symbol, gap and text are centred as one group. With the centre at 51 and a 60-pixel text,
    // left is 51 - 78 / 2 = 12, so the symbol spans 12 to 25 and the text starts at 30.
    const double left = rect.center().x() - (textWidth + symbolWidth(symbol)) / 2;
    // The cached picture: drawing the SVG on every paint was most of a refresh.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(QRectF(left, rect.center().y() - 6.5, 13, 13), IconRegistry::pixmap(symbol, color, 13, ratio),
        QRectF());
    painter.drawText(QRectF(left + symbolWidth(symbol), rect.top(), textWidth + 1, rect.height()),
        Qt::AlignVCenter | Qt::AlignLeft, label);
}

void ScreenRecordingIslandButtonStyle::paint(
    QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled, const QString& symbol) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(enabled ? 1.0 : 0.5);
    const double radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(primary ? QColor(Qt::white) : QColor(255, 255, 255, pressed ? 51 : 31));
    painter.drawRoundedRect(rect, radius, radius);
    // A white fill cannot get lighter, so a press lays translucent black over it.
    if (primary && pressed) {
        painter.setBrush(QColor(0, 0, 0, 31));
        painter.drawRoundedRect(rect, radius, radius);
    }
    drawLabel(painter, rect.adjusted(12, 7, -12, -7), label, symbol,
        primary ? QColor(Qt::black) : QColor(255, 255, 255, 230));
    // Undoes the opacity too, since the button draws its focus ring with the same painter
    // afterwards.
    painter.restore();
}

} // namespace corvane
