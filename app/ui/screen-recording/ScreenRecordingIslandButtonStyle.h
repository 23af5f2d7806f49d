#pragma once

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace corvane {

// The island's capsule buttons on its dark background: light, or white with a
// black label for the emphasised one. Half opacity when disabled. A symbol,
// when named, leads the label in the label's colour.
struct ScreenRecordingIslandButtonStyle {
    bool primary = false;
    QString symbol;

    static constexpr int symbolSize = 14;
    static constexpr int symbolSpacing = 6;

    static QFont font();
    static QSize sizeFor(const QString& label, bool withSymbol = false);
    void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled) const;
};

} // namespace corvane
