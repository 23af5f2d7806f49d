/*
 * Paints the floating chat's shadow, fill and edge directly with a painter, and derives radius and
 * shadow from how far the bubble has expanded.
 */
#include "app/ui/chat/FloatingChatBackground.h"

#include "app/ui/note/NotePanel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

qreal between(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

} // namespace

FloatingChatBackground::Look FloatingChatBackground::look(qreal expansion)
{
    // Clamped because a spring overshoots: 1.05 looks like 1. Halfway, the radius is 22, the
    // opacity 0.14, the blur 15 and the offset 5.
    const qreal t = std::clamp(expansion, 0.0, 1.0);
    return { between(24, 20, t), between(0.12, 0.16, t), between(12, 18, t), between(4, 6, t) };
}

// Expanded, the shadow reaches 18 / 2 = 9 past each side and, moved down by 6, 15 below. Raising
// the values in look() may need wider margins.
QMargins FloatingChatBackground::shadowMargins() { return QMargins(18, 14, 18, 24); }

void FloatingChatBackground::paint(QPainter& painter, const QRectF& surface, qreal expansion, ColorScheme scheme)
{
    const Look l = look(expansion);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A blurred shadow drawn as rings that fade outwards; no offscreen blur
    // pass, so a frame of the animation stays cheap.
    const int rings = 8;
    const QRectF shadow = surface.translated(0, l.shadowOffset);
    // The widest ring goes first with weight 1/8, the narrowest last with weight 1. They overlap,
    // so the shadow darkens inwards.
    for (int i = rings; i >= 1; --i) {
        const qreal spread = l.shadowBlur * qreal(i) / rings;
        const qreal weight = 1.0 - qreal(i - 1) / rings;
        QColor color(0, 0, 0);
        color.setAlphaF(float(l.shadowOpacity * weight * weight / rings * 2.2));
        painter.setBrush(color);
        painter.drawRoundedRect(shadow.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
            l.cornerRadius + spread / 2, l.cornerRadius + spread / 2);
    }
    const NotePanelLook panel = NotePanelLook::forScheme(scheme);
    painter.setBrush(panel.fill);
    painter.drawRoundedRect(surface, l.cornerRadius, l.cornerRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(panel.border, 1));
    // Half a pixel inwards keeps the 1-pixel pen inside the surface.
    painter.drawRoundedRect(surface.adjusted(0.5, 0.5, -0.5, -0.5), l.cornerRadius - 0.5, l.cornerRadius - 0.5);
    painter.restore();
}

} // namespace corvane
