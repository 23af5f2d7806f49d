#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace corvane {

// The island's capsule buttons on its dark background: light, or white with a
// black label for the emphasised one. Half opacity when disabled.
struct ScreenRecordingIslandButtonStyle {
    bool primary = false;

    static QFont font();
    // `symbol`, when given, stands before the label.
    static QSize sizeFor(const QString& label, const QString& symbol = {});
    void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled,
        const QString& symbol = {}) const;
    // The label, with its symbol before it, centred in `rect`.
    static void drawLabel(
        QPainter& painter, const QRectF& rect, const QString& label, const QString& symbol, const QColor& color);
    static int symbolWidth(const QString& symbol);
};

} // namespace corvane
