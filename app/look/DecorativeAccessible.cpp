/*
 * Presents a widget to assistive technology as a graphic whose own state is kept but also marked
 * invisible.
 */
#include "app/look/DecorativeAccessible.h"

namespace corvane {

DecorativeAccessible::DecorativeAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Graphic)
{
}

QAccessible::State DecorativeAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
}

} // namespace corvane
