#pragma once

#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace corvane::DictationWidgets {

// A symbol in a small circle, the rows' action buttons.
QToolButton* circleButton(const QString& symbol, const QColor& color, const QString& tooltip, QWidget* parent);
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color);
// A label drawing one symbol at `size` points.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent);
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
// `text` cut to at most `lines` lines of `width`, the last one ending in an
// ellipsis when more would follow.
QString elideToLines(const QString& text, const QFont& font, double width, int lines);
// Takes a list's rows out of sight at once; they are deleted later.
void discardRows(class QLayout* layout);
// The palette's text colour at a hierarchy level (1 primary ... 4 quaternary).
QColor labelColor(const QWidget* widget, int level);

} // namespace corvane::DictationWidgets
