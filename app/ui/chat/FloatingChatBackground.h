#pragma once

#include "app/look/Theme.h"

#include <QMargins>
#include <QRectF>

class QPainter;

namespace corvane {

// The floating chat's surface: the note panel's fill with its hairline edge
// in a rounded rectangle, over a soft drop shadow. Collapsed and expanded
// differ in corner radius and shadow; `expansion` runs from 0 (collapsed) to
// 1 (expanded), and a spring may carry it a little past either end.
class FloatingChatBackground {
public:
    struct Look {
        qreal cornerRadius = 24;
        qreal shadowOpacity = 0.12;
        qreal shadowBlur = 12;
        qreal shadowOffset = 4;
    };

    static Look look(qreal expansion);
    // Room kept around the surface for the largest shadow.
    static QMargins shadowMargins();
    static void paint(QPainter& painter, const QRectF& surface, qreal expansion, ColorScheme scheme);
};

} // namespace corvane
