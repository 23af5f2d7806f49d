#include "app/overlay/OverlayCard.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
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

// A soft shadow of `shape`: the shape's coverage blurred to roughly a
// Gaussian of half the radius (three box passes), tinted `color`.
QImage overlayCardShadow(const QPainterPath& shape, QSize size, qreal ratio, qreal radius, const QColor& color)
{
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QImage coverage(pixels, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.fillPath(shape, Qt::black);
    }
    const qreal sigma = radius / 2 * ratio;
    const int box = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<quint8> buffer(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(coverage.constScanLine(y), width, buffer.begin() + ptrdiff_t(y) * width);
    for (int pass = 0; pass < 3 && box > 0; ++pass) {
        overlayCardBoxPass(buffer, height, width, width, 1, box);
        overlayCardBoxPass(buffer, width, height, 1, width, box);
    }
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    const qreal alpha = color.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        const quint8* in = buffer.data() + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int(in[x] * alpha + 0.5)));
    }
    tinted.setDevicePixelRatio(ratio);
    return tinted;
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
        QImage combined((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        combined.setDevicePixelRatio(ratio);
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
        for (const auto& s : shadows)
            p.drawImage(
                QPointF(0, 0), overlayCardShadow(cardShape().translated(s.offset), size(), ratio, s.radius, s.color));
        p.end();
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
