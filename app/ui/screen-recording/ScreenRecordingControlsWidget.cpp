#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"
#include "core/util/LocalizedText.h"
#include "platform/bundle/Bundle.h"
#include "platform/session/SessionCapabilities.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using Look = ScreenRecordingControlsViewModel::Look;
using Content = ScreenRecordingControlsViewModel::Content;

constexpr qreal islandHeadline = 13;
constexpr qreal islandCallout = 12;
constexpr qreal islandCaption = 11;
constexpr int islandSpacing = 14;
const QColor islandWhite(Qt::white);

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
QLabel* islandLabel(qreal size, QFont::Weight weight, QWidget* parent, bool wraps = false)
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

QHBoxLayout* row(int spacing = 8)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* rowWidget(QWidget* parent, QHBoxLayout*& layout, int spacing = 8)
{
    auto* widget = new QWidget(parent);
    layout = row(spacing);
    widget->setLayout(layout);
    return widget;
}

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
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
             QPalette::BrightText, QPalette::HighlightedText })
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

} // namespace

ScreenRecordingControlsWidget::ScreenRecordingControlsWidget(const ScreenRecordingControlsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("screenRecording.controls"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    buildOptions();
    buildRecordingBar();
    buildProgress();
    buildResult();
    buildFailure();
    m_guide = new ScreenRecordingPermissionGuide(ScreenRecordingPermissionGuide::Inputs(), this);
    m_layout->addWidget(m_guide);
    for (QWidget* page : { m_options, m_recordingBar, m_progress, m_result, m_failure,
             static_cast<QWidget*>(m_guide) })
        page->hide();

    m_tickTimer = new QTimer(this);
    m_tickTimer->setSingleShot(true);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    connect(m_tickTimer, &QTimer::timeout, this, [this] {
        tick();
        scheduleTick();
    });
    connect(&Theme::shared(), &Theme::changed, this, &ScreenRecordingControlsWidget::restyle);
    apply(view);
}

ScreenRecordingControlsWidget::~ScreenRecordingControlsWidget() = default;

void ScreenRecordingControlsWidget::buildOptions()
{
    m_options = new QWidget(this);
    m_options->setObjectName(QStringLiteral("screenRecording.options"));
    auto* column = new QVBoxLayout(m_options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(islandSpacing);

    auto* title = row(6);
    m_titleIcon = new QLabel(m_options);
    auto* titleText = islandLabel(islandHeadline, QFont::DemiBold, m_options);
    titleText->setText(localizedKey("screen_recording.title", "Screen Recording"));
    m_regionSize = islandLabel(islandCaption, QFont::Normal, m_options);
    m_regionSize->setFont(monospacedCaption());
    m_regionSize->setObjectName(QStringLiteral("screenRecording.regionSize"));
    title->addWidget(m_titleIcon);
    title->addWidget(titleText);
    title->addStretch(1);
    title->addWidget(m_regionSize);
    column->addLayout(title);

    auto* formatRow = row();
    formatRow->addWidget(islandLabel(islandHeadline, QFont::Normal, m_options));
    static_cast<QLabel*>(formatRow->itemAt(0)->widget())->setText(localizedKey("screen_recording.format", "Format"));
    auto* format = new IslandSegments({ QStringLiteral("MP4"), QStringLiteral("GIF") }, 180, m_options);
    format->setObjectName(QStringLiteral("screenRecording.format"));
    format->setAccessibleName(localizedKey("screen_recording.format", "Format"));
    format->onChoose = [this](int index) {
        if (m_view.format.set)
            m_view.format.set(index == 1 ? ScreenRecordingFormat::gif : ScreenRecordingFormat::mp4);
    };
    m_format = format;
    formatRow->addStretch(1);
    formatRow->addWidget(m_format);
    column->addLayout(formatRow);

    auto* rateRow = row();
    auto* rateLabel = islandLabel(islandHeadline, QFont::Normal, m_options);
    rateLabel->setText(localizedKey("screen_recording.frame_rate", "Frame Rate"));
    m_framesPerSecond = new QComboBox(m_options);
    m_framesPerSecond->setObjectName(QStringLiteral("screenRecording.framesPerSecond"));
    m_framesPerSecond->setAccessibleName(rateLabel->text());
    m_framesPerSecond->setFixedWidth(120);
    connect(m_framesPerSecond, &QComboBox::activated, this, [this](int index) {
        if (m_view.framesPerSecond.set && index >= 0)
            m_view.framesPerSecond.set(m_framesPerSecond->itemData(index).toInt());
    });
    rateRow->addWidget(rateLabel);
    rateRow->addStretch(1);
    rateRow->addWidget(m_framesPerSecond);
    column->addLayout(rateRow);

    auto* voice = new IslandToggle(localizedKey("screen_recording.voice", "Record Voice"), m_options);
    voice->control()->setObjectName(QStringLiteral("screenRecording.microphoneEnabled"));
    connect(voice->control(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_view.microphone.set)
            m_view.microphone.set(on);
    });
    m_voice = voice;
    column->addWidget(m_voice);

    QHBoxLayout* microphoneRow = nullptr;
    m_microphoneSourceRow = rowWidget(m_options, microphoneRow, 12);
    auto* microphoneLabel = islandLabel(islandCallout, QFont::Normal, m_microphoneSourceRow);
    microphoneLabel->setText(localizedKey("screen_recording.microphone_source", "Microphone"));
    m_microphoneSource = sourcePicker("screenRecording.microphoneSource", m_microphoneSourceRow);
    m_microphoneSource->setAccessibleName(microphoneLabel->text());
    connect(m_microphoneSource, &QComboBox::activated, this, [this](int index) {
        if (m_view.microphoneDeviceID.set && index >= 0)
            m_view.microphoneDeviceID.set(m_microphoneSource->itemData(index).toString());
    });
    microphoneRow->addWidget(microphoneLabel);
    microphoneRow->addSpacing(4);
    microphoneRow->addStretch(1);
    microphoneRow->addWidget(m_microphoneSource, 0, Qt::AlignRight);
    column->addWidget(m_microphoneSourceRow);
    m_microphoneMessage = islandLabel(islandCaption, QFont::Normal, m_options, true);
    column->addWidget(m_microphoneMessage);

    m_voiceHint = islandLabel(islandCaption, QFont::Normal, m_options, true);
    column->addWidget(m_voiceHint);

    auto* cameraSection = new QVBoxLayout;
    cameraSection->setSpacing(10);
    auto* camera = new IslandToggle(localizedKey("screen_recording.camera", "Camera"), m_options);
    camera->control()->setObjectName(QStringLiteral("screenRecording.cameraEnabled"));
    connect(camera->control(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_view.camera.set)
            m_view.camera.set(on);
    });
    m_camera = camera;
    cameraSection->addWidget(m_camera);
    m_cameraMP4Hint = islandLabel(islandCaption, QFont::Normal, m_options, true);
    m_cameraMP4Hint->setText(localizedKey(
        "screen_recording.camera_mp4_hint", "The camera bubble is available for MP4 recordings."));
    cameraSection->addWidget(m_cameraMP4Hint);

    QHBoxLayout* cameraRow = nullptr;
    m_cameraSourceRow = rowWidget(m_options, cameraRow, 12);
    auto* cameraLabel = islandLabel(islandCallout, QFont::Normal, m_cameraSourceRow);
    cameraLabel->setText(localizedKey("screen_recording.camera_source", "Camera"));
    m_cameraSource = sourcePicker("screenRecording.cameraSource", m_cameraSourceRow);
    m_cameraSource->setAccessibleName(cameraLabel->text());
    connect(m_cameraSource, &QComboBox::activated, this, [this](int index) {
        if (m_view.cameraDeviceID.set && index >= 0)
            m_view.cameraDeviceID.set(m_cameraSource->itemData(index).toString());
    });
    cameraRow->addWidget(cameraLabel);
    cameraRow->addSpacing(4);
    cameraRow->addStretch(1);
    cameraRow->addWidget(m_cameraSource, 0, Qt::AlignRight);
    cameraSection->addWidget(m_cameraSourceRow);
    m_cameraMessage = islandLabel(islandCaption, QFont::Normal, m_options, true);
    cameraSection->addWidget(m_cameraMessage);

    QHBoxLayout* sizeRow = nullptr;
    m_cameraSizeRow = rowWidget(m_options, sizeRow);
    auto* sizeLabel = islandLabel(islandCallout, QFont::Normal, m_cameraSizeRow);
    sizeLabel->setText(localizedKey("screen_recording.camera_size", "Size"));
    QStringList sizeTitles;
    for (const ScreenRecordingCameraSize size :
        { ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large })
        sizeTitles << localizedKey(titleKey(size),
            size == ScreenRecordingCameraSize::small      ? "Small"
                : size == ScreenRecordingCameraSize::large ? "Large"
                                                           : "Medium");
    auto* sizes = new IslandSegments(sizeTitles, 196, m_cameraSizeRow);
    sizes->setObjectName(QStringLiteral("screenRecording.cameraSize"));
    sizes->setAccessibleName(sizeLabel->text());
    sizes->onChoose = [this](int index) {
        const ScreenRecordingCameraSize size[]
            = { ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large };
        if (m_view.cameraSize.set)
            m_view.cameraSize.set(size[index]);
    };
    m_cameraSize = sizes;
    sizeRow->addWidget(sizeLabel);
    sizeRow->addStretch(1);
    sizeRow->addWidget(m_cameraSize);
    cameraSection->addWidget(m_cameraSizeRow);

    QHBoxLayout* loadingRow = nullptr;
    m_cameraLoading = rowWidget(m_options, loadingRow);
    m_cameraSpinner = new ActivitySpinner(12, 14, m_cameraLoading);
    m_cameraSpinner->setColor(dim());
    auto* loadingText = islandLabel(islandCaption, QFont::Normal, m_cameraLoading);
    loadingText->setText(localizedKey("screen_recording.camera_loading", "Starting the camera…"));
    setLabelColor(loadingText, dim());
    loadingRow->addWidget(m_cameraSpinner);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch(1);
    cameraSection->addWidget(m_cameraLoading);
    m_cameraError = islandLabel(islandCaption, QFont::Normal, m_options, true);
    m_cameraError->setObjectName(QStringLiteral("screenRecording.cameraError"));
    cameraSection->addWidget(m_cameraError);
    m_cameraHint = islandLabel(islandCaption, QFont::Normal, m_options, true);
    m_cameraHint->setText(localizedKey(
        "screen_recording.camera_hint", "Your camera appears in a bubble inside the area. Drag it to move it."));
    cameraSection->addWidget(m_cameraHint);
    column->addLayout(cameraSection);

    auto* reselectRow = row();
    m_reselect = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.reselect", "Select Again"), m_options);
    m_reselect->setObjectName(QStringLiteral("screenRecording.reselect"));
    connect(m_reselect, &QPushButton::clicked, this, [this] { call(m_view.actions.selectAgain); });
    m_shortcut = islandLabel(islandCaption, QFont::Normal, m_options);
    m_shortcut->setFont(monospacedCaption());
    reselectRow->addWidget(m_reselect);
    reselectRow->addStretch(1);
    reselectRow->addWidget(m_shortcut);
    column->addLayout(reselectRow);

    auto* buttons = row();
    m_cancel = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.cancel", "Cancel"), m_options);
    m_cancel->setObjectName(QStringLiteral("screenRecording.cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { call(m_view.actions.cancel); });
    m_record = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::islandPrimary,
        localizedKey("screen_recording.record", "Record"), m_options);
    m_record->setObjectName(QStringLiteral("screenRecording.record"));
    connect(m_record, &QPushButton::clicked, this, [this] { call(m_view.actions.record); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_record);
    column->addLayout(buttons);
    addShortcut(m_options, QKeySequence(Qt::Key_Escape), m_cancel);
    addShortcut(m_options, QKeySequence(Qt::Key_Return), m_record);
    addShortcut(m_options, QKeySequence(Qt::Key_Enter), m_record);

    for (QLabel* label : { m_regionSize, m_microphoneMessage, m_voiceHint, m_cameraMP4Hint, m_cameraMessage,
             m_cameraHint, m_shortcut })
        setLabelColor(label, dim());
    setLabelColor(m_cameraError, withOpacity(islandWhite, 0.85));
    m_layout->addWidget(m_options);
}

void ScreenRecordingControlsWidget::buildRecordingBar()
{
    m_recordingBar = new QWidget(this);
    m_recordingBar->setObjectName(QStringLiteral("screenRecording.recordingBar"));
    auto* bar = new QHBoxLayout(m_recordingBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    m_recordingIcon = new QLabel(m_recordingBar);
    setIcon(m_recordingIcon, QStringLiteral("rectangle.inset.filled"), withOpacity(islandWhite, 0.9), 18);
    bar->addWidget(m_recordingIcon);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(3);
    auto* timeRow = row(7);
    m_redDot = new RedDot(m_recordingBar);
    m_timer = new QLabel(m_recordingBar);
    m_timer->setObjectName(QStringLiteral("screenRecording.timer"));
    m_timer->setTextFormat(Qt::PlainText);
    QFont timerFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timerFont.setPixelSize(14);
    timerFont.setWeight(QFont::DemiBold);
    m_timer->setFont(timerFont);
    m_timer->setAccessibleName(localizedKey("screen_recording.recording", "Recording"));
    // Wide enough for "00:00" so the capsule does not breathe each second.
    m_timer->setMinimumWidth(QFontMetrics(timerFont).horizontalAdvance(QStringLiteral("00:00")));
    timeRow->addWidget(m_redDot);
    timeRow->addWidget(m_timer);
    timeRow->addStretch(1);
    stack->addLayout(timeRow);
    m_subtitle = islandLabel(10, QFont::Medium, m_recordingBar);
    setLabelColor(m_subtitle, dim());
    stack->addWidget(m_subtitle);
    bar->addLayout(stack);

    m_microphoneIndicator = new QLabel(m_recordingBar);
    m_microphoneIndicator->setObjectName(QStringLiteral("screenRecording.microphoneIndicator"));
    m_microphoneIndicator->setFixedSize(20, 20);
    m_microphoneIndicator->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_microphoneIndicator);

    m_stop = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::stop,
        localizedKey("screen_recording.stop_review", "Stop and Review"), m_recordingBar);
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setObjectName(QStringLiteral("screenRecording.stop"));
    m_stop->setToolTip(m_stop->text());
    connect(m_stop, &QPushButton::clicked, this, [this] { call(m_view.actions.stop); });
    bar->addWidget(m_stop);
    m_layout->addWidget(m_recordingBar);
}

void ScreenRecordingControlsWidget::buildProgress()
{
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("screenRecording.progress"));
    auto* column = new QVBoxLayout(m_progress);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* line = row(12);
    m_progressSpinner = new ActivitySpinner(14, 16, m_progress);
    m_progressText = islandLabel(islandHeadline, QFont::DemiBold, m_progress);
    line->addWidget(m_progressSpinner);
    line->addWidget(m_progressText, 1);
    column->addLayout(line);
    m_progressCancel = new QPushButton(localizedKey("screen_recording.cancel", "Cancel"), m_progress);
    m_progressCancel->setObjectName(QStringLiteral("screenRecording.progressCancel"));
    connect(m_progressCancel, &QPushButton::clicked, this, [this] { call(m_view.actions.cancel); });
    column->addWidget(m_progressCancel, 0, Qt::AlignLeft);
    addShortcut(m_progress, QKeySequence(Qt::Key_Escape), m_progressCancel);
    m_layout->addWidget(m_progress);
}

void ScreenRecordingControlsWidget::buildResult()
{
    m_result = new QWidget(this);
    m_result->setObjectName(QStringLiteral("screenRecording.result"));
    auto* column = new QVBoxLayout(m_result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(islandSpacing);

    auto* title = row(6);
    m_resultIcon = new QLabel(m_result);
    setIcon(m_resultIcon, QStringLiteral("checkmark.circle.fill"), systemGreen(ColorScheme::dark), 16);
    m_resultTitle = islandLabel(islandHeadline, QFont::DemiBold, m_result);
    m_resultClose = new IslandRoundButton(
        QStringLiteral("xmark"), 11, localizedKey("screen_recording.dismiss", "Dismiss"), m_result);
    m_resultClose->setObjectName(QStringLiteral("screenRecording.dismiss"));
    connect(m_resultClose, &QToolButton::clicked, this, [this] { call(m_view.actions.dismiss); });
    title->addWidget(m_resultIcon);
    title->addWidget(m_resultTitle);
    title->addStretch(1);
    title->addWidget(m_resultClose);
    column->addLayout(title);

    m_pasteHint = islandLabel(islandCallout, QFont::Normal, m_result, true);
    m_cameraInterrupted = islandLabel(islandCaption, QFont::Normal, m_result, true);
    m_cameraInterrupted->setText(localizedKey("screen_recording.camera_interrupted_saved",
        "The camera stopped during the recording. What was recorded is saved."));
    m_microphoneInterrupted = islandLabel(islandCaption, QFont::Normal, m_result, true);
    m_microphoneInterrupted->setText(localizedKey("screen_recording.microphone_interrupted_saved",
        "The microphone stopped during the recording. What was recorded is saved."));
    m_resultSaveError = islandLabel(islandCaption, QFont::Normal, m_result, true);
    m_resultSaveError->setObjectName(QStringLiteral("screenRecording.saveError"));
    m_resultSaved = islandLabel(islandCaption, QFont::Normal, m_result);
    m_resultSaved->setObjectName(QStringLiteral("screenRecording.saved"));
    for (QLabel* label : { m_pasteHint, m_cameraInterrupted, m_microphoneInterrupted, m_resultSaveError,
             m_resultSaved })
        column->addWidget(label);
    for (QLabel* label : { m_pasteHint, m_cameraInterrupted, m_microphoneInterrupted, m_resultSaved })
        setLabelColor(label, dim());
    setLabelColor(m_resultSaveError, withOpacity(islandWhite, 0.85));

    m_save = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::islandPrimary, QString(), m_result);
    m_save->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_save->setObjectName(QStringLiteral("screenRecording.save"));
    connect(m_save, &QPushButton::clicked, this, [this] { call(m_view.actions.save); });
    m_preview = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.preview", "Preview"), m_result);
    m_preview->setObjectName(QStringLiteral("screenRecording.preview"));
    connect(m_preview, &QPushButton::clicked, this, [this] { call(m_view.actions.preview); });
    m_edit = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.edit_recording", "Edit"), m_result);
    m_edit->setSymbol(QStringLiteral("scissors"));
    m_edit->setObjectName(QStringLiteral("screenRecording.edit"));
    connect(m_edit, &QPushButton::clicked, this, [this] { call(m_view.actions.editRecording); });
    m_copyAgain = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::island,
        localizedKey("screen_recording.copy_again", "Copy Again"), m_result);
    m_copyAgain->setObjectName(QStringLiteral("screenRecording.copyAgain"));
    connect(m_copyAgain, &QPushButton::clicked, this, [this] { call(m_view.actions.copyAgain); });
    m_more = new IslandRoundButton(
        QStringLiteral("ellipsis"), 13, localizedKey("screen_recording.more_actions", "More Actions"), m_result);
    m_more->setObjectName(QStringLiteral("screenRecording.more"));
    m_more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_more);
    menu->addAction(localizedKey("screen_recording.show_finder", "Show in Files"), this,
        [this] { call(m_view.actions.showInFinder); });
    menu->addAction(localizedKey("screen_recording.new_recording", "New Recording"), this,
        [this] { call(m_view.actions.selectAgain); });
    m_more->setMenu(menu);
    for (QWidget* button : { static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_preview),
             static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_copyAgain), static_cast<QWidget*>(m_more) })
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* block = new QVBoxLayout;
    block->setSpacing(12);
    m_firstGroup = new QGridLayout;
    m_secondGroup = new QGridLayout;
    for (QGridLayout* group : { m_firstGroup, m_secondGroup }) {
        group->setHorizontalSpacing(12);
        group->setVerticalSpacing(12);
        group->setContentsMargins(0, 0, 0, 0);
        block->addLayout(group);
    }
    column->addLayout(block);
    m_layout->addWidget(m_result);
}

void ScreenRecordingControlsWidget::buildFailure()
{
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("screenRecording.failure"));
    auto* column = new QVBoxLayout(m_failure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = row(6);
    m_failureIcon = new QLabel(m_failure);
    m_failureTitle = islandLabel(islandHeadline, QFont::DemiBold, m_failure);
    m_failureTitle->setText(localizedKey("screen_recording.failed", "Recording Failed"));
    title->addWidget(m_failureIcon);
    title->addWidget(m_failureTitle, 1);
    column->addLayout(title);
    m_errorMessage = islandLabel(islandCallout, QFont::Normal, m_failure, true);
    m_errorMessage->setObjectName(QStringLiteral("screenRecording.errorMessage"));
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_errorMessage);
    m_failureEdit = new QPushButton(localizedKey("screen_recording.edit_recording", "Edit"), m_failure);
    m_failureEdit->setObjectName(QStringLiteral("screenRecording.edit"));
    connect(m_failureEdit, &QPushButton::clicked, this, [this] { call(m_view.actions.editRecording); });
    column->addWidget(m_failureEdit, 0, Qt::AlignLeft);

    m_fileBlock = new QWidget(m_failure);
    auto* file = new QVBoxLayout(m_fileBlock);
    file->setContentsMargins(0, 0, 0, 0);
    file->setSpacing(12);
    m_fileHint = islandLabel(islandCaption, QFont::Normal, m_fileBlock, true);
    m_failureSaveError = islandLabel(islandCaption, QFont::Normal, m_fileBlock, true);
    m_failureSaveError->setObjectName(QStringLiteral("screenRecording.saveError"));
    m_failureSaved = islandLabel(islandCaption, QFont::Normal, m_fileBlock);
    m_failureSaved->setObjectName(QStringLiteral("screenRecording.saved"));
    file->addWidget(m_fileHint);
    file->addWidget(m_failureSaveError);
    file->addWidget(m_failureSaved);
    m_failureSave
        = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::primaryAction, QString(), m_fileBlock);
    m_failureSave->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_failureSave->setObjectName(QStringLiteral("screenRecording.save"));
    connect(m_failureSave, &QPushButton::clicked, this, [this] { call(m_view.actions.save); });
    file->addWidget(m_failureSave, 0, Qt::AlignLeft);
    auto* copyRow = row(12);
    m_failureCopyAgain = new QPushButton(localizedKey("screen_recording.copy_again", "Copy Again"), m_fileBlock);
    m_failureCopyAgain->setObjectName(QStringLiteral("screenRecording.copyAgain"));
    connect(m_failureCopyAgain, &QPushButton::clicked, this, [this] { call(m_view.actions.copyAgain); });
    m_failurePreview = new QPushButton(localizedKey("screen_recording.preview", "Preview"), m_fileBlock);
    m_failurePreview->setObjectName(QStringLiteral("screenRecording.preview"));
    connect(m_failurePreview, &QPushButton::clicked, this, [this] { call(m_view.actions.preview); });
    copyRow->addWidget(m_failureCopyAgain);
    copyRow->addWidget(m_failurePreview);
    copyRow->addStretch(1);
    file->addLayout(copyRow);
    m_failureShowInFinder = new QPushButton(localizedKey("screen_recording.show_finder", "Show in Files"), m_fileBlock);
    m_failureShowInFinder->setObjectName(QStringLiteral("screenRecording.showInFinder"));
    connect(m_failureShowInFinder, &QPushButton::clicked, this, [this] { call(m_view.actions.showInFinder); });
    file->addWidget(m_failureShowInFinder, 0, Qt::AlignLeft);
    column->addWidget(m_fileBlock);

    auto* buttons = row(12);
    m_failureDismiss = new QPushButton(localizedKey("screen_recording.dismiss", "Dismiss"), m_failure);
    m_failureDismiss->setObjectName(QStringLiteral("screenRecording.failureDismiss"));
    connect(m_failureDismiss, &QPushButton::clicked, this, [this] { call(m_view.actions.dismiss); });
    m_tryAgain = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::primaryAction,
        localizedKey("screen_recording.try_again", "Try Again"), m_failure);
    m_tryAgain->setObjectName(QStringLiteral("screenRecording.tryAgain"));
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { call(m_view.actions.selectAgain); });
    buttons->addWidget(m_failureDismiss);
    buttons->addStretch(1);
    buttons->addWidget(m_tryAgain);
    column->addLayout(buttons);
    m_layout->addWidget(m_failure);
}

void ScreenRecordingControlsWidget::apply(const ScreenRecordingControlsView& view)
{
    m_view = view;
    const ScreenRecordingControlsViewModel model(m_view);
    const Look look = model.look();
    const Content content = model.content();
    const bool lookChanged = look != m_look;
    m_look = look;
    m_content = content;

    setShown(m_options, content == Content::options);
    setShown(m_recordingBar, content == Content::recordingBar);
    setShown(m_progress, content == Content::progress);
    setShown(m_result, content == Content::result);
    setShown(m_failure, content == Content::failure);
    setShown(m_guide, content == Content::permissionGuide);
    switch (content) {
    case Content::options:
        applyOptions();
        break;
    case Content::recordingBar:
        applyRecordingBar();
        break;
    case Content::progress:
        applyProgress();
        break;
    case Content::result:
        applyResult();
        break;
    case Content::failure:
        applyFailure();
        break;
    case Content::permissionGuide:
        applyGuide();
        break;
    case Content::nothing:
        break;
    }
    // Keys only for the page in view: two pages' Return would cancel each other out.
    for (QShortcut* shortcut : findChildren<QShortcut*>()) {
        const auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        const bool active = owner && !owner->isHidden() && owner->isVisibleTo(this);
        if (shortcut->isEnabled() != active)
            shortcut->setEnabled(active);
    }
    if (content != Content::recordingBar || !m_view.state.startedAt)
        m_tickTimer->stop();
    else if (!m_tickTimer->isActive())
        scheduleTick();

    switch (look) {
    case Look::darkIsland:
        m_layout->setContentsMargins(18, 18, 18, 18);
        break;
    case Look::lightCard:
        m_layout->setContentsMargins(16, 16, 16, 16);
        break;
    case Look::capsule:
        m_layout->setContentsMargins(14, 8, 14, 8);
        break;
    }
    if (lookChanged || !m_styled)
        restyle();
    invalidateLayouts(m_layout);
    update();
}

void ScreenRecordingControlsWidget::applyOptions()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    const bool gif = s.format == ScreenRecordingFormat::gif;
    setText(m_regionSize, s.regionSize.value_or(QString()));
    setShown(m_regionSize, s.regionSize.has_value());

    const ScreenRecordingFormat format = m_view.format.get ? m_view.format.get() : s.format;
    static_cast<IslandSegments*>(m_format)->setCurrent(format == ScreenRecordingFormat::gif ? 1 : 0);

    QList<QPair<QString, QVariant>> rates;
    for (const int rate : ScreenRecordingControlsViewModel::frameRates(s.format))
        rates.append({ QString::number(rate) + QStringLiteral(" FPS"), rate });
    fillPicker(m_framesPerSecond, rates, m_view.framesPerSecond.get ? m_view.framesPerSecond.get() : s.framesPerSecond);

    IslandSwitch* voice = static_cast<IslandToggle*>(m_voice)->control();
    {
        const QSignalBlocker blocker(voice);
        const bool on = m_view.microphone.get ? m_view.microphone.get() : s.microphoneEnabled;
        if (voice->isChecked() != on)
            voice->setChecked(on);
    }
    setEnabledIfChanged(m_voice, !gif);

    setShown(m_microphoneSourceRow, model.showsMicrophoneSource());
    setShown(m_microphoneMessage, model.showsMicrophoneSource() && s.microphoneDeviceMessage.has_value());
    if (model.showsMicrophoneSource()) {
        fillPicker(m_microphoneSource, deviceChoices(s.microphoneDeviceOptions),
            m_view.microphoneDeviceID.get ? m_view.microphoneDeviceID.get() : QString());
        setText(m_microphoneMessage, s.microphoneDeviceMessage.value_or(QString()));
    }
    setText(m_voiceHint,
        gif ? localizedKey("screen_recording.gif_voice_hint", "GIFs have no sound, so voice is not recorded.")
            : localizedKey("screen_recording.voice_hint", "Records your microphone along with the screen."));

    IslandSwitch* camera = static_cast<IslandToggle*>(m_camera)->control();
    {
        const QSignalBlocker blocker(camera);
        const bool on = m_view.camera.get ? m_view.camera.get() : s.cameraEnabled;
        if (camera->isChecked() != on)
            camera->setChecked(on);
    }
    setEnabledIfChanged(m_camera, !gif);
    setShown(m_cameraMP4Hint, gif);
    const bool cameraOptions = model.showsCameraOptions();
    setShown(m_cameraSourceRow, cameraOptions);
    setShown(m_cameraMessage, cameraOptions && s.cameraDeviceMessage.has_value());
    setShown(m_cameraSizeRow, cameraOptions);
    setShown(m_cameraLoading, cameraOptions && s.cameraPreparing);
    setShown(m_cameraError, cameraOptions && !s.cameraPreparing && s.cameraErrorMessage.has_value());
    setShown(m_cameraHint, cameraOptions && !s.cameraPreparing && !s.cameraErrorMessage);
    if (cameraOptions) {
        fillPicker(m_cameraSource, deviceChoices(s.cameraDeviceOptions),
            m_view.cameraDeviceID.get ? m_view.cameraDeviceID.get() : QString());
        setText(m_cameraMessage, s.cameraDeviceMessage.value_or(QString()));
        setText(m_cameraError, s.cameraErrorMessage.value_or(QString()));
        const ScreenRecordingCameraSize size
            = m_view.cameraSize.get ? m_view.cameraSize.get() : ScreenRecordingCameraSize::medium;
        static_cast<IslandSegments*>(m_cameraSize)
            ->setCurrent(size == ScreenRecordingCameraSize::small       ? 0
                    : size == ScreenRecordingCameraSize::large ? 2
                                                               : 1);
    }
    setText(m_shortcut, s.shortcut);
    setEnabledIfChanged(m_record, model.isRecordEnabled());
}

void ScreenRecordingControlsWidget::applyRecordingBar()
{
    const ScreenRecordingControlsState& s = m_view.state;
    setShown(m_timer, s.startedAt.has_value());
    if (s.startedAt)
        tick();
    setText(m_subtitle, ScreenRecordingControlsViewModel(m_view).recordingSubtitle());
    const QString label = s.microphoneEnabled ? localizedKey("screen_recording.microphone_on", "Microphone On")
                                              : localizedKey("screen_recording.microphone_off", "Microphone Off");
    if (m_microphoneIndicator->accessibleName() != label) {
        m_microphoneIndicator->setPixmap(
            IconRegistry::pixmap(s.microphoneEnabled ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash.fill"),
                dim(), 14, devicePixelRatioF()));
        m_microphoneIndicator->setAccessibleName(label);
        m_microphoneIndicator->setToolTip(label);
    }
}

void ScreenRecordingControlsWidget::applyProgress()
{
    setText(m_progressText, [&] {
        const char* key = ScreenRecordingControlsViewModel(m_view).progressKey();
        if (qstrcmp(key, "screen_recording.cancelling") == 0)
            return localizedKey(key, "Cancelling…");
        if (qstrcmp(key, "screen_recording.preparing") == 0)
            return localizedKey(key, "Preparing to record…");
        if (qstrcmp(key, "screen_recording.gif_finishing") == 0)
            return localizedKey(key, "Finishing the recording for your GIF…");
        return localizedKey(key, "Finishing the recording…");
    }());
    setShown(m_progressCancel, ScreenRecordingControlsViewModel(m_view).showsProgressCancel());
}

void ScreenRecordingControlsWidget::applyResult()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    const bool gif = s.lastRecordingFormat == ScreenRecordingFormat::gif;
    setText(m_resultTitle,
        gif ? localizedKey("screen_recording.gif_copied", "GIF Copied")
            : localizedKey("screen_recording.copied", "Recording Copied"));
    setText(m_pasteHint,
        gif ? localizedKey("screen_recording.gif_paste_hint", "Paste it into a chat, an issue or a document.")
            : localizedKey("screen_recording.paste_hint", "Paste it anywhere that takes a video file."));
    setShown(m_cameraInterrupted, model.showsCameraInterruptedNote());
    setShown(m_microphoneInterrupted, s.microphoneInterrupted);
    setShown(m_resultSaveError, s.saveErrorMessage.has_value());
    setText(m_resultSaveError, s.saveErrorMessage.value_or(QString()));
    setShown(m_resultSaved, !s.saveErrorMessage && s.recordingSaved);
    setText(m_resultSaved, QStringLiteral("✓ ") + localizedKey("screen_recording.saved", "Saved"));

    const QString saveText = s.isSavingLastRecording ? localizedKey("screen_recording.saving", "Saving…")
                                                     : localizedKey("screen_recording.save", "Save…");
    setButtonText(m_save, saveText);
    setShown(m_save, model.showsSave());
    setShown(m_edit, model.showsEdit());
    m_copyAgain->setLook(model.isCopyAgainPrimary() ? ScreenRecordingIslandButton::Look::islandPrimary
                                                    : ScreenRecordingIslandButton::Look::island);
    const bool followUps = model.areFollowUpsEnabled();
    for (QWidget* button : { static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_edit),
             static_cast<QWidget*>(m_copyAgain), static_cast<QWidget*>(m_more) })
        setEnabledIfChanged(button, followUps);
    layoutGroups();
}

void ScreenRecordingControlsWidget::layoutGroups()
{
    // Each group sits in one row when its buttons fit the island's width.
    const int available = islandWidth - 2 * 18;
    const auto needed = [](std::initializer_list<QWidget*> widgets) {
        int width = 0;
        int count = 0;
        for (QWidget* w : widgets)
            if (!w->isHidden()) {
                width += w->sizeHint().width();
                ++count;
            }
        return width + std::max(0, count - 1) * 12;
    };
    const bool firstNarrow = needed({ m_save, m_preview }) > available;
    const bool secondNarrow = needed({ m_edit, m_copyAgain, m_more }) > available;
    const bool placed = m_firstGroup->count() > 0;
    if (placed && firstNarrow == m_firstNarrow && secondNarrow == m_secondNarrow)
        return;
    m_firstNarrow = firstNarrow;
    m_secondNarrow = secondNarrow;
    for (QGridLayout* group : { m_firstGroup, m_secondGroup })
        while (QLayoutItem* item = group->takeAt(0))
            delete item;
    if (firstNarrow) {
        m_firstGroup->addWidget(m_save, 0, 0, Qt::AlignLeft);
        m_firstGroup->addWidget(m_preview, 1, 0, Qt::AlignLeft);
    } else {
        m_firstGroup->addWidget(m_save, 0, 0);
        m_firstGroup->addWidget(m_preview, 0, 1);
        m_firstGroup->setColumnStretch(2, 1);
    }
    if (secondNarrow) {
        m_secondGroup->addWidget(m_edit, 0, 0);
        m_secondGroup->addWidget(m_more, 0, 1);
        m_secondGroup->setColumnStretch(2, 1);
        m_secondGroup->addWidget(m_copyAgain, 1, 0, 1, 3, Qt::AlignLeft);
    } else {
        m_secondGroup->addWidget(m_edit, 0, 0);
        m_secondGroup->addWidget(m_copyAgain, 0, 1);
        m_secondGroup->addWidget(m_more, 0, 2);
        m_secondGroup->setColumnStretch(3, 1);
    }
}

void ScreenRecordingControlsWidget::applyFailure()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    setShown(m_errorMessage, s.errorMessage.has_value());
    setText(m_errorMessage, s.errorMessage.value_or(QString()));
    const bool followUps = model.areFollowUpsEnabled();
    setShown(m_failureEdit, model.showsEdit());
    setEnabledIfChanged(m_failureEdit, followUps);
    setShown(m_fileBlock, s.hasLastRecording);
    if (s.hasLastRecording) {
        const char* hint = model.fileHintKey();
        setShown(m_fileHint, *hint != 0);
        if (*hint)
            setText(m_fileHint,
                qstrcmp(hint, "screen_recording.gif_saved_mp4_hint") == 0
                    ? localizedKey(hint, "The GIF could not be made, but the MP4 recording is saved.")
                    : localizedKey(hint, "The recording is saved as a file, but it could not be copied."));
        setShown(m_failureSaveError, s.saveErrorMessage.has_value());
        setText(m_failureSaveError, s.saveErrorMessage.value_or(QString()));
        setShown(m_failureSaved, !s.saveErrorMessage && s.recordingSaved);
        setText(m_failureSaved, QStringLiteral("✓ ") + localizedKey("screen_recording.saved", "Saved"));
        setShown(m_failureSave, model.showsSave());
        setButtonText(m_failureSave,
            s.isSavingLastRecording ? localizedKey("screen_recording.saving", "Saving…")
                                    : localizedKey("screen_recording.save", "Save…"));
        setEnabledIfChanged(m_failureSave, followUps);
        setEnabledIfChanged(m_failureCopyAgain, followUps);
    }
    setEnabledIfChanged(m_tryAgain, followUps);
}

void ScreenRecordingControlsWidget::applyGuide()
{
    const ScreenRecordingControlsState& s = m_view.state;
    ScreenRecordingPermissionGuide::Inputs inputs;
    inputs.kind = ScreenRecordingControlsViewModel(m_view).permissionKind();
    const bool screen = inputs.kind == ScreenRecordingPermissionKind::screen;
    inputs.appName = appDisplayName(Bundle::main());
    inputs.accessStillDisabled = s.permissionCheckFailed;
    inputs.desktopPrompt = SessionDetector::shared().capabilities().route(SessionCapability::screenCapture)
        == CapabilityRoute::portal;
    inputs.openSettings = screen ? m_view.actions.openScreenSettings : m_view.actions.openMicrophoneSettings;
    inputs.checkAccessAndContinue = m_view.actions.checkPermissionAndContinue;
    inputs.recordWithoutMicrophone = m_view.actions.recordWithoutMicrophone;
    inputs.dismiss = m_view.actions.dismiss;
    m_guide->apply(inputs);
}

void ScreenRecordingControlsWidget::restyle()
{
    m_styled = true;
    if (m_look == Look::lightCard) {
        // The card follows the appearance: the application's own palette.
        setPalette(QPalette());
        const ColorScheme scheme = Theme::shared().colorScheme();
        for (QLabel* label : { m_fileHint, m_failureSaved })
            setLabelColor(label, secondaryLabel(scheme));
        for (QLabel* label : { m_failureTitle, m_errorMessage, m_failureSaveError, m_progressText })
            setLabelColor(label, primaryLabel(scheme));
        setIcon(m_failureIcon, QStringLiteral("exclamationmark.triangle"), primaryLabel(scheme), 16);
        m_progressSpinner->setColor(secondaryLabel(scheme));
    } else {
        setPalette(islandPalette());
        setIcon(m_titleIcon, QStringLiteral("record.circle"), islandWhite, 16);
    }
    update();
}

QSize ScreenRecordingControlsWidget::fittingSize() const
{
    if (m_look == Look::capsule) {
        const QSize hint = m_layout->sizeHint();
        return QSize(hint.width(), std::max(52, hint.height()));
    }
    const int height = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(islandWidth)
                                                     : m_layout->sizeHint().height();
    return QSize(islandWidth, height);
}

QPainterPath ScreenRecordingControlsWidget::shape() const
{
    QPainterPath path;
    const QRectF bounds = QRectF(rect());
    const qreal radius = cornerRadius(m_look, bounds.height());
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

void ScreenRecordingControlsWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::black;
    QColor border = withOpacity(islandWhite, 0.15);
    if (m_look == Look::lightCard) {
        const ColorScheme scheme = Theme::shared().colorScheme();
        fill = scheme == ColorScheme::dark ? QColor(40, 40, 42) : QColor(246, 246, 246);
        border = withOpacity(primaryLabel(scheme), 0.1);
    }
    // The outline sits half a pixel in, on the window's own shape.
    const qreal radius = std::max(0.0, cornerRadius(m_look, height()) - 0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);
}

void ScreenRecordingControlsWidget::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    if (m_content == Content::recordingBar && m_view.state.startedAt)
        tick();
}

QDateTime ScreenRecordingControlsWidget::now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

QString ScreenRecordingControlsWidget::timerText() const
{
    return m_view.state.startedAt ? ScreenRecordingControlsViewModel::elapsedText(*m_view.state.startedAt, now())
                                  : QString();
}

void ScreenRecordingControlsWidget::tick()
{
    const QString text = timerText();
    if (m_timer->text() != text) {
        m_timer->setText(text);
        m_timer->setAccessibleDescription(text);
    }
}

void ScreenRecordingControlsWidget::scheduleTick()
{
    if (!m_view.state.startedAt)
        return;
    // The next whole second counted from the start, so the clock never drifts.
    const qint64 elapsed = std::max<qint64>(0, m_view.state.startedAt->msecsTo(now()));
    m_tickTimer->start(int(1000 - elapsed % 1000) + 1);
}

} // namespace corvane
