#include "app/ui/shell/WorkspacePopoverFrame.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Room around the card for the shadow (18 points, 10 down) and the arrow.
constexpr int kSideMargin = 18;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 28;
constexpr qreal kArrowSide = 16;
constexpr qreal kArrowOffsetX = 54;
constexpr qreal kArrowOffsetY = 7;

// The card and its arrow as one outline, so the hairline runs round both.
QPainterPath bubble(const QRectF& card)
{
    QPainterPath body;
    body.addRoundedRect(card, WorkspacePopoverFrame::cornerRadius, WorkspacePopoverFrame::cornerRadius);
    QPainterPath square;
    square.addRoundedRect(QRectF(-kArrowSide / 2, -kArrowSide / 2, kArrowSide, kArrowSide), 2, 2);
    QTransform turn;
    turn.translate(card.left() + kArrowOffsetX + kArrowSide / 2, card.bottom() - kArrowSide / 2 + kArrowOffsetY);
    turn.rotate(45);
    return body.united(turn.map(square));
}

} // namespace

WorkspacePopoverFrame::WorkspacePopoverFrame(QWidget* content, QWidget* layer)
    : QWidget(layer)
    , m_content(content)
{
    setObjectName(QStringLiteral("workspacePopover.frame"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kBottomMargin);
    l->addWidget(content);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    if (layer)
        layer->installEventFilter(this);
    place();
}

QRect WorkspacePopoverFrame::cardRect() const
{
    return rect().adjusted(kSideMargin, kTopMargin, -kSideMargin, -kBottomMargin);
}

bool WorkspacePopoverFrame::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The content grew or shrank (a space added while open): the card
    // keeps its corner where it was.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return handled;
}

bool WorkspacePopoverFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

void WorkspacePopoverFrame::place()
{
    QWidget* layer = parentWidget();
    if (!layer)
        return;
    adjustSize();
    const QSize size = sizeHint();
    // The card's own corner at the insets; the shadow may reach past the layer's edge.
    move(leadingInset - kSideMargin, layer->height() - bottomInset - (size.height() - kBottomMargin));
    resize(size);
}

void WorkspacePopoverFrame::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // A soft shadow of black at 22 % at the edge, fading out over 18 points.
    painter.setPen(Qt::NoPen);
    constexpr int layers = 9;
    for (int i = layers; i >= 1; --i) {
        const qreal grow = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.22 / layers * 1.2)));
        painter.drawRoundedRect(
            card.adjusted(-grow, -grow + 10, grow, grow + 10), cornerRadius + grow, cornerRadius + grow);
    }
    const QPainterPath outline = bubble(card);
    painter.setBrush(WorkspaceSurfaceLook::forScheme(scheme).fill);
    painter.setPen(QPen(withOpacity(primaryLabel(scheme), 0.12), 1));
    painter.drawPath(outline);
}

} // namespace corvane
