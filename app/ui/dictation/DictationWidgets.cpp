/*
 * Builds the small widgets, fonts and colours that the dictation lists share, and handles two
 * layout chores: cutting text to a number of lines and emptying a list. No state is kept between
 * calls; colours are read from a widget's palette at the time of the call.
 */
#include "app/ui/dictation/DictationWidgets.h"

#include "app/look/IconRegistry.h"
#include "app/ui/common/PlainText.h"

#include <QLayout>
#include <QTextLayout>

namespace corvane::DictationWidgets {

// The style's 12px radius is half the fixed 24px side, which makes the circle; change both
// together. The button shows only an icon, so the tooltip also serves as its accessible name.
QToolButton* circleButton(const QString& symbol, const QColor& color, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(13, 13));
    PlainText::setToolTip(button, tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; background: "
                                         "rgba(128,128,128,0.18); } QToolButton:hover { background: "
                                         "rgba(128,128,128,0.3); }"));
    setSymbol(button, symbol, color);
    return button;
}

void setSymbol(QToolButton* button, const QString& symbol, const QColor& color)
{
    button->setIcon(IconRegistry::icon(symbol, color.isValid() ? color : labelColor(button, 2)));
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(IconRegistry::pixmap(symbol, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Line breaks become spaces first, so only the width decides where lines end. If the text needs
// three lines and two are allowed, the first is kept as wrapped and the second takes all the
// remaining text, elided to the width.
QString elideToLines(const QString& text, const QFont& font, double width, int lines)
{
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = flat.mid(line.textStart(), line.textLength());
        const bool more = line.textStart() + line.textLength() < flat.size();
        if (i == lines - 1 && more)
            out << QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        else
            out << part.trimmed();
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

// Deletion waits for the event loop, so a row may be discarded from its own click handler; hiding
// covers the time until then. Deleting a layout item does not delete its widget, hence the two
// steps. Rows must sit in the layout directly, as widgets inside a nested layout are not reached.
void discardRows(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The level indexes the opacity table, so 0 and 1 are both opaque, and a level of 7 is clamped to
// 4 and gives 0.25.
QColor labelColor(const QWidget* widget, int level)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    static constexpr double opacity[] = { 1.0, 1.0, 0.6, 0.4, 0.25 };
    color.setAlphaF(float(opacity[std::clamp(level, 0, 4)]));
    return color;
}

} // namespace corvane::DictationWidgets
