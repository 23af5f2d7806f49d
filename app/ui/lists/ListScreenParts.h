#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvane::ListScreenParts {

// The hairline under a list screen's header.
QFrame* headerDivider(const QColor& primary, QWidget* parent);

// What a list screen shows with nothing to list: a symbol, a title and a hint,
// centred.
struct EmptyState {
    QString symbol;
    QColor symbolColor;
    int symbolSize = 48;
    QString title;
    qreal titleSize = 16;
    QColor titleColor;
    QString hint;
    qreal hintSize = 13;
    QColor hintColor;
    int spacing = 16;
    int hintMaximumWidth = 0; // none when 0
    QString hintObjectName;
    // Labels whose colour also holds against a style sheet further up.
    bool styleSheetColors = false;
};

// Lays `state` out on `page`; the caller adds what follows the hint, then the
// closing stretch.
QVBoxLayout* addEmptyState(QWidget* page, const EmptyState& state);

// A plain-text label whose colour is also set through a style sheet.
QLabel* styledLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent);

} // namespace corvane::ListScreenParts
