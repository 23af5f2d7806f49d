/*
 * Draws the rounded panel and the glass buttons, and shows whichever of several widgets fits the
 * width at hand. Colours are worked out from the current scheme at each paint, so a theme change
 * needs only a repaint. The button takes its colours and opacity from `GlassButtonLook`, while its
 * size on screen follows a separate press animation. The container routes added candidates,
 * resizes and layout requests through `refit`, which chooses an index and applies it.
 */
#include "app/ui/note/NotePanel.h"

#include "app/look/IconRegistry.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/shell/FocusRing.h"

#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

NotePanelLook NotePanelLook::forScheme(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark)
        return { QColor::fromRgbF(0.12f, 0.125f, 0.14f), QColor::fromRgbF(1, 1, 1, 0.09f) };
    return { QColor(Qt::white), QColor::fromRgbF(0, 0, 0, 0.07f) };
}

NotePanel::NotePanel(qreal cornerRadius, QWidget* parent)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
{
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void NotePanel::paintEvent(QPaintEvent*)
{
    const NotePanelLook look = NotePanelLook::forScheme(Theme::shared().colorScheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, look.fill);
    // The one-unit pen is centred on its path, so the outline is inset by half a unit to stay
    // inside the widget. The radius shrinks by the same amount to stay concentric with the fill:
    // 12 becomes 11.5, and 0 stays 0.
    const qreal inner = qMax<qreal>(0, m_cornerRadius - 0.5);
    painter.setPen(QPen(look.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
}

// Pressed wins over hovering. With neither, the background keeps its default, and `paintEvent`
// fills only a valid colour.
GlassButtonLook GlassButtonLook::resolve(
    GlassButtonKind kind, bool pressed, bool hovering, bool enabled, ColorScheme scheme)
{
    GlassButtonLook look;
    const QColor primary = primaryLabel(scheme);
    look.foreground = kind == GlassButtonKind::circle ? primary : secondaryLabel(scheme);
    if (pressed)
        look.background = withOpacity(primary, 0.12);
    else if (hovering)
        look.background = withOpacity(primary, 0.06);
    look.scale = pressed ? pressedScale(kind) : 1;
    look.opacity = enabled ? 1 : 0.45;
    return look;
}

GlassButton::GlassButton(GlassButtonKind kind, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_symbol(symbol)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    m_press.setDuration(GlassButtonLook::animationMs(kind));
    m_press.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
    // Starts from the scale reached so far, so a release in the middle of a press turns back from
    // there without a jump.
    auto animate = [this](bool down) {
        m_press.stop();
        m_press.setStartValue(m_scale);
        m_press.setEndValue(down ? GlassButtonLook::pressedScale(m_kind) : 1.0);
        m_press.start();
    };
    connect(this, &QAbstractButton::pressed, this, [animate] { animate(true); });
    connect(this, &QAbstractButton::released, this, [animate] { animate(false); });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void GlassButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

// An empty value returns the symbol to the look's own foreground.
void GlassButton::setSymbolColor(std::optional<QColor> color)
{
    m_symbolColor = std::move(color);
    update();
}

void GlassButton::setSymbolSize(qreal points)
{
    m_symbolSize = points;
    update();
}

void GlassButton::setHelp(const QString& text)
{
    PlainText::setToolTip(this, text);
    setAccessibleName(text);
}

GlassButtonLook GlassButton::look() const
{
    return GlassButtonLook::resolve(m_kind, isDown(), m_hovering, isEnabled(), Theme::shared().colorScheme());
}

QSize GlassButton::sizeHint() const
{
    const int side = int(GlassButtonLook::frame);
    if (m_kind == GlassButtonKind::toolbar && !text().isEmpty()) {
        const QFontMetrics metrics(uiFont(12, QFont::Medium));
        // Leaves the text some slack: for a text 40 wide the button is `side` + 50, and
        // `paintEvent` draws from `side` - 4 to 6 before the right edge, an area 48 wide.
        return { side + metrics.horizontalAdvance(text()) + 10, side };
    }
    return { side, side };
}

void GlassButton::paintEvent(QPaintEvent*)
{
    const GlassButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = QRectF(rect());
    const QPointF centre = bounds.center();
    // Moving the centre to the origin and back makes the button shrink around its middle; scaling
    // alone would pull it towards the top left corner.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);
    if (l.background.isValid()) {
        QPainterPath shape;
        const qreal radius = qMin(bounds.width(), bounds.height()) / 2;
        if (m_kind == GlassButtonKind::circle)
            shape.addEllipse(centre, radius, radius);
        else
            shape.addRoundedRect(bounds, radius, radius);
        painter.fillPath(shape, l.background);
    }
    const QColor colour = m_symbolColor.value_or(l.foreground);
    const qreal side = m_symbolSize;
    if (m_kind == GlassButtonKind::toolbar && !text().isEmpty()) {
        // Centres the symbol in the leading square of `frame` width, leaving the rest to the text.
        const qreal x = bounds.left() + (GlassButtonLook::frame - side) / 2;
        IconRegistry::paint(painter, QRectF(x, centre.y() - side / 2, side, side), m_symbol, colour);
        painter.setFont(uiFont(12, QFont::Medium));
        painter.setPen(colour);
        painter.drawText(
            bounds.adjusted(GlassButtonLook::frame - 4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    } else {
        IconRegistry::paint(
            painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), m_symbol, colour);
    }
    // The focus ring is drawn at full size and opacity, even while the button is pressed or
    // disabled.
    painter.resetTransform();
    painter.setOpacity(1);
    FocusRing::paint(painter, this, bounds, qMin(bounds.width(), bounds.height()) / 2);
}

// Clicks count only inside the background's shape, not in the corners: on a 30 by 30 circle, (1,
// 1) is about 19.8 from the centre, beyond the radius of 15. The press scale is left out, so the
// edge does not move away from the pointer during a press.
bool GlassButton::hitButton(const QPoint& pos) const
{
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    const qreal radius = qMin(bounds.width(), bounds.height()) / 2;
    if (m_kind == GlassButtonKind::circle)
        shape.addEllipse(bounds.center(), radius, radius);
    else
        shape.addRoundedRect(bounds, radius, radius);
    return shape.contains(pos);
}

void GlassButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

FirstFitContainer::FirstFitContainer(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask `heightForWidth`.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The order of the calls is the order of preference: add the widest first and the most compact
// last, as the last one is the fallback. The container becomes the parent.
void FirstFitContainer::addCandidate(QWidget* candidate)
{
    candidate->setParent(this);
    candidate->hide();
    m_candidates << candidate;
    refit();
}

QWidget* FirstFitContainer::currentCandidate() const
{
    return m_current >= 0 && m_current < m_candidates.size() ? m_candidates[m_current] : nullptr;
}

// With natural widths of 300, 200 and 120, a width of 250 gives 1 and a width of 80 gives 2, the
// last, though it does not fit. Without candidates the result is -1.
int FirstFitContainer::choose(int width) const
{
    for (int i = 0; i < m_candidates.size(); ++i)
        if (m_candidates[i]->sizeHint().width() <= width)
            return i;
    return int(m_candidates.size()) - 1;
}

void FirstFitContainer::apply(int index)
{
    if (index != m_current) {
        if (QWidget* old = currentCandidate())
            old->hide();
        m_current = index;
        // The height in `sizeHint` comes from the current candidate, so the parent layout must
        // hear of the switch.
        updateGeometry();
    }
    if (QWidget* now = currentCandidate()) {
        // Done even when the index is unchanged, since a resize alone also has to reach the
        // candidate.
        now->setGeometry(rect());
        // `isVisibleTo` also answers rightly while the container itself is still hidden, when
        // `isVisible` would be false.
        if (!now->isVisibleTo(this))
            now->show();
    }
}

void FirstFitContainer::refit() { apply(choose(width())); }

QSize FirstFitContainer::sizeHint() const
{
    if (m_candidates.isEmpty())
        return {};
    const int index = m_current >= 0 ? m_current : 0;
    // The width is the first candidate's, whichever is shown. Asking for the current one's width
    // would give the layout no reason to make room for a wider candidate again.
    return { m_candidates.first()->sizeHint().width(), m_candidates[index]->sizeHint().height() };
}

QSize FirstFitContainer::minimumSizeHint() const
{
    if (m_candidates.isEmpty())
        return {};
    const QWidget* last = m_candidates.last();
    // The last candidate sets the minimum, so the container can be narrowed until only that one is
    // left.
    return { qMin(last->minimumSizeHint().width(), last->sizeHint().width()), last->minimumSizeHint().height() };
}

int FirstFitContainer::heightForWidth(int width) const
{
    // Chooses afresh for the width asked about, which need not be the one applied now, and leaves
    // the shown candidate alone.
    const int index = choose(width);
    if (index < 0)
        return 0;
    const QWidget* candidate = m_candidates[index];
    return candidate->hasHeightForWidth() ? candidate->heightForWidth(width) : candidate->sizeHint().height();
}

void FirstFitContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refit();
}

bool FirstFitContainer::event(QEvent* event)
{
    // A candidate's content changed its natural width: the choice may change.
    if (event->type() == QEvent::LayoutRequest) {
        // Passes the changed size hints on to the parent layout before choosing again at the
        // present width.
        updateGeometry();
        refit();
    }
    return QWidget::event(event);
}

} // namespace corvane
