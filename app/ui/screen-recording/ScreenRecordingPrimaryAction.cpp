/*
 * Measures and paints with the same font and symbol width, and the insets of 12 and 6 in `paint`
 * are half of the 24 and 12 that `sizeFor` adds, so the two have to change together.
 */
#include "app/ui/screen-recording/ScreenRecordingPrimaryAction.h"

#include "app/look/Theme.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvane {

// Reads the appearance at the moment of the call; a value kept across a theme change goes on
// painting the old look.
ScreenRecordingPrimaryAction ScreenRecordingPrimaryAction::current()
{
    return ScreenRecordingPrimaryAction { Theme::shared().isDark() };
}

QSize ScreenRecordingPrimaryAction::sizeFor(const QString& label, const QString& symbol)
{
    const QFontMetrics metrics(ScreenRecordingIslandButtonStyle::font());
    return QSize(metrics.horizontalAdvance(label) + ScreenRecordingIslandButtonStyle::symbolWidth(symbol) + 24, metrics.height() + 12);
}

void ScreenRecordingPrimaryAction::paint(
    QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled, const QString& symbol) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to fill and label alike, until `restore` gives the caller its own opacity back.
    painter.setOpacity(enabled ? 1.0 : 0.5);
    // Pressed, the tint moves a little towards the island's grey.
    const QColor tint = dark ? (pressed ? QColor(220, 220, 220) : QColor(Qt::white))
                             : (pressed ? QColor(50, 50, 50) : QColor(Qt::black));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect, 6, 6);
    ScreenRecordingIslandButtonStyle::drawLabel(
        painter, rect.adjusted(12, 6, -12, -6), label, symbol, dark ? QColor(Qt::black) : QColor(Qt::white));
    painter.restore();
}

} // namespace corvane
