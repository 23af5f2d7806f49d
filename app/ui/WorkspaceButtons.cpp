/*
 * Paints two kinds of text button by hand, one shaped as a capsule and one with rounded corners.
 * Both ask look() for colours and opacity each time they paint, so the pressed state and the theme
 * need no cached copy, and a theme change merely triggers a repaint. sizeHint and paintEvent use
 * the same font and padding and have to stay in step, or labels get elided at the hinted size.
 */
#include "app/ui/WorkspaceButtons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    // Half the height makes the ends semicircles: a 28 pixel high button gets a radius of 14.
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void drawLabel(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color, const QString& text)
{
    // Set before measuring, since painter.fontMetrics() follows the painter's current font and
    // another one would elide at the wrong place.
    painter.setFont(font);
    painter.setPen(color);
    // Cutting a width of 80.6 to 80 errs on the narrow side, so the shortened line still fits the
    // rectangle.
    const QString line = painter.fontMetrics().elidedText(text, Qt::ElideRight, int(rect.width()));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, line);
}

} // namespace

WorkspaceCapsuleButton::WorkspaceCapsuleButton(
    const QString& text, bool primary, bool selected, bool compact, QWidget* parent)
    : QAbstractButton(parent)
    , m_primary(primary)
    , m_selected(selected)
    , m_compact(compact)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void WorkspaceCapsuleButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

WorkspaceCapsuleButtonLook WorkspaceCapsuleButton::look() const
{
    return WorkspaceCapsuleButtonLook::resolve(
        m_primary, m_selected, m_compact, Theme::shared().colorScheme(), isEnabled(), isDown());
}

QSize WorkspaceCapsuleButton::sizeHint() const
{
    const WorkspaceCapsuleButtonLook l = look();
    const QFontMetricsF metrics(uiFont(l.fontSize, QFont::Medium));
    return QSizeF(metrics.horizontalAdvance(text()) + 2 * l.horizontalPadding, metrics.height() + 2 * l.verticalPadding)
        .toSize();
}

void WorkspaceCapsuleButton::paintEvent(QPaintEvent*)
{
    const WorkspaceCapsuleButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to the fill and the label alike, so they fade together.
    painter.setOpacity(l.opacity);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(capsule(bounds), l.fill);
    drawLabel(painter, bounds.adjusted(l.horizontalPadding, 0, -l.horizontalPadding, 0),
        uiFont(l.fontSize, QFont::Medium), l.foreground, text());
}

// QAbstractButton asks this on mouse events; testing the painted shape leaves the corners outside
// the curve without effect.
bool WorkspaceCapsuleButton::hitButton(const QPoint& pos) const { return capsule(QRectF(rect())).contains(pos); }

TopActionButton::TopActionButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

TopActionButtonLook TopActionButton::look() const
{
    return TopActionButtonLook::resolve(isDown(), Theme::shared().colorScheme());
}

QSize TopActionButton::sizeHint() const
{
    const QFontMetricsF metrics(uiFont(TopActionButtonLook::fontSize, QFont::Medium));
    return QSizeF(metrics.horizontalAdvance(text()) + 2 * TopActionButtonLook::horizontalPadding,
        metrics.height() + 2 * TopActionButtonLook::verticalPadding)
        .toSize();
}

void TopActionButton::paintEvent(QPaintEvent*)
{
    const TopActionButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    QPainterPath shape;
    // Only the painting is rounded: without a hitButton override the full rectangle takes the
    // click.
    shape.addRoundedRect(QRectF(rect()), TopActionButtonLook::cornerRadius, TopActionButtonLook::cornerRadius);
    painter.fillPath(shape, l.fill);
    drawLabel(painter,
        QRectF(rect()).adjusted(TopActionButtonLook::horizontalPadding, 0, -TopActionButtonLook::horizontalPadding, 0),
        uiFont(TopActionButtonLook::fontSize, QFont::Medium), l.foreground, QAbstractButton::text());
}

} // namespace corvane
