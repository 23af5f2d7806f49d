#include "app/overlay/OverlayCard.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// One pass of a box blur over an 8-bit coverage buffer, along rows
// (`step` 1) or columns (`step` = stride).
void overlayCardBoxPass(std::vector<quint8>& buffer, int lines, int length, int lineStride, int step, int radius)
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

// A soft shadow of a rounded rectangle: its coverage blurred to roughly a
// Gaussian of half the radius (three box passes), tinted `color`, painted
// into `painter` in device pixels. Along an edge the blur is the same
// everywhere past the corners, so a large card is drawn from a small
// blurred tile: corners as they are, the edges' middle stretched.
void paintOverlayCardShadow(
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
        overlayCardBoxPass(buffer, height, width, width, 1, box);
        overlayCardBoxPass(buffer, width, height, 1, width, box);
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

} // namespace

OverlayCard::OverlayCard(QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_accent(std::move(accent))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setPadding(QMargins());
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        if (!m_scheme)
            refreshTheme();
    });
}

OverlayCard::~OverlayCard() = default;

ColorScheme OverlayCard::colorScheme() const { return m_scheme.value_or(currentColorScheme()); }

void OverlayCard::setColorScheme(std::optional<ColorScheme> scheme)
{
    m_scheme = scheme;
    refreshTheme();
}

void OverlayCard::setPadding(const QMargins& padding)
{
    setContentsMargins(padding + QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
}

void OverlayCard::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    m_shadow = QImage();
    update();
}

void OverlayCard::setAccentShadowOpacity(qreal opacity)
{
    m_accentShadowOpacity = opacity;
    m_shadow = QImage();
    update();
}

QSize OverlayCard::cardSizeHint() const { return sizeHint() - QSize(2 * shadowMargin, 2 * shadowMargin); }

QRectF OverlayCard::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

QPainterPath OverlayCard::cardShape() const
{
    QPainterPath path;
    path.addRoundedRect(cardRect(), cornerRadius, cornerRadius);
    return path;
}

void OverlayCard::applyTheme(const OverlayTheme&) { }

void OverlayCard::refreshTheme()
{
    applyTheme(theme());
    update();
}

const QImage& OverlayCard::shadowImage(qreal ratio)
{
    if (m_shadow.isNull() || m_shadowSize != size() || !qFuzzyCompare(m_shadow.devicePixelRatio(), ratio)) {
        m_shadowSize = size();
        // Drawn in device pixels, then marked with the ratio.
        QImage combined((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        combined.fill(Qt::transparent);
        QPainter p(&combined);
        // The accent's glow close under the card, then a wider, darker one.
        const struct {
            QColor color;
            qreal radius;
            QPointF offset;
        } shadows[] = {
            { withOpacity(m_accent, m_accentShadowOpacity), 8, QPointF(0, 2) },
            { QColor::fromRgbF(0, 0, 0, 0.15f), 12, QPointF(0, 6) },
        };
        const QRectF card = cardRect();
        for (const auto& s : shadows) {
            const QRect place = QRectF((card.topLeft() + s.offset) * ratio, card.size() * ratio).toRect();
            paintOverlayCardShadow(p, place, cornerRadius * ratio, s.radius / 2 * ratio, s.color);
        }
        p.end();
        combined.setDevicePixelRatio(ratio);
        m_shadow = combined;
    }
    return m_shadow;
}

void OverlayCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), shadowImage(devicePixelRatioF()));
    const OverlayTheme look = theme();
    const QPainterPath shape = cardShape();
    if (window()->testAttribute(Qt::WA_TranslucentBackground)) {
        // Replace the shadow under the card, so the translucent panel colour
        // shows the desktop through it rather than the shadow.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillPath(shape, look.panelBackground());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // An opaque window shows nothing through the card: the colour alone.
        QColor opaque = look.panelBackground();
        opaque.setAlphaF(1);
        painter.fillPath(shape, opaque);
    }
    // The edge, one pixel inside the outline.
    const QRectF inner = cardRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(m_accent, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
}

void OverlayCard::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged(hovering);
}

void OverlayCard::enterEvent(QEnterEvent* event)
{
    setHovering(cardRect().contains(event->position()));
    QWidget::enterEvent(event);
}

void OverlayCard::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void OverlayCard::mouseMoveEvent(QMouseEvent* event)
{
    setHovering(cardRect().contains(event->position()));
    // The window drags itself by the card's background.
    event->ignore();
}

} // namespace corvane
