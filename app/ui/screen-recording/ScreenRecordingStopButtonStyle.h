#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace corvane {

// The red capsule of Stop: 2 points taller than an island button with the
// same label. Half opacity when disabled.
struct ScreenRecordingStopButtonStyle {
    static QSize sizeFor(const QString& label, const QString& symbol = {});
    void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled,
        const QString& symbol = {}) const;
};

} // namespace corvane
