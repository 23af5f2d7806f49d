/*
 * The slot's own width is what moves: each animation step fixes a new width, and the surrounding
 * layout follows. present() puts a panel in and slides open, dismiss() lets go of it and slides
 * shut, and both work from whatever width a running slide has reached. Whether `m_panel` is set
 * decides at the end if the slot stays open or hides.
 */
#include "app/ui/chat/ChatSidePanelSlot.h"

#include "app/look/WorkspaceStyle.h"
#include "app/ui/chat/ChatFadeCover.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSurfaceWidgets.h"
#include "app/ui/shell/WindowRegions.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvane {

ChatSidePanelSlot::ChatSidePanelSlot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chat.sidePanelSlot"));
    // Beside the note, yet a region of its own for F6.
    WindowRegions::mark(this);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        setFixedWidth(value.toInt());
        place();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Each step fixed the width; an open slot gets its 300 to 340 range back, so the layout
        // can resize it.
        if (m_panel) {
            setMinimumWidth(minWidth);
            setMaximumWidth(maxWidth);
        } else {
            hide();
        }
    });
    hide();
}

QSize ChatSidePanelSlot::sizeHint() const { return QSize(openWidth, 400); }

bool ChatSidePanelSlot::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void ChatSidePanelSlot::present(const QUuid& noteId, const Maker& make)
{
    if (m_panel && m_noteId == noteId)
        return;
    // Read before the panel is replaced. Swapping notes in a slot at rest needs no slide, but one
    // caught closing or opening must be sent open again.
    const bool sliding = !m_panel || isAnimating();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_noteId = noteId;
    m_panel = make(this);
    place();
    m_panel->show();
    if (sliding || isHidden())
        slide(true);
}

// The panel is forgotten first, so the slide's end hides the slot and a present() during the fade
// makes a new panel. The old one stays a child until its cover is opaque.
void ChatSidePanelSlot::dismiss()
{
    if (!m_panel)
        return;
    ChatPanelView* panel = m_panel;
    m_panel = nullptr;
    m_noteId.reset();
    // Its stream and key monitor go now; the panel itself once it is covered.
    panel->controller().disappear();
    // The guarded pointer turns null if the panel is deleted before the callback runs.
    ChatFadeCover::fadeOut(
        panel, ChatSurfaceColors::forScheme(currentColorScheme()).background, [panel = QPointer<ChatPanelView>(panel)] {
            if (panel) {
                panel->hide();
                panel->deleteLater();
            }
        });
    slide(false);
}

void ChatSidePanelSlot::slide(bool in)
{
    // A slide reversed at 180 starts from 180 instead of jumping to either end.
    const int from = isHidden() ? 0 : width();
    show();
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(in ? openWidth : 0);
    setFixedWidth(from);
    if (in && m_panel)
        ChatFadeCover::fadeIn(m_panel, ChatSurfaceColors::forScheme(currentColorScheme()).background);
    m_animation->start();
}

// At a slot width of 320 the panel gets 319, beside the 1 pixel hairline. At 120 it still gets 299
// and the slot cuts off the rest.
void ChatSidePanelSlot::place()
{
    // The panel keeps its width while the slot opens or closes: it slides.
    const int panelWidth = std::max(width(), minWidth) - 1;
    // Searching the children also reaches a dismissed panel that is still fading, which `m_panel`
    // no longer names.
    for (ChatPanelView* panel : findChildren<ChatPanelView*>(QString(), Qt::FindDirectChildrenOnly))
        panel->setGeometry(1, 0, panelWidth, height());
}

void ChatSidePanelSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ChatSidePanelSlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, 1, height()), withOpacity(secondaryLabel(currentColorScheme()), 0.25));
}

} // namespace corvane
