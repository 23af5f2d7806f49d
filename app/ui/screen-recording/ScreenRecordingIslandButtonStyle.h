#pragma once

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
    static QSize sizeFor(const QString& label);
    void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled) const;
};

} // namespace corvane
