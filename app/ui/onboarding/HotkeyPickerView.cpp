/*
 * Shows a shortcut picker as a row of capsule buttons, a mode menu and a note, all driven by one
 * HotkeyPickerModel. Clicks, menu choices and recorded keys go to the model; its changed signal
 * comes back to refresh(), which sets the widgets anew from the model's answers. The view
 * therefore keeps no selection of its own to fall out of step. While recording, the custom chip
 * holds the keyboard grab and passes key presses on through its onKeyPress callback.
 */
#include "app/ui/onboarding/HotkeyPickerView.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/onboarding/HotkeyPickerModel.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Narrower than the usual 10 points: this desktop's fonts run wider, and five
// chips share the card's width.
constexpr double kChipPadX = 8;
constexpr double kChipPadY = 7;
constexpr double kChipTextSize = 12;

// Measuring and painting must ask for the same weight, or the text no longer fits the width
// reserved for it.
QFont hotkeyChipFont(QFont::Weight weight)
{
    QFont font = uiFont(kChipTextSize, weight);
    return font;
}

void hotkeyChipCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, fill);
    // A transparent border means none. Otherwise the one-point line is drawn half a point inside
    // the edge, so that it is not clipped by the widget.
    if (border.alpha() > 0) {
        const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    }
}

QString hotkeyChipBadge() { return localizedKey("rec", "Rec").toUpper(); }

QFont hotkeyChipBadgeFont() { return uiFont(8, QFont::Medium); }

QString hotkeyCustomText() { return localized("Custom"); }
QString hotkeyRecordingText() { return localized("Press keys..."); }

} // namespace

// HotkeyChip ---------------------------------------------------------------

HotkeyChip::HotkeyChip(HotkeyConfig config, bool recommended, QWidget* parent)
    : QAbstractButton(parent)
    , m_config(config)
    , m_recommended(recommended)
{
    setCursor(Qt::PointingHandCursor);
    setText(m_config.displayString());
    setAccessibleName(text());
    // Reached with Tab but not by clicking, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, FocusRing::capsule);
}

void HotkeyChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Selection changes the font weight and hides the badge, so the layout has to ask for the
    // width again.
    updateGeometry();
    update();
}

// With a 50-point text and a 14-point badge the recommended chip is 50 + 4 + 14 + 16 = 84 wide;
// once selected it drops the badge and its gap. Rounding up keeps a fraction of a point from being
// cut off.
QSize HotkeyChip::sizeHint() const
{
    const QFontMetricsF fm(hotkeyChipFont(m_selected ? QFont::DemiBold : QFont::Medium));
    double w = fm.horizontalAdvance(text());
    if (m_recommended && !m_selected)
        w += 4 + QFontMetricsF(hotkeyChipBadgeFont()).horizontalAdvance(hotkeyChipBadge());
    return QSize(int(std::ceil(w + 2 * kChipPadX)), int(std::ceil(fm.height() + 2 * kChipPadY)));
}

void HotkeyChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QRectF r = QRectF(rect());
    if (m_selected)
        hotkeyChipCapsule(painter, r, SystemColors::blue(), Qt::transparent);
    else
        hotkeyChipCapsule(painter, r, withOpacity(primary, isDown() ? 0.14 : 0.08),
            m_recommended ? withOpacity(SystemColors::blue(), 0.3) : QColor(Qt::transparent));
    const QFont font = hotkeyChipFont(m_selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(m_selected ? QColor(Qt::white) : primary);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const QRectF content = r.adjusted(kChipPadX, 0, -kChipPadX, 0);
    painter.drawText(
        QRectF(content.left(), r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_recommended && !m_selected) {
        painter.setFont(hotkeyChipBadgeFont());
        painter.setPen(SystemColors::blue());
        // The badge starts 4 points after the measured text, the same gap that sizeHint reserves.
        painter.drawText(QRectF(content.left() + textWidth + 4, r.top(), content.width(), r.height()),
            Qt::AlignLeft | Qt::AlignVCenter, hotkeyChipBadge());
    }
}

// CustomHotkeyChip ---------------------------------------------------------

CustomHotkeyChip::CustomHotkeyChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, FocusRing::capsule);
}

void CustomHotkeyChip::setState(bool recording, const HotkeyConfig& current, bool selected)
{
    // Worked out before m_recording is overwritten. The view calls this at every model change, so
    // the keyboard is grabbed and released only when recording really starts or ends.
    const bool grab = recording && !m_recording;
    const bool release = !recording && m_recording;
    m_recording = recording;
    m_current = current;
    m_selected = selected;
    // text() is computed from the three members above, so they have to be stored first.
    setAccessibleName(text());
    setToolTip(!recording && selected ? text() : QString());
    // Every key goes to the chip while it records, wherever the focus is.
    if (grab)
        grabKeyboard();
    else if (release)
        releaseKeyboard();
    updateGeometry();
    update();
}

QString CustomHotkeyChip::text() const
{
    // Recording comes before selection: the prompt shows even when a custom shortcut is already
    // bound.
    if (m_recording)
        return hotkeyRecordingText();
    return m_selected ? m_current.displayString() : hotkeyCustomText();
}

QSize CustomHotkeyChip::sizeHint() const
{
    const bool shortcut = !m_recording && m_selected;
    const QFont font = shortcut ? hotkeyChipFont(QFont::DemiBold) : uiFont(11, QFont::Medium);
    const QFontMetricsF fm(font);
    double w = fm.horizontalAdvance(text());
    // The 10-point icon and its 4-point gap, which a shown shortcut goes without.
    if (!shortcut)
        w += 10 + 4;
    // The prompt's font is smaller than that of the presets; taking the larger height keeps the
    // chip as tall as its neighbours.
    const double h = std::max(fm.height(), QFontMetricsF(hotkeyChipFont(QFont::Medium)).height());
    return QSize(int(std::ceil(w + 2 * kChipPadX)), int(std::ceil(h + 2 * kChipPadY)));
}

void CustomHotkeyChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const QRectF r = QRectF(rect());
    const QRectF content = r.adjusted(kChipPadX, 0, -kChipPadX, 0);
    if (!m_recording && m_selected) {
        hotkeyChipCapsule(painter, r, SystemColors::blue(), Qt::transparent);
        const QFont font = hotkeyChipFont(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // A long combination is cut in the middle when the row runs short;
        // the tooltip has it whole.
        painter.drawText(
            content, Qt::AlignCenter, QFontMetricsF(font).elidedText(text(), Qt::ElideMiddle, content.width()));
        return;
    }
    QColor foreground;
    if (m_recording) {
        hotkeyChipCapsule(painter, r, withOpacity(SystemColors::orange(), 0.15), SystemColors::orange());
        foreground = SystemColors::orange();
    } else {
        hotkeyChipCapsule(painter, r, withOpacity(primaryLabel(scheme), isDown() ? 0.1 : 0.05), Qt::transparent);
        foreground = secondaryLabel(scheme);
    }
    const QFont font = uiFont(11, QFont::Medium);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const double total = 10 + 4 + textWidth;
    // Icon, gap and text are centred as one block. In a content width of 100 a 56-point text makes
    // 70 in all, so the icon starts 15 points in and the text 29.
    double x = content.left() + (content.width() - total) / 2;
    IconRegistry::paint(painter, QRectF(x, r.center().y() - 5, 10, 10), QStringLiteral("keyboard"), foreground);
    x += 14;
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void CustomHotkeyChip::keyPressEvent(QKeyEvent* event)
{
    // The callback may be empty. When it ends the recording, the model's signal has already run
    // setState and released the keyboard by the time it returns.
    if (m_recording && onKeyPress && onKeyPress(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Not taken: the window deals with it as it otherwise would.
    event->ignore();
}

// HotkeyPickerView ---------------------------------------------------------

HotkeyPickerView::HotkeyPickerView(HotkeyPickerModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The model is held by reference and used by the click handlers below, so it must outlive the
    // view.
    setObjectName(QStringLiteral("hotkeyPicker"));
    const ColorScheme scheme = currentColorScheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* title = plainTextLabel(localized("Choose your shortcut:"), 12, QFont::Normal, secondaryLabel(scheme), this);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addStretch(1);
    const QList<HotkeyConfig>& presets = m_model.presets();
    // A chip's place in m_chips is its preset's index, on which refresh() and the click handler
    // both rely. The index is captured by value because the handler runs long after the loop has
    // ended.
    for (int i = 0; i < presets.size(); ++i) {
        auto* chip = new HotkeyChip(presets[i], i == 0, this);
        chip->setObjectName(QStringLiteral("hotkeyPicker.preset%1").arg(i));
        connect(chip, &QAbstractButton::clicked, this, [this, i] { m_model.selectPreset(i); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    m_custom = new CustomHotkeyChip(this);
    m_custom->setObjectName(QStringLiteral("hotkeyPicker.custom"));
    m_custom->onKeyPress
        = [this](int key, Qt::KeyboardModifiers modifiers) { return m_model.handleKeyPress(key, modifiers); };
    // A second click while recording cancels it and leaves the bound shortcut as it was.
    connect(m_custom, &QAbstractButton::clicked, this, [this] {
        if (m_model.isRecordingCustom())
            m_model.cancelRecording();
        else
            m_model.startRecording();
    });
    chips->addWidget(m_custom);
    chips->addStretch(1);
    layout->addLayout(chips);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(6);
    modeRow->addStretch(1);
    auto* modeTitle = plainTextLabel(
        localizedKey("hotkey.recording_mode", "Recording mode"), 11, QFont::Normal, primaryLabel(scheme), this);
    modeRow->addWidget(modeTitle);
    m_mode = new QComboBox(this);
    FocusRing::attach(m_mode, 4);
    m_mode->setObjectName(QStringLiteral("hotkeyPicker.mode"));
    m_mode->setFont(uiFont(11));
    modeTitle->setBuddy(m_mode);
    // QComboBox::activated fires for the user's choices and not for setCurrentIndex, so refresh()
    // can set the index without writing back to the model. Index 1 is hold, as in the order
    // refresh() adds the entries; the single entry shown when holding cannot work changes nothing.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (m_model.canHold())
            m_model.setMode(index == 1 ? DictationHotkeyMode::hold : DictationHotkeyMode::tapOrHold);
    });
    modeRow->addWidget(m_mode);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);

    m_note = plainTextLabel(QString(), 10, QFont::Normal, secondaryLabel(scheme), this);
    m_note->setObjectName(QStringLiteral("hotkeyPicker.note"));
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    // The signal reports later changes only, so the first fill is called by hand. It has to come
    // last, because refresh() uses the custom chip, the menu and the note.
    connect(&m_model, &HotkeyPickerModel::changed, this, &HotkeyPickerView::refresh);
    refresh();
}

void HotkeyPickerView::refresh()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(m_model.isPresetSelected(i));
        // Presets that are not offered are hidden and not removed, which keeps the indexes in line
        // with the model.
        m_chips[i]->setVisible(m_model.isPresetOffered(i));
    }
    m_custom->setState(m_model.isRecordingCustom(), m_model.selected(), m_model.isCustomSelected());
    // The custom chip takes what the presets leave of the row.
    int presetsWidth = 0;
    // Tests isHidden and not isVisible: before the window is shown no chip is visible, yet those
    // not hidden explicitly will need their room. The 6 is the row's spacing.
    for (HotkeyChip* chip : m_chips)
        if (!chip->isHidden())
            presetsWidth += chip->sizeHint().width() + 6;
    // Until the view is on screen its width means nothing, so 440 stands in. Four presets of 70
    // take 4 * 76 = 304 and leave 136 for the custom chip; four of 90 take 384 and leave 56, which
    // is raised to the minimum of 60.
    const int rowWidth = width() > 0 && isVisible() ? width() : 440;
    m_custom->setMaximumWidth(std::max(rowWidth - presetsWidth, 60));
    // Where holding cannot work, the one way that does.
    const int modes = m_model.canHold() ? 2 : 1;
    // The count alone tells which set of entries is in place, two or one, and it is 0 on the first
    // run. Other changes leave the list as it is.
    if (m_mode->count() != modes) {
        m_mode->clear();
        if (m_model.canHold()) {
            m_mode->addItem(
                localizedKey("hotkey.mode_tap_or_hold_label", "Tap or hold"), toRaw(DictationHotkeyMode::tapOrHold));
            m_mode->addItem(localizedKey("hotkey.mode_hold_label", "Hold"), toRaw(DictationHotkeyMode::hold));
        } else {
            m_mode->addItem(localizedKey("hotkey.mode_toggle_label", "Press to start and stop"));
        }
    }
    // canHold is asked first, as index 1 does not exist in the one-entry menu.
    m_mode->setCurrentIndex(m_model.canHold() && m_model.shownMode() == DictationHotkeyMode::hold ? 1 : 0);
    m_mode->setEnabled(m_model.isModeMenuEnabled());
    // The reason is empty where holding works, which also clears a tooltip set earlier.
    m_mode->setToolTip(m_model.modeMenuReason());
    m_mode->setAccessibleDescription(m_model.modeMenuReason());
    m_note->setText(m_model.modeNote());
}

} // namespace corvane
