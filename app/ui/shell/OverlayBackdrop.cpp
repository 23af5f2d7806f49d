#include "app/ui/shell/OverlayBackdrop.h"

#include "app/ui/library/TemplatePickerPanel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

OverlayBackdrop::OverlayBackdrop(std::function<void()> dismiss, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_dismiss(std::move(dismiss))
    , m_color(color)
{
    // Painted by hand: a transparent layer must still receive the clicks.
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

OverlayBackdrop* OverlayBackdrop::templatePicker(QWidget* parent, const QColor& color,
    std::function<void(NoteTemplate)> choose, std::function<void()> dismiss, Clock* clock)
{
    auto* backdrop = new OverlayBackdrop(dismiss, color, parent);
    auto* l = new QVBoxLayout(backdrop);
    l->setAlignment(Qt::AlignCenter);
    auto* picker = new TemplatePickerView(std::move(choose), std::move(dismiss), clock, backdrop);
    auto* card = new TemplatePickerPanel(*picker, backdrop);
    l->addWidget(card);
    backdrop->show();
    backdrop->raise();
    card->setFocus();
    return backdrop;
}

bool OverlayBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OverlayBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (childAt(event->position().toPoint()) == nullptr && m_dismiss)
        m_dismiss();
}

void OverlayBackdrop::paintEvent(QPaintEvent*)
{
    if (m_color.alpha() == 0)
        return;
    QPainter(this).fillRect(rect(), m_color);
}

} // namespace corvane
