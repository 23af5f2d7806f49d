#pragma once

#include <QList>

class QWidget;

namespace corvane::WindowRegions {

// The parts of a window that F6 and Shift+F6 go between (the sidebar, a
// toolbar, the content, the chat), each to its first control that Tab
// reaches. A region inside another one is a region of its own; controls in
// no region are passed. Nothing moves while a layer that holds the keyboard
// is open.

// Makes `region` one of its window's regions; F6 then works in any window
// with a region.
void mark(QWidget* region);
// Moves the focus to the next (or previous) region of `window` that has a
// control Tab reaches; the region reached, or none.
QWidget* move(QWidget* window, bool forward);
// The regions of `window` that have such a control, in the Tab order.
QList<QWidget*> regions(const QWidget* window);

// For a control that keeps Tab for itself (the note editor indents with
// it): Ctrl+Tab and Ctrl+Shift+Tab move the focus to the control after or
// before it.
void keepsTab(QWidget* widget);
// Moves the focus from inside `widget` to the control after (or before) it;
// false when there is none.
bool leave(QWidget* widget, bool forward);

} // namespace corvane::WindowRegions
