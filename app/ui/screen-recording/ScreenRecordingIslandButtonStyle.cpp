#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"

#include "app/ui/shell/IconRegistry.h"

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

QSize ScreenRecordingIslandButtonStyle::sizeFor(const QString& label, bool withSymbol)
{
    const QFontMetrics metrics(font());
    const int symbol = withSymbol ? symbolSize + symbolSpacing : 0;
    return QSize(metrics.horizontalAdvance(label) + symbol + 24, metrics.height() + 14);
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
    const QColor foreground = primary ? QColor(Qt::black) : QColor(255, 255, 255, 230);
    painter.setPen(foreground);
    const QRectF inner = rect.adjusted(12, 7, -12, -7);
    if (symbol.isEmpty()) {
        painter.drawText(inner, Qt::AlignCenter, label);
    } else {
        // Symbol and label centred together.
        const qreal width = symbolSize + symbolSpacing + QFontMetricsF(font()).horizontalAdvance(label);
        const qreal left = inner.center().x() - width / 2;
        IconRegistry::paint(
            painter, QRectF(left, inner.center().y() - symbolSize / 2.0, symbolSize, symbolSize), symbol, foreground);
        painter.drawText(QRectF(left + symbolSize + symbolSpacing, inner.top(), width, inner.height()),
            Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    painter.restore();
}

} // namespace corvane
