#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"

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

QSize ScreenRecordingIslandButtonStyle::sizeFor(const QString& label)
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(label) + 24, metrics.height() + 14);
}

void ScreenRecordingIslandButtonStyle::paint(
    QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(enabled ? 1.0 : 0.5);
    const double radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(primary ? QColor(Qt::white) : QColor(255, 255, 255, pressed ? 51 : 31));
    painter.drawRoundedRect(rect, radius, radius);
    if (primary && pressed) {
        painter.setBrush(QColor(0, 0, 0, 31));
        painter.drawRoundedRect(rect, radius, radius);
    }
    painter.setFont(font());
    painter.setPen(primary ? QColor(Qt::black) : QColor(255, 255, 255, 230));
    painter.drawText(rect.adjusted(12, 7, -12, -7), Qt::AlignCenter, label);
    painter.restore();
}

} // namespace corvane
