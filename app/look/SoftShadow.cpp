#include "app/look/SoftShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// One pass of a box blur over an 8-bit coverage buffer, along rows
// (`step` 1) or columns (`step` = stride).
void softShadowBoxPass(std::vector<quint8>& buffer, int lines, int length, int lineStride, int step, int radius)
{
    std::vector<quint8> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        quint8* base = buffer.data() + size_t(l) * size_t(lineStride);
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[size_t(i) * size_t(step)];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += line[size_t(std::clamp(i, 0, length - 1))];
        for (int i = 0; i < length; ++i) {
            base[size_t(i) * size_t(step)] = quint8(sum / window);
            sum += line[size_t(std::min(i + radius + 1, length - 1))];
            sum -= line[size_t(std::max(i - radius, 0))];
        }
    }
}

} // namespace

// Along an edge the blur is the same everywhere past the corners, so a large
// card is drawn from a small blurred tile: corners as they are, the edges'
// middle stretched.
void paintSoftShadow(
    QPainter& painter, const QRect& rect, qreal cornerRadius, qreal sigma, const QColor& color)
{
    const int box = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // Beyond the blur's reach, so the tile's border stays clear.
    const int spread = 3 * box + 2;
    const int corner = int(std::ceil(cornerRadius));
    // The tile's rectangle: the card's own size where it is too small to
    // slice, else just wide enough for both corners and a 2-pixel middle.
    const int sliceable = 2 * (corner + spread) + 2;
    const bool sliceX = rect.width() > sliceable;
    const bool sliceY = rect.height() > sliceable;
    const QSize inner(sliceX ? sliceable : rect.width(), sliceY ? sliceable : rect.height());
    const int width = inner.width() + 2 * spread;
    const int height = inner.height() + 2 * spread;
    if (width <= 0 || height <= 0)
        return;

    QImage coverage(width, height, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(spread, spread), QSizeF(inner)), cornerRadius, cornerRadius);
        p.fillPath(shape, Qt::black);
    }
    std::vector<quint8> buffer(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(coverage.constScanLine(y), width, buffer.begin() + ptrdiff_t(y) * width);
    for (int pass = 0; pass < 3 && box > 0; ++pass) {
        softShadowBoxPass(buffer, height, width, width, 1, box);
        softShadowBoxPass(buffer, width, height, 1, width, box);
    }
    QImage tile(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    const qreal alpha = color.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(tile.scanLine(y));
        const quint8* in = buffer.data() + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int(in[x] * alpha + 0.5)));
    }

    // Source and target bands along one axis: [start, length] pairs.
    const int edge = corner + 2 * spread;
    auto bands = [edge](bool slice, int tileLength, int targetLength) {
        std::vector<std::pair<QPoint, QPoint>> out; // (source start, length), (target start, length)
        if (!slice) {
            out.push_back({ QPoint(0, tileLength), QPoint(0, targetLength) });
            return out;
        }
        out.push_back({ QPoint(0, edge), QPoint(0, edge) });
        out.push_back({ QPoint(edge, tileLength - 2 * edge), QPoint(edge, targetLength - 2 * edge) });
        out.push_back({ QPoint(tileLength - edge, edge), QPoint(targetLength - edge, edge) });
        return out;
    };
    const QPoint origin = rect.topLeft() - QPoint(spread, spread);
    const auto columns = bands(sliceX, width, rect.width() + 2 * spread);
    const auto rows = bands(sliceY, height, rect.height() + 2 * spread);
    for (const auto& [rowSource, rowTarget] : rows) {
        for (const auto& [columnSource, columnTarget] : columns) {
            const QRect source(columnSource.x(), rowSource.x(), columnSource.y(), rowSource.y());
            const QRect target(origin + QPoint(columnTarget.x(), rowTarget.x()), QSize(columnTarget.y(), rowTarget.y()));
            if (target.isEmpty())
                continue;
            painter.drawImage(target, tile, source);
        }
    }
}


} // namespace corvane
