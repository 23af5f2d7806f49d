/*
 * Builds the shared pieces of the list screens: a divider, a coloured label and the body of a
 * screen with nothing to list. Each widget is handed its Qt parent, which owns it, so callers get
 * plain pointers they need not delete.
 */
#include "app/ui/lists/ListScreenParts.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ListScreenParts {

QFrame* headerDivider(const QColor& primary, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    // The colour is written as #AARRGGBB: the default form of QColor::name drops the alpha, and
    // the line would be drawn solid.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(primary, 0.12).name(QColor::HexArgb)));
    return divider;
}

QLabel* styledLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, color, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
    return label;
}

// `page` must have no layout yet, as the column installs itself as the page's own.
QVBoxLayout* addEmptyState(QWidget* page, const EmptyState& state)
{
    // Both makers share one signature, so a single choice serves title and hint alike.
    const auto label = state.styleSheetColors ? &styledLabel : &plainTextLabel;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(state.spacing);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(IconRegistry::pixmap(state.symbol, state.symbolColor, state.symbolSize, page->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = label(state.title, state.titleSize, QFont::Medium, state.titleColor, page);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint = label(state.hint, state.hintSize, QFont::Normal, state.hintColor, page);
    if (!state.hintObjectName.isEmpty())
        hint->setObjectName(state.hintObjectName);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    if (state.hintMaximumWidth > 0) {
        // A wrapped label aligned in a layout gets its one-line height: give
        // it the width so its height follows the wrapped lines.
        hint->setFixedWidth(state.hintMaximumWidth);
        // Measured once: a text or font set later leaves this minimum as it is.
        hint->setMinimumHeight(hint->heightForWidth(state.hintMaximumWidth));
        column->addWidget(hint, 0, Qt::AlignHCenter);
    } else {
        column->addWidget(hint);
    }
    return column;
}

} // namespace corvane::ListScreenParts
