/*
 * Measures and paints the capsule, with insets of 12 and 8 in `paint` that are half of the 24 and
 * 16 added in `sizeFor`, so the two have to change together.
 */
#include "app/ui/screen-recording/ScreenRecordingStopButtonStyle.h"

#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvane {

QSize ScreenRecordingStopButtonStyle::sizeFor(const QString& label, const QString& symbol)
{
    const QFontMetrics metrics(ScreenRecordingIslandButtonStyle::font());
    return QSize(metrics.horizontalAdvance(label) + ScreenRecordingIslandButtonStyle::symbolWidth(symbol) + 24, metrics.height() + 16);
}

void ScreenRecordingStopButtonStyle::paint(
    QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled, const QString& symbol) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(enabled ? 1.0 : 0.5);
    // Half the height turns each end into a semicircle: 16 for a height of 32.
    const double radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.7f, 0.1f, 0.13f));
    painter.drawRoundedRect(rect, radius, radius);
    // Black at 31 of 255, about 12 percent, darkens the red. The label is drawn afterwards and
    // stays pure white.
    if (pressed) {
        painter.setBrush(QColor(0, 0, 0, 31));
        painter.drawRoundedRect(rect, radius, radius);
    }
    ScreenRecordingIslandButtonStyle::drawLabel(painter, rect.adjusted(12, 8, -12, -8), label, symbol, Qt::white);
    painter.restore();
}

} // namespace corvane
