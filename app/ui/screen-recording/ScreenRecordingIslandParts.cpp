#include "app/ui/screen-recording/ScreenRecordingIslandParts.h"

#include "app/look/IconRegistry.h"

#include <QFontDatabase>
#include <QShortcut>

namespace corvane::island {

QColor dim() { return withOpacity(islandWhite, 0.7); }

// The outline's corner radius of each look, for the window's shape and its paint.
qreal cornerRadius(Look look, qreal height)
{
    switch (look) {
    case Look::darkIsland:
        return 28;
    case Look::lightCard:
        return 16;
    case Look::capsule:
        break;
    }
    return height / 2;
}

// White on the island; the card's labels take their colours in `restyle`.
QLabel* islandLabel(qreal size, QFont::Weight weight, QWidget* parent, bool wraps)
{
    QLabel* label = plainTextLabel(QString(), size, weight, islandWhite, parent);
    label->setWordWrap(wraps);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color && label->testAttribute(Qt::WA_SetPalette))
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Sets a text only when it changed, so nothing is laid out again for nothing.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setButtonText(QAbstractButton* button, const QString& text)
{
    if (button->text() == text)
        return;
    button->setText(text);
    button->setAccessibleName(text);
}

void setShown(QWidget* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

void setEnabledIfChanged(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}

void setIcon(QLabel* label, const QString& symbol, const QColor& color, int side)
{
    label->setFixedSize(side, side);
    label->setPixmap(IconRegistry::pixmap(symbol, color, side, label->devicePixelRatioF()));
}

QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* rowWidget(QWidget* parent, QHBoxLayout*& layout, int spacing)
{
    auto* widget = new QWidget(parent);
    layout = row(spacing);
    widget->setLayout(layout);
    return widget;
}

// A source picker: the options' names, choosing one writes its id.
QComboBox* sourcePicker(const char* identifier, QWidget* parent)
{
    auto* picker = new ElidingPicker(parent);
    picker->setObjectName(QString::fromLatin1(identifier));
    picker->setMaximumWidth(208);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QFont font = picker->font();
    font.setPixelSize(11);
    picker->setFont(font);
    return picker;
}

// Fills a picker only when its choices changed, then selects `current`.
void fillPicker(QComboBox* picker, const QList<QPair<QString, QVariant>>& choices, const QVariant& current)
{
    const QSignalBlocker blocker(picker);
    bool same = picker->count() == choices.size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = picker->itemText(i) == choices[i].first && picker->itemData(i) == choices[i].second;
    if (!same) {
        picker->clear();
        for (const auto& [text, data] : choices)
            picker->addItem(text, data);
    }
    const int index = picker->findData(current);
    if (picker->currentIndex() != index)
        picker->setCurrentIndex(index);
}

QList<QPair<QString, QVariant>> deviceChoices(const QList<ScreenRecordingDeviceOption>& options)
{
    QList<QPair<QString, QVariant>> choices;
    for (const ScreenRecordingDeviceOption& option : options)
        choices.append({ option.name, option.id });
    return choices;
}

QPalette islandPalette()
{
    QPalette palette;
    for (const QPalette::ColorRole role :
        { QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText, QPalette::HighlightedText })
        palette.setColor(role, islandWhite);
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Base, QColor(38, 38, 40));
    palette.setColor(QPalette::AlternateBase, QColor(48, 48, 50));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::Highlight, QColor(90, 90, 96));
    palette.setColor(QPalette::ToolTipBase, QColor(38, 38, 40));
    palette.setColor(QPalette::ToolTipText, islandWhite);
    palette.setColor(QPalette::PlaceholderText, dim());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(islandWhite, 0.4));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(islandWhite, 0.4));
    palette.setColor(QPalette::Disabled, QPalette::Text, withOpacity(islandWhite, 0.4));
    return palette;
}

QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(islandCaption));
    return font;
}

void addShortcut(QWidget* page, const QKeySequence& key, QAbstractButton* button)
{
    auto* shortcut = new QShortcut(key, page);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        // A hidden or disabled button is not pressed by its key either.
        if (button->isVisible() && button->isEnabled())
            button->click();
    });
}

// A shown or hidden row leaves the heights that nested layouts and their
// items keep for a width stale until the next event loop turn; all of them
// are dropped before the island is measured.
void invalidateLayouts(QLayout* layout)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->layout()) {
            invalidateLayouts(item->layout());
        } else if (QWidget* widget = item->widget(); widget && !widget->isHidden()) {
            invalidateLayouts(widget->layout());
            // Also drops what the parent's layout keeps of this widget's size.
            widget->updateGeometry();
        }
    }
    layout->invalidate();
}

void call(const std::function<void()>& action)
{
    if (action)
        action();
}

} // namespace corvane::island
