/*
 * Paints the panel that the overlays share and tracks whether the pointer is over the card rather
 * than its shadow margin. Painting, the shadow and the hover tests take their geometry from
 * cardRect(), so they agree on that margin. A change of scheme goes through refreshTheme(), which
 * hands the new theme to the subclass's applyTheme() and repaints. The blurred shadows are kept in
 * an image between paints and rebuilt when something they depend on changes.
 */
#include "app/overlay/OverlayCard.h"

#include "app/look/SoftShadow.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

namespace corvane {

OverlayCard::OverlayCard(QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_accent(std::move(accent))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Moves must arrive with no button pressed, or hovering would not change as the pointer
    // crosses between the shadow margin and the card.
    setMouseTracking(true);
    // Reserves the shadow's space even for a card that never sets a padding of its own.
    setPadding(QMargins());
    // A card with a fixed scheme ignores the interface's changes. The theme is not applied here: a
    // virtual call from this constructor would not reach the subclass's applyTheme().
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
    // The layout's margins hold both spaces: a padding of 10 becomes a contents margin of 30.
    setContentsMargins(padding + QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
}

void OverlayCard::setAccent(const QColor& accent)
{
    // An unchanged accent returns early, so applyTheme() can set it on each refresh without
    // discarding the shadow.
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
    // Size and pixel ratio are compared here, while the accent and its glow opacity are covered by
    // their setters, which null the image. A new value that affects the shadows needs one of the
    // two, or a stale image stays on screen.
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
            // The image has no ratio yet, so positions are scaled by hand. At ratio 2 the dark
            // shadow of a card at (20, 20) starts at (40, 52), as its offset of 6 is scaled too.
            const QRect place = QRectF((card.topLeft() + s.offset) * ratio, card.size() * ratio).toRect();
            paintSoftShadow(p, place, cornerRadius * ratio, s.radius / 2 * ratio, s.color);
        }
        // The painter must let go of the image before it is given its ratio and shared with the
        // member.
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
    // A one-pixel pen is centred on its path, so the inset of 0.5 keeps the whole line within the
    // card. The radius shrinks by the same 0.5 to follow the outline's curve.
    painter.setPen(QPen(withOpacity(m_accent, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
}

void OverlayCard::setHovering(bool hovering)
{
    // Each mouse move lands here, so only a real change is signalled.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged(hovering);
}

void OverlayCard::enterEvent(QEnterEvent* event)
{
    // The pointer usually enters through the shadow margin, which does not count as the card.
    setHovering(cardRect().contains(event->position()));
    QWidget::enterEvent(event);
}

void OverlayCard::leaveEvent(QEvent* event)
{
    // Qt does not send a leave event to a parent when the pointer moves onto its child, so the
    // hover survives over the card's buttons.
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
