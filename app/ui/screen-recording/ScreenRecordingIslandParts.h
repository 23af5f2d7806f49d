#pragma once

// What the parts of ScreenRecordingControlsWidget share: the island's type
// sizes and white, small helpers, and the controls drawn for it. Internal to
// the screen-recording screens.

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/screen-recording/ScreenRecordingControlsViewModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace corvane::island {

using Look = ScreenRecordingControlsViewModel::Look;

inline constexpr qreal islandHeadline = 13;
inline constexpr qreal islandCallout = 12;
inline constexpr qreal islandCaption = 11;
inline constexpr int islandSpacing = 14;
inline const QColor islandWhite(Qt::white);

// The island's secondary text.
QColor dim();

// The outline's corner radius of each look, for the window's shape and its paint.
qreal cornerRadius(Look look, qreal height);
// White on the island; the card's labels take their colours in `restyle`.
QLabel* islandLabel(qreal size, QFont::Weight weight, QWidget* parent, bool wraps = false);
void setLabelColor(QLabel* label, const QColor& color);
// Sets a text only when it changed, so nothing is laid out again for nothing.
void setText(QLabel* label, const QString& text);
void setButtonText(QAbstractButton* button, const QString& text);
void setShown(QWidget* widget, bool shown);
void setEnabledIfChanged(QWidget* widget, bool enabled);
void setIcon(QLabel* label, const QString& symbol, const QColor& color, int side);
QHBoxLayout* row(int spacing = 8);
QWidget* rowWidget(QWidget* parent, QHBoxLayout*& layout, int spacing = 8);

// A switch of the dark island: a white track when on, a faint one when off.
class IslandSwitch final : public QAbstractButton {
public:
    explicit IslandSwitch(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(34, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        const QRectF track(1, 1, width() - 2, height() - 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? islandWhite : withOpacity(islandWhite, 0.22));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        painter.setBrush(isChecked() ? QColor(Qt::black) : islandWhite);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withOpacity(islandWhite, 0.5), 1.5));
            painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), height() / 2.0, height() / 2.0);
        }
    }
};

// A labelled switch: the text, space, then the switch. The switch is the
// accessible control and carries the text as its name.
class IslandToggle final : public QWidget {
public:
    IslandToggle(const QString& text, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = row();
        setLayout(layout);
        m_label = islandLabel(islandHeadline, QFont::Normal, this);
        m_label->setText(text);
        m_switch = new IslandSwitch(this);
        m_switch->setAccessibleName(text);
        layout->addWidget(m_label);
        layout->addStretch(1);
        layout->addWidget(m_switch);
    }
    IslandSwitch* control() const { return m_switch; }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
    IslandSwitch* m_switch;
};

// A segmented picker: one capsule of checkable segments, the chosen one white.
class IslandSegments final : public QWidget {
public:
    IslandSegments(const QStringList& labels, int width, QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(width, 26);
        auto* layout = row(2);
        layout->setContentsMargins(2, 2, 2, 2);
        setLayout(layout);
        for (int i = 0; i < labels.size(); ++i) {
            auto* segment = new QPushButton(labels[i], this);
            segment->setCheckable(true);
            segment->setAutoExclusive(true);
            segment->setFlat(true);
            segment->setCursor(Qt::PointingHandCursor);
            segment->setAccessibleName(labels[i]);
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(segment, &QPushButton::clicked, this, [this, i] {
                if (onChoose)
                    onChoose(i);
            });
            m_segments << segment;
            layout->addWidget(segment);
        }
        setStyleSheet(QStringLiteral(
            "QPushButton { border: none; border-radius: 11px; color: rgba(255,255,255,220); font-size: 12px; }"
            "QPushButton:checked { background: white; color: black; }"
            "QPushButton:focus { outline: none; border: 1px solid rgba(255,255,255,130); }"));
    }

    void setCurrent(int index)
    {
        if (index >= 0 && index < m_segments.size() && !m_segments[index]->isChecked())
            m_segments[index]->setChecked(true);
    }
    int current() const
    {
        for (int i = 0; i < m_segments.size(); ++i)
            if (m_segments[i]->isChecked())
                return i;
        return -1;
    }
    QPushButton* segment(int index) const { return m_segments.value(index); }

    std::function<void(int)> onChoose;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(islandWhite, 0.14));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    QList<QPushButton*> m_segments;
};

// A round symbol button on the dark island (close, more actions).
class IslandRoundButton final : public QToolButton {
public:
    IslandRoundButton(const QString& symbol, int symbolSide, const QString& label, QWidget* parent)
        : QToolButton(parent)
        , m_symbol(symbol)
        , m_symbolSide(symbolSide)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setToolTip(label);
        setAutoRaise(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.setPen(hasFocus() ? QPen(withOpacity(islandWhite, 0.5), 1.5) : QPen(Qt::NoPen));
        painter.setBrush(withOpacity(islandWhite, isDown() ? 0.2 : 0.12));
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        const double side = m_symbolSide;
        painter.drawPixmap(QRectF((width() - side) / 2, (height() - side) / 2, side, side),
            IconRegistry::pixmap(m_symbol, withOpacity(islandWhite, 0.85), m_symbolSide, devicePixelRatioF()),
            QRectF());
    }
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= width() * width() / 4.0;
    }

private:
    QString m_symbol;
    int m_symbolSide;
};

// A small red circle.
class RedDot final : public QWidget {
public:
    explicit RedDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A picker of the width it is given: a device name longer than that ends in
// an ellipsis instead of being cut off mid-letter.
class ElidingPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The label draws a pixel in from each side of the field.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText = option.fontMetrics.elidedText(
            option.currentText, Qt::ElideRight, std::max(0, field.width() - 2 - iconWidth));
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A source picker: the options' names, choosing one writes its id.
QComboBox* sourcePicker(const char* identifier, QWidget* parent);
// Fills a picker only when its choices changed, then selects `current`.
void fillPicker(QComboBox* picker, const QList<QPair<QString, QVariant>>& choices, const QVariant& current);
QList<QPair<QString, QVariant>> deviceChoices(const QList<ScreenRecordingDeviceOption>& options);
QPalette islandPalette();
QFont monospacedCaption();
void addShortcut(QWidget* page, const QKeySequence& key, QAbstractButton* button);
// A shown or hidden row leaves the heights that nested layouts and their
// items keep for a width stale until the next event loop turn; all of them
// are dropped before the island is measured.
void invalidateLayouts(QLayout* layout);
// Runs `action` when there is one.
void call(const std::function<void()>& action);
void call(const std::function<void()>& action);

} // namespace corvane::island
