#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace corvane {

// Symbol names ("folder.fill", "mic.fill"), which notes, folders and views
// store and pass around, drawn as the bundled icon set's SVGs in any colour.
// A name with no icon of its own is drawn as a question mark, and logged
// once. Main thread only.
class IconRegistry {
public:
    // The bundled file a symbol name maps to; empty for an unknown name.
    static QString resourcePath(const QString& symbolName);
    static bool contains(const QString& symbolName);
    // Every symbol name that has an icon of its own.
    static QStringList symbolNames();

    // Draws the symbol into `rect`, kept square and centred, in `color`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color);
    // The symbol at `size` device-independent pixels for the given pixel
    // ratio; cached.
    static QPixmap pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& symbolName, const QColor& color);
};

} // namespace corvane
